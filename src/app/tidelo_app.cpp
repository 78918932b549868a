#include "app/tidelo_app.h"

#include <QPointer>

#include "app_core.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

TideloApp::TideloApp(AppCore& core, QObject* parent) : QObject(parent), core_(core) {}

UserProvider* TideloApp::userProvider() const { return &core_.user(); }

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
    initialRoute_ = core_.user().onboardingCompleted() ? QStringLiteral("/home") : QStringLiteral("/onboarding");
    emit loadingChanged();
}

}  // namespace tidelo
