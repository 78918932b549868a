#include "services/weather_service.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QStringDecoder>
#include <charconv>
#include <cmath>
#include <exception>

#include "net/http_client.h"
#include "net/http_error.h"
#include "platform/clock.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

// Not the ordered form the stored texts use: the name differs so the two never meet in one unity batch.
using WeatherJson = nlohmann::json;

// A fetch in flight, for the place it was started for. Every caller for that
// place waits on the same future and gets the same outcome: the fresh snapshot,
// the out-of-date fallback or the error.
struct WeatherService::PendingFetch {
    GeoPoint place;
    QPromise<WeatherData> promise;
    QFuture<WeatherData> future;
};

namespace {

bool samePlace(GeoPoint a, GeoPoint b) {
    return WeatherService::distanceMeters(a, b) <= WeatherService::kSamePlaceMeters;
}

// Strict UTF-8, whatever the answer declares: malformed bytes are an error, not
// replacement marks.
QString decodeUtf8(const QByteArray& body, const QUrl& url) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw std::runtime_error(
            QStringLiteral("malformed UTF-8 in the answer from %1").arg(url.toDisplayString()).toStdString());
    }
    return text;
}

WeatherJson parseObject(const QString& text) {
    WeatherJson json = WeatherJson::parse(text.toStdString());
    if (!json.is_object()) throw std::runtime_error("the answer is not a JSON object");
    return json;
}

// The query in the given order, every value percent-encoded. QUrlQuery alone would send a "+"
// as it is, which servers read as a space ("A+B" would be looked up as "A B").
QUrlQuery encodedQuery(std::initializer_list<std::pair<const char*, QString>> items) {
    QByteArray text;
    for (const auto& [key, value] : items) {
        if (!text.isEmpty()) text += '&';
        // Commas separate the forecast's variable lists and need no escaping.
        text += QByteArray(key) + '=' + QUrl::toPercentEncoding(value, ",");
    }
    return QUrlQuery(QString::fromLatin1(text));
}

double numberMember(const WeatherJson& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_number()) {
        throw std::runtime_error(std::string("\"") + name + "\" is missing or not a number");
    }
    return it->get<double>();
}

}  // namespace

WeatherService::WeatherService(QNetworkAccessManager& network, PreferenceStore& prefs, Clock& clock,
                               Origins origins, Timeouts timeouts)
    : network_(network), prefs_(prefs), clock_(clock), origins_(std::move(origins)), timeouts_(timeouts) {}

WeatherService::WeatherService(QNetworkAccessManager& network, PreferenceStore& prefs, Clock& clock)
    : WeatherService(network, prefs, clock, Origins{}, Timeouts{}) {}

WeatherService::WeatherService(QNetworkAccessManager& network, PreferenceStore& prefs, Clock& clock,
                               Origins origins)
    : WeatherService(network, prefs, clock, std::move(origins), Timeouts{}) {}

WeatherService::~WeatherService() = default;

QString WeatherService::coordinateText(double value) {
    // Fixed notation: a coordinate never needs an exponent, and the forecast
    // service reads it.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    if (std::isfinite(value) && !text.contains(u'.')) text += QStringLiteral(".0");
    return text;
}

double WeatherService::distanceMeters(GeoPoint a, GeoPoint b) {
    constexpr double kEarthRadius = 6371000.0;
    constexpr double kRad = M_PI / 180.0;
    const double dLat = (b.lat - a.lat) * kRad;
    const double dLon = (b.lon - a.lon) * kRad;
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) + std::cos(a.lat * kRad) *
                                                                   std::cos(b.lat * kRad) *
                                                                   std::sin(dLon / 2) * std::sin(dLon / 2);
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

