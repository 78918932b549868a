#pragma once

#include <QCoroTask>

#include "models/weather_data.h"
#include "services/location_service.h"
#include "utils/json.h"

namespace tidelo {

// The calls the user's state makes to the network side (the backend, position, weather). The
// composition root answers them, and makes the online part for them only when one needs it: a
// drink recorded by an install that has never had a session sends nothing, so it loads nothing.
class UserOnline {
public:
    virtual ~UserOnline() = default;

    // Sends the drink outbox without waiting (a pause the backend asked for still holds).
    virtual void sendOutbox() = 0;
    // Mirrors the saved profile to the backend without waiting when signed in; a failure is only
    // logged ("Profile sync failed: {error}") and not retried.
    virtual void mirrorProfile(nlohmann::ordered_json profile) = 0;
    // One drink-log sync pass: the outbox, then the monthly pull (each quiet without a session),
    // with a sign-in or renewal first when asked.
    virtual QCoro::Task<void> syncDrinkLogs(bool signInFirst) = 0;
    // The device's position (never fails: the default place stands in) and the weather there.
    virtual QCoro::Task<Location> currentLocation() = 0;
    virtual QCoro::Task<WeatherData> weatherAt(double lat, double lon) = 0;
};

}  // namespace tidelo
