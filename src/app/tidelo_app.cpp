#include "app/tidelo_app.h"

#include <QPointer>
#include <utility>

#include "app_core.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

TideloApp::TideloApp(AppCore& core, QObject* parent) : QObject(parent), core_(core) {}

UserProvider* TideloApp::userProvider() const { return &core_.user(); }
AppServices* TideloApp::services() const { return &core_.services(); }

const QStringList& TideloApp::pageNames() {
    // The shell's tabs in its order (MainShell.qml), then the routes shown over it.
    static const QStringList names = {QStringLiteral("home"),     QStringLiteral("plan"),
                                      QStringLiteral("chat"),     QStringLiteral("community"),
                                      QStringLiteral("settings"), QStringLiteral("history")};
    return names;
}

int TideloApp::tabOf(const QString& page) const {
    const int index = int(pageNames().indexOf(page));
    return index < 5 ? index : -1;
}

void TideloApp::requestPage(const QString& page) {
    if (!pageNames().contains(page)) return;
    requestedPage_ = page;
    emit pageRequested();
}

QString TideloApp::takeRequestedPage() { return std::exchange(requestedPage_, QString()); }

void TideloApp::start() {
    if (started_) return;
    started_ = true;
    core_.tasks().start(runStartUp(), QStringLiteral("Start-up"));
}

QCoro::Task<void> TideloApp::runStartUp() {
    QPointer<TideloApp> self(this);
    try {
        // Logs its own failures ("Init error: ...") and never throws; this is a last guard so
        // that nothing can keep the loading page up.
        co_await core_.startUp();
    } catch (...) {
        log::line(QStringLiteral("Init error: %1").arg(describeException(std::current_exception())));
    }
    if (!self) co_return;
    loading_ = false;
    if (core_.initError().isEmpty()) {
        // Started normally.
    } else if (!core_.stateError().isEmpty()) {
        startUpError_ = QStringLiteral("无法读取已保存的数据：%1").arg(core_.stateError());
    } else {
        // An earlier step failed (and was logged); the day is still shown as stored.
        try {
            core_.user().reloadFromStore();
        } catch (...) {
            startUpError_ =
                QStringLiteral("无法读取已保存的数据：%1").arg(describeException(std::current_exception()));
        }
    }
    initialRoute_ = core_.user().onboardingCompleted() ? QStringLiteral("/home") : QStringLiteral("/onboarding");
    emit loadingChanged();
}

void TideloApp::reloadFromStore() {
    if (loading_ || !startUpError_.isEmpty()) return;
    try {
        if (core_.user().reloadFromStore()) log::line(QStringLiteral("App: reloaded the state changed by another process"));
        core_.services().announceChangedElsewhere();
    } catch (...) {
        log::line(QStringLiteral("App: reload failed: %1").arg(describeException(std::current_exception())));
    }
}

}  // namespace tidelo
