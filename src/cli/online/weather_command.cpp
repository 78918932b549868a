// `tidelo weather [--city NAME] [--json]`: the current weather at the device's position (or a
// named city) and the weather-adjusted drinking goal, through the same services the app uses.

#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "models/user_profile.h"
#include "services/location_service.h"
#include "services/weather_service.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/goal_predictor.h"

namespace tidelo {

namespace {

// The stored profile, or the defaults before onboarding. Read directly so that showing the
// weather never rolls the day over or starts the app's background loads.
UserProfile storedProfile(PreferenceStore& prefs) {
    const std::optional<QString> text = prefs.getString(QStringLiteral("user_profile"));
    if (!text) return UserProfile{};
    // parse throws on malformed text. The caller reads the profile outside its try blocks, so such
    // an error does not get the city or weather message put in front of it.
    return UserProfile::fromMap(ordered_json::parse(text->toStdString()));
}

// Ten significant digits in 'g' format drop trailing zeros and hide binary rounding: 21.0 prints
// as 21, 21.5 as 21.5, and 0.1 + 0.2 as 0.3.
QString number(double value) {
    return QString::number(value, 'g', 10);
}

// Each step feeds the next: coordinates and a place name, the weather at those coordinates, then
// the goal from that weather with the profile's activity level and weight. Output starts after all
// of them have succeeded, so an error leaves no partial report.
QCoro::Task<int> runWeather(CliContext& ctx) {
    CliArgs args = ctx.args;
    const std::optional<QString> cityArg = cliargs::takeOption(args, QStringLiteral("--city"));
    const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
    cliargs::expectNoMore(args);
    const QString city = cityArg ? cityArg->trimmed() : QString();
    // A blank name such as --city "  " is refused here instead of being passed to the geocoder as
    // an empty string.
    if (cityArg && city.isEmpty()) throw UsageError(QStringLiteral("--city 需要一个城市名"));

    AppCore& core = ctx.core;
    const UserProfile profile = storedProfile(core.prefs());

    // Where: the typed city, else the device's position (never fails), named as the plan screen
    // names it.
    std::optional<QString> place;
    // Stays false for a typed city; the device branch sets it from the location it gets.
    bool isDefaultPlace = false;
    double lat = 0;
    double lon = 0;
    try {
        if (cityArg) {
            const GeoPoint found = co_await core.weather().geocodeCity(city);
            lat = found.lat;
            lon = found.lon;
            // The label is the trimmed text the user typed, not a name returned by the geocoder.
            place = city;
        } else {
            const Location here = co_await core.location().getCurrentLocation();
            lat = here.lat;
            lon = here.lon;
            isDefaultPlace = here.isDefault;
            if (here.isDefault) {
                // The default position has a fixed label, so no reverse lookup is made for it.
                place = QStringLiteral("北京");
            } else {
                place = co_await core.weather().reverseGeocode(here.lat, here.lon);
            }
        }
    } catch (const UserFacingError&) {
        // This message is already worded for the user. The handler must stand before the
        // catch-all, which would wrap the text in a second one about the city lookup.
        throw;
    } catch (...) {
        throw UserFacingError(
            QStringLiteral("无法查找城市：%1").arg(describeException(std::current_exception())));
    }

    WeatherData weather;
    try {
        weather = co_await core.weather().getWeather(lat, lon);
    } catch (...) {
        throw UserFacingError(
            QStringLiteral("无法获取天气：%1").arg(describeException(std::current_exception())));
    }
    const GoalPrediction goal = GoalPredictor::predict(profile.activityLevel, weather, profile.weight);

    if (json) {
        ordered_json factors = ordered_json::object();
        // Keyed by label, so labels have to differ: a repeated one would overwrite the earlier
        // fraction.
        for (const auto& f : goal.factors) factors[f.label.toStdString()] = f.fraction;
        ordered_json out;
        // A position without a name is null in JSON, while the text output below shows 当前位置
        // instead.
        out["place"] = place ? ordered_json(place->toStdString()) : ordered_json(nullptr);
        out["isDefaultPlace"] = isDefaultPlace;
        out["weather"] = weather.toJson();
        out["goal"] = {
            {"goalMl", goal.goalMl}, {"factors", factors}, {"explanation", goal.explanation.toStdString()}};
        ctx.out << QString::fromStdString(out.dump()) << "\n";
        co_return 0;
    }

    const QString where = place.value_or(QStringLiteral("当前位置"));
    ctx.out << "地点：" << where
            << (isDefaultPlace ? QStringLiteral("（默认位置，未获取到定位）") : QString()) << "\n";
    ctx.out << "天气：" << weather.weatherDescription() << "\n";
    ctx.out << "气温：" << number(weather.temperature) << "°C（体感 " << number(weather.apparentTemp)
            << "°C）\n";
    ctx.out << "今日：" << number(weather.tempMin) << "～" << number(weather.tempMax) << "°C\n";
    ctx.out << "湿度：" << number(weather.humidity) << "%\n";
    ctx.out << "紫外线指数（今日最高）：" << number(weather.uvIndexMax) << "\n";
    ctx.out << "获取时间：" << weather.fetchedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "\n";
    ctx.out << "建议饮水：" << goal.goalMl << " ml（体重 " << number(profile.weight) << " kg）\n";
    ctx.out << "说明：" << goal.explanation << "\n";
    co_return 0;
}

}  // namespace

// Gives the body external linkage, since runWeather is hidden in the unnamed namespace. It hands
// on the task without awaiting it, so ctx has to outlive that task.
QCoro::Task<int> runWeatherCommand(CliContext& ctx) {
    return runWeather(ctx);
}

}  // namespace tidelo