QCoro::Task<WeatherData> WeatherService::getWeather(double lat, double lon) {
    const GeoPoint place{lat, lon};
    const QDateTime now = clock_.now();

    // 1. The held snapshot while it is fresh.
    if (held_ && held_->place && samePlace(*held_->place, place) && !held_->data.isExpired(now)) {
        // A copy on purpose: QCoro's co_return moves from any non-const lvalue it is handed,
        // which would empty the held snapshot.
        co_return WeatherData(held_->data);
    }

    // 2. A fetch already running for this place: share its outcome.
    for (const auto& pending : pending_) {
        if (samePlace(pending->place, place)) {
            const QFuture<WeatherData> future = pending->future;
            co_return co_await future;
        }
    }

    // 3. The stored snapshot while it is fresh; an out-of-date one is kept as the
    // fallback. (The store is read without suspending, so no second caller can
    // slip in between this check and the creation of the pending fetch below.)
    std::optional<WeatherData> fallback;
    if (auto cached = _loadFromCache(); cached && cached->place && samePlace(*cached->place, place)) {
        if (!cached->data.isExpired(now)) {
            held_ = std::move(cached);
            co_return WeatherData(held_->data);
        }
        fallback = cached->data;
    }

    // 4. Fetch, with the pending fetch in place for everyone else who asks
    // meanwhile.
    auto pending = std::make_shared<PendingFetch>();
    pending->place = place;
    pending->future = pending->promise.future();
    pending->promise.start();
    pending_.push_back(pending);

    QPointer<WeatherService> self(this);
    std::optional<WeatherData> fetched;
    std::exception_ptr error;
    try {
        fetched = co_await _fetchFromOpenMeteo(lat, lon);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        std::erase(self->pending_, pending);
        if (fetched) {
            // 5. Held and stored before anyone is answered.
            self->held_ = Snapshot{*fetched, place};
            self->_saveToCache(*fetched, place);
        } else if (fallback) {
            log::line(QStringLiteral("WeatherService: fetch failed, using the "
                                     "out-of-date snapshot: %1")
                          .arg(describeException(error)));
        }
    }

    // 6. Everyone waiting gets the same outcome; the pending fetch is gone on
    // every path.
    if (fetched || fallback) {
        const WeatherData result = fetched ? *fetched : *fallback;
        pending->promise.addResult(result);
        pending->promise.finish();
        co_return result;
    }
    pending->promise.setException(error);
    pending->promise.finish();
    std::rethrow_exception(error);
}

std::optional<WeatherService::Snapshot> WeatherService::_loadFromCache() {
    try {
        const std::optional<QString> text = prefs_.getString(kCacheKey);
        if (!text) return std::nullopt;
        Snapshot snapshot{WeatherData::fromJson(WeatherJson::parse(text->toStdString()), clock_.timeZone()),
                          std::nullopt};
        if (const std::optional<QString> placeText = prefs_.getString(kCachePlaceKey)) {
            const WeatherJson placeJson = WeatherJson::parse(placeText->toStdString());
            snapshot.place = GeoPoint{numberMember(placeJson, "lat"), numberMember(placeJson, "lon")};
        }
        return snapshot;
    } catch (...) {
        log::line(QStringLiteral("WeatherService: failed to load cache: %1")
                      .arg(describeException(std::current_exception())));
        return std::nullopt;
    }
}

void WeatherService::_saveToCache(const WeatherData& data, GeoPoint place) {
    try {
        nlohmann::ordered_json placeJson = nlohmann::ordered_json::object();
        placeJson["lat"] = place.lat;
        placeJson["lon"] = place.lon;
        const QString snapshotText = QString::fromStdString(data.toJson().dump());
        const QString placeText = QString::fromStdString(placeJson.dump());
        // Both or neither: a snapshot must never be paired with another fetch's
        // place.
        prefs_.batch([&] {
            prefs_.setString(kCacheKey, snapshotText);
            prefs_.setString(kCachePlaceKey, placeText);
        });
    } catch (...) {
        log::line(QStringLiteral("WeatherService: failed to save cache: %1")
                      .arg(describeException(std::current_exception())));
    }
}

QString WeatherService::baseUrl(const QString& key, const QString& fallback) const {
    try {
        const std::optional<QString> value = prefs_.getString(key);
        if (value && !value->trimmed().isEmpty()) return value->trimmed();
    } catch (...) {
        log::line(QStringLiteral("WeatherService: ignoring the setting %1: %2")
                      .arg(key, describeException(std::current_exception())));
    }
    return fallback;
}

QCoro::Task<WeatherService::Answer> WeatherService::_get(QString baseUrlKey, QString defaultBaseUrl,
                                                         HttpRequest request) {
    HttpClientOptions options;
    options.baseUrl = QUrl(baseUrl(baseUrlKey, defaultBaseUrl));
    options.connectTimeout = timeouts_.connect;
    options.sendTimeout = timeouts_.send;
    options.receiveTimeout = timeouts_.receive;
    options.totalTimeout = timeouts_.total;
    // A forecast or a place search is a few kilobytes.
    options.maxBodyBytes = 1024 * 1024;
    // One client per request; it goes away with this frame on every path.
    HttpClient client(network_, options);
    Answer answer{client.prepare(request), {}, {}};
    try {
        answer.response = co_await client.send(std::move(request));
    } catch (const HttpError& e) {
        // A status outside 2xx still has a body; it is decoded and judged by the
        // caller like any other.
        if (e.kind() != HttpError::Kind::badResponse || !e.response()) throw;
        answer.response = *e.response();
    }
    answer.text = decodeUtf8(answer.response.body, QUrl(answer.request.url));
    co_return answer;
}

