#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>

#include "support/fake_notification_server.h"

namespace tidelo::test {

// The piece of logind the app listens to, for a bus of the test's own: the manager (which session
// a process belongs to, PrepareForSleep) and one session (LockedHint, Lock and Unlock). The test
// says what happens; the app under test hears it as it would from the real service.
class FakeLoginSession : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    bool lockedHint() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
signals:
    void Lock();
    void Unlock();

private:
    bool locked_ = false;
};

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    void setActive(bool active) {
        active_ = active;
        emit ActiveChanged(active);
    }
public slots:
    bool GetActive() const { return active_; }
signals:
    void ActiveChanged(bool active);

private:
    bool active_ = false;
};

class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    static const QString kSessionPath;

    explicit FakeLogind(PrivateSessionBus& bus);
    ~FakeLogind() override;
    // Takes org.freedesktop.login1 (and org.freedesktop.ScreenSaver, see setScreenSaverActive).
    bool start();

    // What a screen locker does: Lock asks for the lock, LockedHint says it is in place.
    void lock();
    void unlock();
    void prepareForSleep(bool sleeping) { emit PrepareForSleep(sleeping); }
    // The screen saver's ActiveChanged, under org.freedesktop.ScreenSaver.
    void setScreenSaverActive(bool active);
    // How often a client asked which session it is in.
    int sessionLookups() const { return sessionLookups_; }

public slots:
    QDBusObjectPath GetSessionByPID(uint pid);
    QDBusObjectPath GetSession(const QString& id);

signals:
    void PrepareForSleep(bool start);

private:
    void propertiesChanged();

    QDBusConnection bus_;
    FakeLoginSession session_;
    FakeScreenSaver saver_;
    int sessionLookups_ = 0;
    bool started_ = false;
};

}  // namespace tidelo::test
