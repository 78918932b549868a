#include "support/temp_core.h"

namespace tidelo::test {

TempCore::TempCore(QDateTime start, QTimeZone zone)
    : clock(std::make_shared<FakeClock>(QDateTime(start.date(), start.time(), zone), zone)),
      secure(std::make_shared<MemorySecureStore>()),
      notifications(std::make_shared<RecordingNotificationBackend>(*clock)) {
    restart();
}

void TempCore::restart() {
    core.reset();
    core = std::make_unique<AppCore>(AppCoreOptions{.dataDir = dir.path(),
                                                    .clock = clock,
                                                    .secureStore = secure,
                                                    .logToFile = false,
                                                    .notificationBackend = notifications,
                                                    .positionSource = positionSource});
}

}  // namespace tidelo::test
