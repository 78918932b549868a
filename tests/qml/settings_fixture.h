#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "providers/user_provider.h"
#include "qml_fixtures.h"
#include "support/fake_backend.h"
#include "support/temp_core.h"
#include "utils/log.h"

namespace tidelo::test {

// A loaded UserProvider on a temporary data folder (fake clock at 2026-03-05 09:00 Shanghai,
// recording notification service, memory credential store) for the QML tests of the first-run,
// settings and health archive screens, with the hooks those tests need to set up and inspect
// the state. Created in QML as `SettingsFixture {}` from "import TideloTest".
class SettingsFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(tidelo::UserProvider* userProvider READ userProvider CONSTANT)

public:
    explicit SettingsFixture(QObject* parent = nullptr);
    ~SettingsFixture() override;

    UserProvider* userProvider() const { return &temp_.core->user(); }
    // The core's objects of these names, to build a screen with (see AppObjects).
    Q_INVOKABLE QVariantMap given(const QStringList& names) { return objects_.given(*temp_.core, names); }

    // Sets profile members ({"dailyGoalMl": 4500, ...}, the stored names) and saves the profile.
    Q_INVOKABLE void setProfile(const QVariantMap& members);
    // The profile as stored (read back from the store, not from memory).
    Q_INVOKABLE QVariantMap storedProfile();
    Q_INVOKABLE void advanceMs(int ms);

    // --- notifications
    Q_INVOKABLE void setPermission(bool granted);
    // Every later call to the notification service fails as when no notification server answers.
    Q_INVOKABLE void setNotificationsFailing(bool failing);
    Q_INVOKABLE int permissionRequests() const;
    Q_INVOKABLE int scheduledCount() const;
    // Schedules the default periodic reminders and one custom reminder for tomorrow.
    Q_INVOKABLE void scheduleSomeReminders();
    // Bodies of the immediate notifications shown so far.
    Q_INVOKABLE QStringList shownBodies() const;
    Q_INVOKABLE QStringList messagesForStyle(const QString& style) const;

    // --- long-term memory and the backend
    Q_INVOKABLE void addFact(const QString& id, const QString& category, const QString& content, double hoursAgo,
                             int importance);
    Q_INVOKABLE QStringList factIds() const;
    // Starts a fake backend on loopback and signs in to it.
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void addServerFact(const QString& id);
    Q_INVOKABLE QStringList serverFactIds();
    Q_INVOKABLE void stopBackend();

    // --- credentials and logs
    Q_INVOKABLE QString storedApiKey();
    Q_INVOKABLE QStringList logLines() const { return capture_.lines(); }

private:
    log::Capture capture_;
    mutable TempCore temp_;
    AppObjects objects_;
    std::unique_ptr<FakeBackend> backend_;
};

void registerSettingsFixture();

}  // namespace tidelo::test
