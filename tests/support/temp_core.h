#pragma once

#include <QTemporaryDir>
#include <memory>

#include "app_core.h"
#include "platform/clock.h"
#include "platform/recording_notification_backend.h"

namespace tidelo::test {

// An AppCore on a fresh temporary data folder with a fake clock and an in-memory credential store.
struct TempCore {
    explicit TempCore(QDateTime start = QDateTime(QDate(2026, 3, 5), QTime(9, 0)),
                      QTimeZone zone = QTimeZone("Asia/Shanghai"));

    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock;
    std::shared_ptr<MemorySecureStore> secure;
    // The system's notification service as the core sees it; it keeps its schedule across restart().
    std::shared_ptr<RecordingNotificationBackend> notifications;
    // The device position seen by the core; none by default, so no test ever asks the machine's
    // real location service. Set it before restart() to inject a fake.
    LocationService::SourceFactory positionSource = [] { return nullptr; };
    // Start the weather-and-goal load on every profile load, as the app does. Off by default so
    // tests of other things see no background fetch; the weather services themselves always
    // point at a dead loopback port unless a test names a fake server in the preferences.
    bool weatherOnProfileLoad = false;
    // Hold network work back until core->networkGate().open(), as the desktop app does.
    bool holdNetwork = false;
    // The wait between drink upload attempts: moves the fake clock and returns at once.
    DrinkSyncService::Sleep syncRetrySleep;
    std::unique_ptr<AppCore> core;

    // Closes and reopens the core on the same folder, as a restart would.
    void restart();
};

}  // namespace tidelo::test
