#pragma once

#include <QCoroTask>
#include <QObject>
#include <chrono>
#include <functional>

class QGeoPositionInfoSource;

namespace tidelo {

// A device position, or the fixed default place standing in for one.
struct Location {
    bool isDefault = true;
    double lat = 39.9042;
    double lon = 116.4074;

    bool operator==(const Location&) const = default;
};

// The device's position through the platform's location service. It never fails: with the
// service off, permission refused, no fix in time or any error, the answer is the default place
// (Beijing) marked isDefault.
class LocationService : public QObject {
    Q_OBJECT
public:
    // Makes a position source for one request (owned by the caller from then on), or returns
    // nullptr when the platform has none. Tests inject fakes here.
    using SourceFactory = std::function<QGeoPositionInfoSource*()>;

    // The platform's default source; a 10 s limit for the fix.
    LocationService();
    LocationService(SourceFactory factory, std::chrono::milliseconds timeLimit);

    QCoro::Task<Location> getCurrentLocation();

    static Location defaultLocation() { return Location{}; }

private:
    QCoro::Task<Location> locate();

    SourceFactory factory_;
    std::chrono::milliseconds timeLimit_;
};

}  // namespace tidelo
