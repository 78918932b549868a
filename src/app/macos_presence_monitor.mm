// Presence on macOS from the workspace's own notifications (not compiled on Linux):
//   - asleep: NSWorkspaceWillSleepNotification / NSWorkspaceDidWakeNotification;
//   - locked: the distributed "com.apple.screenIsLocked" / "com.apple.screenIsUnlocked", the
//     screen saver's "com.apple.screensaver.didstart" / "didstop", the displays going to sleep,
//     and another user's session taking the screen (fast user switching);
//   - idle: the combined session's seconds since the last input event, read when the idle minutes
//     could first have passed and every 30 s while idle (macOS sends no signal for input without
//     the accessibility permission, which a drink reminder should not ask for);
//   - full screen: after an app comes to the front or the space changes, whether the frontmost
//     other app has a window covering a whole screen. Do Not Disturb (Focus) has no public
//     interface an unentitled app may read, so it is not reported here.
#import <AppKit/AppKit.h>
#import <CoreGraphics/CoreGraphics.h>

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <unistd.h>

#include "app/x11_presence_source.h"
#include "platform/clock.h"
#include "platform/presence_monitor.h"

namespace tidelo {

namespace {

constexpr std::chrono::milliseconds kMinIdleCheck = std::chrono::seconds(30);

class MacPresenceMonitor final : public PresenceMonitor {
public:
    explicit MacPresenceMonitor(Clock& clock) : clock_(clock) {
        idleCheck_.setSingleShot(true);
        QObject::connect(&idleCheck_, &QTimer::timeout, this, [this] { checkIdle(); });
        QObject::connect(this, &PresenceMonitor::idleMinutesChanged, this, [this] { checkIdle(); });
    }

    ~MacPresenceMonitor() override {
        NSNotificationCenter* workspace = [[NSWorkspace sharedWorkspace] notificationCenter];
        NSDistributedNotificationCenter* distributed = [NSDistributedNotificationCenter defaultCenter];
        for (id observer in workspaceObservers_) [workspace removeObserver:observer];
        for (id observer in distributedObservers_) [distributed removeObserver:observer];
    }

    void start() override {
        workspaceObservers_ = [NSMutableArray array];
        distributedObservers_ = [NSMutableArray array];
        NSNotificationCenter* workspace = [[NSWorkspace sharedWorkspace] notificationCenter];
        NSDistributedNotificationCenter* distributed = [NSDistributedNotificationCenter defaultCenter];
        const auto onWorkspace = [&](NSNotificationName name, void (^block)(void)) {
            [workspaceObservers_ addObject:[workspace addObserverForName:name
                                                                  object:nil
                                                                   queue:[NSOperationQueue mainQueue]
                                                              usingBlock:^(NSNotification*) { block(); }]];
        };
        const auto onDistributed = [&](NSString* name, void (^block)(void)) {
            [distributedObservers_ addObject:[distributed addObserverForName:name
                                                                      object:nil
                                                                       queue:[NSOperationQueue mainQueue]
                                                                  usingBlock:^(NSNotification*) { block(); }]];
        };
        onWorkspace(NSWorkspaceWillSleepNotification, ^{
            asleepSince_ = clock_.now();
            report(QStringLiteral("sleep"), PauseReason::asleep);
        });
        onWorkspace(NSWorkspaceDidWakeNotification, ^{
            const qint64 seconds = asleepSince_ ? asleepSince_->secsTo(clock_.now()) : 0;
            asleepSince_.reset();
            report(QStringLiteral("sleep"), {});
            reportSleepEnded(std::max<qint64>(seconds, 0));
        });
        onWorkspace(NSWorkspaceScreensDidSleepNotification, ^{ setLocked(QStringLiteral("displays"), true); });
        onWorkspace(NSWorkspaceScreensDidWakeNotification, ^{ setLocked(QStringLiteral("displays"), false); });
        onWorkspace(NSWorkspaceSessionDidResignActiveNotification, ^{ setLocked(QStringLiteral("session"), true); });
        onWorkspace(NSWorkspaceSessionDidBecomeActiveNotification, ^{ setLocked(QStringLiteral("session"), false); });
        onWorkspace(NSWorkspaceDidActivateApplicationNotification, ^{ checkFullScreen(); });
        onWorkspace(NSWorkspaceActiveSpaceDidChangeNotification, ^{ checkFullScreen(); });
        onDistributed(@"com.apple.screenIsLocked", ^{ setLocked(QStringLiteral("lock"), true); });
        onDistributed(@"com.apple.screenIsUnlocked", ^{ setLocked(QStringLiteral("lock"), false); });
        onDistributed(@"com.apple.screensaver.didstart", ^{ setLocked(QStringLiteral("screensaver"), true); });
        onDistributed(@"com.apple.screensaver.didstop", ^{ setLocked(QStringLiteral("screensaver"), false); });
        noteOffered(QStringLiteral("NSWorkspace sleep, lock and screen saver notifications"));
        noteOffered(QStringLiteral("input idle time"));
        reportIdleDetection(QStringLiteral("idle"), true);
        checkIdle();
        checkFullScreen();
    }

private:
    void setLocked(const QString& source, bool locked) {
        report(source, locked ? PauseReasons(PauseReason::locked) : PauseReasons());
    }

    void checkIdle() {
        const double seconds =
            CGEventSourceSecondsSinceLastEventType(kCGEventSourceStateCombinedSessionState, kCGAnyInputEventType);
        const std::chrono::milliseconds sinceInput(qint64(seconds * 1000));
        const std::chrono::milliseconds threshold = std::chrono::minutes(idleMinutes());
        const bool idle = sinceInput >= threshold;
        report(QStringLiteral("idle"), idle ? PauseReasons(PauseReason::idle) : PauseReasons());
        idleCheck_.start(idle ? kMinIdleCheck : std::max(kMinIdleCheck, threshold - sinceInput));
    }

    void checkFullScreen() {
        NSRunningApplication* front = [[NSWorkspace sharedWorkspace] frontmostApplication];
        bool fullScreen = false;
        if (front && front.processIdentifier != getpid()) {
            CFArrayRef windows = CGWindowListCopyWindowInfo(
                kCGWindowListOptionOnScreenOnly | kCGWindowListExcludeDesktopElements, kCGNullWindowID);
            NSArray* list = CFBridgingRelease(windows);
            for (NSDictionary* info in list) {
                if ([info[(__bridge id)kCGWindowOwnerPID] intValue] != front.processIdentifier) continue;
                if ([info[(__bridge id)kCGWindowLayer] intValue] != 0) continue;
                CGRect bounds;
                if (!CGRectMakeWithDictionaryRepresentation((__bridge CFDictionaryRef)info[(__bridge id)kCGWindowBounds], &bounds))
                    continue;
                for (NSScreen* screen in [NSScreen screens]) {
                    if (CGSizeEqualToSize(bounds.size, screen.frame.size)) fullScreen = true;
                }
            }
        }
        report(QStringLiteral("fullscreen"), fullScreen ? PauseReasons(PauseReason::fullScreen) : PauseReasons());
    }

    Clock& clock_;
    QTimer idleCheck_;
    std::optional<QDateTime> asleepSince_;
    NSMutableArray* workspaceObservers_ = nil;
    NSMutableArray* distributedObservers_ = nil;
};

}  // namespace

std::unique_ptr<PresenceMonitor> createMacPresenceMonitor(Clock& clock) {
    return std::make_unique<MacPresenceMonitor>(clock);
}

}  // namespace tidelo
