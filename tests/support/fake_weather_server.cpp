/*
 * Serves forecast, city search and reverse geocoding over HTTP on a free local port. Each request
 * is recorded first, then answered with the canned reply set for its path or, without one, with a
 * body generated from the forecast, cities or address configured at that moment. Handlers run from
 * the event loop, so the thread that owns the server has to process events for an answer to go
 * out.
 */
#include "support/fake_weather_server.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTimer>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "services/weather_service.h"
#include "storage/preference_store.h"

namespace tidelo::test {

namespace {

using OJson = nlohmann::ordered_json;

QByteArray dump(const OJson& json) {
    return QByteArray::fromStdString(json.dump());
}

void respond(QHttpServerResponder& responder, const FakeWeatherServer::Raw& raw) {
    responder.write(raw.body, raw.contentType, static_cast<QHttpServerResponder::StatusCode>(raw.status));
}

}  // namespace

// Header names are compared without regard to case, as HTTP requires. The first match wins, and a
// missing header gives an empty array.
QByteArray FakeWeatherServer::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

// Walks the still encoded query, so an encoded "&" or "=" inside a value cannot split it. The
// first item with the name wins; a missing key and a key without a value both give an empty
// string.
QString FakeWeatherServer::Request::value(const QString& key) const {
    for (const QString& item : rawQuery.split(u'&')) {
        const qsizetype eq = item.indexOf(u'=');
        const QString name = eq < 0 ? item : item.left(eq);
        if (name != key) continue;
        QByteArray encoded = (eq < 0 ? QString() : item.mid(eq + 1)).toLatin1();
        // Has to come before the percent decoding, or a real plus sign would be lost: "a+b%2Bc"
        // becomes "a b%2Bc" and then "a b+c".
        encoded.replace('+', ' ');
        return QUrl::fromPercentEncoding(encoded);
    }
    return {};
}

FakeWeatherServer::FakeWeatherServer() : server_(std::make_unique<QHttpServer>()) {
    // Each path answers with its canned answer when one is set, else with a generated body.
    auto serve = [this](const QString& path, std::function<QByteArray(const Request&)> generate) {
        server_->route(path, [this, path, generate](const QHttpServerRequest& http,
                                                    QHttpServerResponder&& responder) {
            // Recorded before any delay, so count() includes forecasts that are still waiting for
            // their answer.
            requests_.append(
                Request{http.url().path(), http.url().query(QUrl::FullyEncoded), http.headers()});
            // The generator runs only when no canned answer is set; generated bodies go out with
            // status 200.
            const Raw answer = raw_.contains(path) ? raw_.value(path) : Raw{200, generate(requests_.last())};
            // The delay applies to the forecast path alone, and to its canned answers too. The
            // answer is already fixed here, so changing the forecast during the wait does not
            // alter it.
            const int delay = path == QLatin1String("/v1/forecast") ? forecastDelayMs_ : 0;
            if (delay <= 0) {
                respond(responder, answer);
                return;
            }
            // Keep the connection's responder alive until the delayed answer goes out.
            auto later = std::make_shared<QHttpServerResponder>(std::move(responder));
            // The server is the timer's context: once it is destroyed, a waiting answer is
            // dropped.
            QTimer::singleShot(delay, server_.get(), [later, answer] { respond(*later, answer); });
        });
    };
    serve(QStringLiteral("/v1/forecast"), [this](const Request& r) {
        return forecastBody(forecast_, r.value(QStringLiteral("latitude")).toDouble(),
                            r.value(QStringLiteral("longitude")).toDouble());
    });
    serve(QStringLiteral("/v1/search"),
          [this](const Request& r) { return searchBody(r.value(QStringLiteral("name"))); });
    serve(QStringLiteral("/reverse"), [this](const Request& r) { return reverseBody(r); });
    // Port 0 lets the system choose a free port, so servers in parallel tests do not collide. The
    // result is kept for baseUrl().
    port_ = server_->listen(QHostAddress::LocalHost, 0);
    if (port_ == 0) throw std::runtime_error("fake weather server could not listen on 127.0.0.1");
}

FakeWeatherServer::~FakeWeatherServer() = default;

QString FakeWeatherServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void FakeWeatherServer::useFor(PreferenceStore& prefs) const {
    prefs.setString(WeatherService::kForecastBaseUrlKey, baseUrl());
    prefs.setString(WeatherService::kGeocodingBaseUrlKey, baseUrl());
    prefs.setString(WeatherService::kReverseGeocodingBaseUrlKey, baseUrl());
}

void FakeWeatherServer::addCity(const QString& name, double lat, double lon) {
    cities_.insert(name, {lat, lon});
}

// An empty optional removes the canned answer, and the path goes back to generated bodies.
void FakeWeatherServer::setRaw(const QString& path, std::optional<Raw> raw) {
    if (raw) {
        raw_.insert(path, *raw);
    } else {
        raw_.remove(path);
    }
}

// Compares the path alone; the query string plays no part.
int FakeWeatherServer::count(const QString& path) const {
    int n = 0;
    for (const auto& r : requests_) n += r.path == path ? 1 : 0;
    return n;
}

QByteArray FakeWeatherServer::forecastBody(const Forecast& f, double lat, double lon) {
    // The real service snaps the coordinates to its grid and echoes units beside
    // the values.
    OJson json;
    // Rounds to the nearest eighth of a degree: 39.9042 * 8 = 319.2336, which rounds to 319 and
    // gives 39.875. Clients therefore get back coordinates that differ from those they sent.
    json["latitude"] = std::round(lat * 8) / 8;
    json["longitude"] = std::round(lon * 8) / 8;
    json["generationtime_ms"] = 0.0641345977783203;
    json["utc_offset_seconds"] = 28800;
    json["timezone"] = "Asia/Shanghai";
    json["timezone_abbreviation"] = "CST";
    json["elevation"] = 49.0;
    json["current_units"] = {
        {"time", "iso8601"},           {"interval", "seconds"},        {"temperature_2m", "°C"},
        {"relative_humidity_2m", "%"}, {"apparent_temperature", "°C"}, {"weather_code", "wmo code"}};
    OJson current;
    current["time"] = "2026-03-05T09:00";
    current["interval"] = 900;
    current["temperature_2m"] = f.temperature;
    // Whole percentages come as integers, as the real answers have them.
    if (f.humidity == std::floor(f.humidity)) {
        current["relative_humidity_2m"] = static_cast<int>(f.humidity);
    } else {
        current["relative_humidity_2m"] = f.humidity;
    }
    current["apparent_temperature"] = f.apparentTemp;
    current["weather_code"] = f.weatherCode;
    json["current"] = current;
    json["daily_units"] = {{"time", "iso8601"},
                           {"uv_index_max", ""},
                           {"temperature_2m_max", "°C"},
                           {"temperature_2m_min", "°C"}};
    OJson days = OJson::array();
    // The UV list decides how many days there are: two values give 2026-03-05 and 2026-03-06. The
    // temperature lists are copied as they are, so they need the same length for the columns to
    // line up.
    for (size_t i = 0; i < f.uvIndexMax.size(); ++i) days.push_back("2026-03-0" + std::to_string(5 + i));
    json["daily"] = {{"time", days},
                     {"uv_index_max", f.uvIndexMax},
                     {"temperature_2m_max", f.tempMax},
                     {"temperature_2m_min", f.tempMin}};
    return dump(json);
}

// The name has to equal the one given to addCity() exactly, case included. At most one hit is
// returned.
QByteArray FakeWeatherServer::searchBody(const QString& name) const {
    OJson json = OJson::object();
    if (cities_.contains(name)) {
        const auto [lat, lon] = cities_.value(name);
        OJson hit;
        hit["id"] = 1816670;
        hit["name"] = name.toStdString();
        hit["latitude"] = lat;
        hit["longitude"] = lon;
        hit["elevation"] = 49.0;
        hit["feature_code"] = "PPLC";
        hit["country_code"] = "CN";
        hit["timezone"] = "Asia/Shanghai";
        hit["population"] = 11716620;
        hit["country"] = "中国";
        hit["admin1"] = name.toStdString();
        json["results"] = OJson::array({hit});
    }
    // The real service leaves "results" out entirely when nothing matches.
    json["generationtime_ms"] = 0.5;
    return dump(json);
}

QByteArray FakeWeatherServer::reverseBody(const Request& request) const {
    // Without an address the error body still goes out with status 200, so a client has to look at
    // the body to notice the failure.
    if (!address_) return dump(OJson{{"error", "Unable to geocode"}});
    OJson json;
    json["place_id"] = 240109189;
    json["licence"] = "Data © OpenStreetMap contributors, ODbL 1.0. http://osm.org/copyright";
    json["osm_type"] = "relation";
    json["osm_id"] = 912940;
    // The coordinates are echoed as strings, exactly as the query gave them after decoding, with
    // no rounding.
    json["lat"] = request.value(QStringLiteral("lat")).toStdString();
    json["lon"] = request.value(QStringLiteral("lon")).toStdString();
    json["class"] = "boundary";
    json["type"] = "administrative";
    json["place_rank"] = 12;
    json["addresstype"] = "city";
    json["address"] = *address_;
    json["boundingbox"] = {"39.4416113", "41.0595584", "115.4172225", "117.5079937"};
    return dump(json);
}

}  // namespace tidelo::test
