// Built with ARC (-fobjc-arc). Start at login on macOS: the launch agent inside the app bundle,
// registered with the system through ServiceManagement (macOS 13 and later), appears in the
// system's login items and starts the app with --background.
#include "platform/autostart.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

#include "utils/log.h"

namespace tidelo::Autostart {

namespace {

// Only a process started from the app bundle has the agent to register.
bool inBundle() {
    return NSBundle.mainBundle.bundleIdentifier != nil;
}

API_AVAILABLE(macos(13.0)) SMAppService* agentService() {
    return [SMAppService agentServiceWithPlistName:[NSString stringWithUTF8String:kMacAgentPlist]];
}

}  // namespace

bool available() {
    if (@available(macOS 13.0, *)) return inBundle();
    return false;
}

bool isEnabled() {
    if (@available(macOS 13.0, *)) {
        if (!inBundle()) return false;
        SMAppService* agent = agentService();
        // Waiting for the user's approval in the system's settings counts as on: that is what
        // they asked for, and turning the switch off withdraws it.
        return agent.status == SMAppServiceStatusEnabled || agent.status == SMAppServiceStatusRequiresApproval;
    }
    return false;
}

bool setEnabled(bool on, const QString& program, const QString& /*dataDir: the agent names its own arguments*/) {
    (void)program;  // the agent in the bundle names the program
    if (@available(macOS 13.0, *)) {
        if (!inBundle()) return false;
        SMAppService* agent = agentService();
        if (!on && agent.status == SMAppServiceStatusNotRegistered) return true;
        NSError* error = nil;
        const BOOL done = on ? [agent registerAndReturnError:&error] : [agent unregisterAndReturnError:&error];
        if (!done) {
            log::line(QStringLiteral("Autostart: the login item could not be %1: %2")
                          .arg(on ? QStringLiteral("registered") : QStringLiteral("removed"),
                               QString::fromNSString(error.localizedDescription)));
            return false;
        }
        if (agent.status == SMAppServiceStatusRequiresApproval)
            log::line(QStringLiteral("Autostart: the login item waits for approval in the system settings"));
        log::line(QStringLiteral("Autostart: login item %1").arg(on ? QStringLiteral("on") : QStringLiteral("off")));
        return true;
    }
    return false;
}

}  // namespace tidelo::Autostart
