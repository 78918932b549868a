// The weather services' answers through WeatherService: the forecast (then kept in the cache and
// read back from it by a second service, and fed to the goal prediction as the app does), the
// city search and the reverse look-up of a place name.
//
// Input: one byte choosing the service, one choosing the status (200 mostly, an error status, or
// no answer), then the body.

#include "fuzz_support.h"
#include "services/weather_service.h"
#include "utils/goal_predictor.h"

using namespace tidelo;
using tidelo::fuzz::FakeNetwork;

namespace {

enum Service { forecast, geocoding, reverseGeocoding, kServices };

constexpr int kStatuses[] = {200, 200, 200, 200, 200, 404, 500, 0};

// Answers for an origin that is only a name: the fake network answers every address.
WeatherService::Origins fakeOrigins() {
    return WeatherService::Origins{QStringLiteral("http://forecast.fuzz"),
                                   QStringLiteral("http://geocoding.fuzz"),
                                   QStringLiteral("http://reverse.fuzz")};
}

QCoro::Task<void> ask(Service service, AppCore& core, FakeNetwork& network) {
    WeatherService weather(network, core.prefs(), core.clock(), fakeOrigins());
    try {
        switch (service) {
            case forecast: {
                const WeatherData data = co_await weather.getWeather(39.9042, 116.4074);
                (void)data.weatherDescription();
                (void)data.toJson().dump();
                for (const char* level : {"久坐", "轻度", "中度", "高强度"})
                    (void)GoalPredictor::predict(QString::fromUtf8(level), data, 65.0);
                // The snapshot as a later start reads it from the cache.
                WeatherService later(network, core.prefs(), core.clock(), fakeOrigins());
                (void)co_await later.getWeather(39.9042, 116.4074);
                break;
            }
            case geocoding:
                (void)co_await weather.geocodeCity(QStringLiteral("北京"));
                break;
            case reverseGeocoding:
                (void)co_await weather.reverseGeocode(39.9042, 116.4074);
                break;
            case kServices:
                break;
        }
    } catch (...) {
        // A failed fetch is a result like any other here; only a crash or a sanitizer's report is not.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::ensureApp();
    AppCore& core = tidelo::fuzz::recycledCore(512);

    tidelo::fuzz::Input input(data, size);
    const auto service = Service(input.byte() % kServices);
    const int status = kStatuses[input.byte() % std::size(kStatuses)];
    const QByteArray body = input.rest();
    FakeNetwork network([&](const QNetworkRequest&, const QByteArray&) {
        return FakeNetwork::Answer{status, body};
    });
    tidelo::fuzz::run(ask(service, core, network));
    return 0;
}
