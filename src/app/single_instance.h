#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace tidelo {

// One desktop app per data folder. The first start takes a lock file in the folder and listens on
// a local socket only this user can reach; a later start finds the lock taken, asks the running
// app over that socket to show its window, and ends. A lock left behind by a crashed app is
// recognised (its process is gone) and taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);

    enum class Claim {
        primary,      // this process is the app for the folder
        handedOver,   // another app runs (and was asked to show its window when the caller wants one)
        unreachable,  // another app holds the lock but did not answer
    };
    // `wantWindow`: ask an app that already runs to show its window. A start at login
    // (`--background`) wants none: finding the app already running is all it needs.
    Claim claim(bool wantWindow = true);

    // The local socket's name for a data folder (in the temporary folder unless it is a path).
    static QString socketNameFor(const QString& dataDir);

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    bool askRunningApp();

    QString dataDir_;
    QString socketName_;
    QLockFile lock_;
    QLocalServer server_;
};

}  // namespace tidelo
