/*
 * Shows a one-time desktop notice after the window closes: afterWindowClosed checks the stored
 * flag and starts a task that shows the notice and then sets the flag.
 */
#include "app/background_notice.h"

#include "app_core.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo::BackgroundNotice {

namespace {

QCoro::Task<void> show(AppCore& core) {
    try {
        co_await core.notificationBackend().show(kId, NotificationService::kTitle, kText);
        // Reached only if show() did not throw; setting the flag earlier would lose the notice for
        // good after one failure.
        core.prefs().setBool(kShownKey, true);
    } catch (...) {
        // Tried again at the next close: the user has not been told yet.
        log::line(QStringLiteral("App: background notice not shown: %1").arg(describeException(std::current_exception())));
    }
}

}  // namespace

void afterWindowClosed(AppCore& core) {
    try {
        if (core.prefs().getBool(kShownKey).value_or(false)) return;
    } catch (...) {
        log::line(QStringLiteral("App: %1").arg(describeException(std::current_exception())));
        return;
    }
    log::line(QStringLiteral("App: window closed, reminders go on in the background"));
    core.tasks().start(show(core), QStringLiteral("Background notice"));
}

}  // namespace tidelo::BackgroundNotice
