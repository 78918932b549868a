#include "support/temp_core.h"

namespace tidelo::test {

namespace {

// Port 1 on loopback: nothing listens there, so a request is refused at once and never leaves
// the machine.
WeatherService::Origins noWeatherServices() {
    const QString dead = QStringLiteral("http://127.0.0.1:1");
    return WeatherService::Origins{dead, dead, dead};
}

}  // namespace

TempCore::TempCore(QDateTime start, QTimeZone zone)
    : clock(std::make_shared<FakeClock>(QDateTime(start.date(), start.time(), zone), zone)),
      secure(std::make_shared<MemorySecureStore>()),
      notifications(std::make_shared<RecordingNotificationBackend>(*clock)) {
    // Drink upload retries wait on the fake clock, not for real seconds.
    syncRetrySleep = [c = clock](std::chrono::milliseconds delay) -> QCoro::Task<void> {
        c->advanceMs(delay.count());
        co_return;
    };
    restart();
}

void TempCore::restart() {
    core.reset();
    core = std::make_unique<AppCore>(AppCoreOptions{.dataDir = dir.path(),
                                                    .clock = clock,
                                                    .secureStore = secure,
                                                    .logToFile = false,
                                                    .syncRetrySleep = syncRetrySleep,
                                                    .notificationBackend = notifications,
                                                    .positionSource = positionSource,
                                                    .weatherOrigins = noWeatherServices(),
                                                    .weatherOnProfileLoad = weatherOnProfileLoad,
                                                    .holdNetwork = holdNetwork});
}

}  // namespace tidelo::test
