#pragma once

#include "app_core.h"

namespace tidelo {

// What the desktop app's fronts beside the window (the tray item, the session-bus interface)
// act on: the user's day, the reminder switches and schedule, the clock, the task runner.
struct FrontServices {
    UserProvider& user;
    PreferenceStore& prefs;
    NotificationService& notifications;
    Clock& clock;
    BackgroundTasks& tasks;

    static FrontServices of(AppCore& core) {
        return {core.user(), core.prefs(), core.notifications(), core.clock(), core.tasks()};
    }
};

}  // namespace tidelo
