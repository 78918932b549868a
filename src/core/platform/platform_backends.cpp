// The platform's notification service and presence monitor, apart from their shared code: they
// are built on the session and system buses (Linux), so they belong to the online part.

#include "platform/notification_backend.h"
#include "platform/presence_monitor.h"

#if defined(Q_OS_LINUX)
#include <QDBusConnection>

#include "platform/linux_presence_monitor.h"
#endif
#include "platform/linux_notification_backend.h"
#if defined(Q_OS_MACOS)
#include "platform/macos_notification_backend.h"
#endif

namespace tidelo {

std::unique_ptr<NotificationBackend> createPlatformNotificationBackend(Database& database, Clock& clock,
                                                                       PlatformNotificationOptions options) {
#if defined(Q_OS_MACOS)
    Q_UNUSED(database);
    Q_UNUSED(options);
    return std::make_unique<MacNotificationBackend>(clock);
#else
    LinuxNotificationBackend::Options settings;
    settings.deliver = options.deliver;
    return std::make_unique<LinuxNotificationBackend>(database, clock, settings);
#endif
}

std::unique_ptr<PresenceMonitor> createPlatformPresenceMonitor(Clock& clock) {
#if defined(Q_OS_LINUX)
    return std::make_unique<LinuxPresenceMonitor>(clock, QDBusConnection::systemBus(),
                                                  QDBusConnection::sessionBus());
#else
    Q_UNUSED(clock);
    // macOS: the desktop program brings its own (AppKit) monitor.
    return std::make_unique<PresenceMonitor>();
#endif
}

}  // namespace tidelo
