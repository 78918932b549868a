#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "models/weather_data.h"
#include "net/http_request.h"

class QNetworkAccessManager;

namespace tidelo {

class Clock;
class PreferenceStore;

// A place's coordinates in degrees.
struct GeoPoint {
    double lat = 0.0;
    double lon = 0.0;

    bool operator==(const GeoPoint&) const = default;
};

// Current weather at a place (forecast service), a place's coordinates from a
// city name (geocoding service) and a place name from coordinates
// (reverse-geocoding service).
//
// The last snapshot is held in memory and in the "weather_cache" preference for
// 30 minutes, and concurrent callers share one fetch. A snapshot only ever
// answers calls for the place it was fetched for (within about a kilometre): a
// city searched on the plan screen must show that city's weather, not the
// weather of wherever the device happened to be.
class WeatherService : public QObject {
    Q_OBJECT
public:
    // Preference keys of the three service origins, and their public defaults.
    static inline const QString kForecastBaseUrlKey = QStringLiteral("weather_forecast_base_url");
    static inline const QString kGeocodingBaseUrlKey = QStringLiteral("weather_geocoding_base_url");
    static inline const QString kReverseGeocodingBaseUrlKey =
        QStringLiteral("weather_reverse_geocoding_base_url");
    static inline const QString kDefaultForecastBaseUrl = QStringLiteral("https://api.open-meteo.com");
    static inline const QString kDefaultGeocodingBaseUrl =
        QStringLiteral("https://geocoding-api.open-meteo.com");
    static inline const QString kDefaultReverseGeocodingBaseUrl =
        QStringLiteral("https://nominatim.openstreetmap.org");
    // The snapshot itself, exactly as WeatherData::toJson writes it.
    static inline const QString kCacheKey = QStringLiteral("weather_cache");
    // Where the cached snapshot was fetched for ({"lat": .., "lon": ..}); kept
    // beside the snapshot so its stored form stays as it is.
    static inline const QString kCachePlaceKey = QStringLiteral("weather_cache_place");
    // Two coordinates closer than this are the same place for the weather.
    static constexpr double kSamePlaceMeters = 1000.0;

    // The services' origins used while the preferences name none.
    struct Origins {
        QString forecast = kDefaultForecastBaseUrl;
        QString geocoding = kDefaultGeocodingBaseUrl;
        QString reverseGeocoding = kDefaultReverseGeocodingBaseUrl;
    };

    struct Timeouts {
        // Generous for a slow mobile link, short enough that a dead network never
        // leaves the home screen or the plan screen waiting for minutes.
        std::chrono::milliseconds connect{10000};
        std::chrono::milliseconds send{10000};
        std::chrono::milliseconds receive{15000};
        // A whole request, however slowly its answer drips in.
        std::chrono::milliseconds total{30000};
    };

    // The public services with the default time-outs.
    WeatherService(QNetworkAccessManager& network, PreferenceStore& prefs, Clock& clock);
    WeatherService(QNetworkAccessManager& network, PreferenceStore& prefs, Clock& clock, Origins origins);
    WeatherService(QNetworkAccessManager& network, PreferenceStore& prefs, Clock& clock, Origins origins,
                   Timeouts timeouts);
    ~WeatherService() override;

    // The weather at (lat, lon): the held snapshot or the cache while fresh, else
    // a fetch (shared with any call for the same place already waiting for one).
    // When the fetch fails, an out-of-date snapshot of the same place is returned
    // instead; without one the fetch's error is thrown.
    QCoro::Task<WeatherData> getWeather(double lat, double lon);
    // The first match's coordinates; throws UserFacingError
    // "城市\"{name}\"未找到" when there is none, and the request's error when it
    // fails.
    QCoro::Task<GeoPoint> geocodeCity(QString name);
    // A place name for the coordinates (city, else town, else county, else
    // state), or none. Never throws.
    QCoro::Task<std::optional<QString>> reverseGeocode(double lat, double lon);

    // The shortest decimal text that reads back as the same number, keeping ".0"
    // for whole numbers: 39.9042 -> "39.9042", 40 -> "40.0".
    static QString coordinateText(double value);
    // Great-circle distance in metres.
    static double distanceMeters(GeoPoint a, GeoPoint b);

private:
    struct Snapshot {
        WeatherData data;
        std::optional<GeoPoint> place;  // none for a cache value of unknown origin
    };
    struct PendingFetch;

    std::optional<Snapshot> _loadFromCache();
    void _saveToCache(const WeatherData& data, GeoPoint place);
    QCoro::Task<WeatherData> _fetchFromOpenMeteo(double lat, double lon);
    struct Answer {
        HttpRequest request;  // as sent: absolute address, for the error of a bad status
        HttpResponse response;
        QString text;  // the body, checked as strict UTF-8
    };
    // One request through its own client, closed when it ends. Any status comes
    // back as an answer.
    QCoro::Task<Answer> _get(QString baseUrlKey, QString defaultBaseUrl, HttpRequest request);
    QString baseUrl(const QString& key, const QString& fallback) const;

    QNetworkAccessManager& network_;
    PreferenceStore& prefs_;
    Clock& clock_;
    Origins origins_;
    Timeouts timeouts_;
    std::optional<Snapshot> held_;
    std::vector<std::shared_ptr<PendingFetch>> pending_;
};

}  // namespace tidelo