[[noreturn]] static void throwStatus(const HttpRequest& request, const HttpResponse& response) {
    throw HttpError(HttpError::Kind::badResponse, QStringLiteral("Status %1").arg(response.status), request,
                    response);
}

QCoro::Task<WeatherData> WeatherService::_fetchFromOpenMeteo(double lat, double lon) {
    const QUrlQuery query =
        encodedQuery({{"latitude", coordinateText(lat)},
                      {"longitude", coordinateText(lon)},
                      {"current", QStringLiteral("temperature_2m,relative_humidity_2m,"
                                                 "apparent_temperature,weather_code")},
                      {"daily", QStringLiteral("uv_index_max,temperature_2m_max,temperature_2m_min")},
                      {"timezone", QStringLiteral("auto")},
                      {"forecast_days", QStringLiteral("1")}});
    HttpRequest request = HttpRequest::get(QStringLiteral("/v1/forecast"), query);

    QPointer<WeatherService> self(this);
    const Answer answer = co_await _get(kForecastBaseUrlKey, origins_.forecast, std::move(request));
    if (answer.response.status != 200) throwStatus(answer.request, answer.response);
    if (!self) throw std::runtime_error("weather service closed");
    co_return WeatherData::fromOpenMeteo(parseObject(answer.text), self->clock_.now());
}

QCoro::Task<GeoPoint> WeatherService::geocodeCity(QString name) {
    const QUrlQuery query = encodedQuery({{"name", name},
                                          {"count", QStringLiteral("1")},
                                          {"language", QStringLiteral("zh")},
                                          {"format", QStringLiteral("json")}});
    HttpRequest request = HttpRequest::get(QStringLiteral("/v1/search"), query);

    const Answer answer = co_await _get(kGeocodingBaseUrlKey, origins_.geocoding, std::move(request));
    if (answer.response.status != 200) throwStatus(answer.request, answer.response);
    const WeatherJson json = parseObject(answer.text);
    const auto results = json.find("results");
    if (results != json.end() && results->is_array() && !results->empty()) {
        const WeatherJson& first = results->front();
        if (!first.is_object()) throw std::runtime_error("the first search result is not an object");
        co_return GeoPoint{numberMember(first, "latitude"), numberMember(first, "longitude")};
    }
    throw UserFacingError(QStringLiteral("城市\"%1\"未找到").arg(name));
}

QCoro::Task<std::optional<QString>> WeatherService::reverseGeocode(double lat, double lon) {
    try {
        const QUrlQuery query = encodedQuery({{"lat", coordinateText(lat)},
                                              {"lon", coordinateText(lon)},
                                              {"format", QStringLiteral("json")},
                                              {"zoom", QStringLiteral("10")},
                                              {"accept-language", QStringLiteral("zh")}});
        HttpRequest request = HttpRequest::get(QStringLiteral("/reverse"), query);
        // The reverse-geocoding service's usage policy asks every application to
        // name itself.
        request.setHeader("User-Agent", "TideloApp/1.0");

        const Answer answer =
            co_await _get(kReverseGeocodingBaseUrlKey, origins_.reverseGeocoding, std::move(request));
        if (answer.response.status != 200) co_return std::nullopt;
        const WeatherJson json = parseObject(answer.text);
        const auto address = json.find("address");
        if (address == json.end() || !address->is_object()) co_return std::nullopt;
        for (const char* field : {"city", "town", "county", "state"}) {
            const auto it = address->find(field);
            if (it != address->end() && it->is_string() && !it->get<std::string>().empty()) {
                co_return QString::fromStdString(it->get<std::string>());
            }
        }
        co_return std::nullopt;
    } catch (...) {
        log::line(QStringLiteral("WeatherService: reverse geocoding failed: %1")
                      .arg(describeException(std::current_exception())));
        co_return std::nullopt;
    }
}

}  // namespace tidelo
