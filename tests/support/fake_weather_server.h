#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrlQuery>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "utils/json.h"

namespace tidelo {
class PreferenceStore;
}

namespace tidelo::test {

// The forecast ("/v1/forecast"), city search ("/v1/search") and
// reverse-geocoding ("/reverse") services on 127.0.0.1, answering with bodies
// shaped like the real services' answers. One instance serves all three paths;
// point the three base-URL preferences at it.
class FakeWeatherServer {
public:
    struct Forecast {
        double temperature = 31.6;
        double humidity = 28;  // the real service sends a whole number here
        double apparentTemp = 33.1;
        int weatherCode = 1;
        std::vector<double> uvIndexMax{7.4};
        std::vector<double> tempMax{33.2};
        std::vector<double> tempMin{24.1};
    };
    struct Request {
        QString path;
        QString rawQuery;  // as sent, items in their order
        QList<std::pair<QByteArray, QByteArray>> headers;

        QByteArray header(const QByteArray& name) const;
        // A query value decoded the way web servers do it ("+" is a space, then %XX).
        QString value(const QString& key) const;
    };
    // A canned answer that replaces the generated one for a path.
    struct Raw {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
    };

    FakeWeatherServer();
    ~FakeWeatherServer();
    FakeWeatherServer(const FakeWeatherServer&) = delete;
    FakeWeatherServer& operator=(const FakeWeatherServer&) = delete;

    quint16 port() const { return port_; }
    QString baseUrl() const;
    // Writes the three base-URL preferences so every weather request comes here.
    void useFor(PreferenceStore& prefs) const;

    void setForecast(Forecast forecast) { forecast_ = std::move(forecast); }
    // Answers forecasts only after this many milliseconds (overlapping callers).
    void setForecastDelayMs(int ms) { forecastDelayMs_ = ms; }
    void addCity(const QString& name, double lat, double lon);
    // The "address" member of reverse-geocoding answers; none gives the service's
    // "Unable to geocode" answer.
    void setAddress(std::optional<nlohmann::ordered_json> address) { address_ = std::move(address); }
    void setRaw(const QString& path, std::optional<Raw> raw);

    // The exact body a forecast answer has for `forecast` (for a standalone demo
    // and for tests).
    static QByteArray forecastBody(const Forecast& forecast, double lat, double lon);

    const QList<Request>& requests() const { return requests_; }
    int count(const QString& path) const;
    void clearRequests() { requests_.clear(); }

private:
    QByteArray searchBody(const QString& name) const;
    QByteArray reverseBody(const Request& request) const;

    std::unique_ptr<QHttpServer> server_;
    quint16 port_ = 0;
    Forecast forecast_;
    int forecastDelayMs_ = 0;
    QMap<QString, std::pair<double, double>> cities_;
    std::optional<nlohmann::ordered_json> address_;
    QMap<QString, Raw> raw_;
    QList<Request> requests_;
};

}  // namespace tidelo::test
