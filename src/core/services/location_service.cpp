/*
 * Turns one request to the platform's positioning source into a coroutine result, with the default
 * place as the answer for every other outcome. getCurrentLocation wraps locate, which first rules
 * out a source it cannot use and then connects a position handler, an error handler and a timer to
 * one FixWaiter. Whichever reports first emits finished and resumes the coroutine, which reads the
 * result from the waiter's fields. Each call builds its own source, waiter and timer, so calls
 * share just the factory and the time limit.
 */
#include "services/location_service.h"

#include <QCoroSignal>
#include <QGeoPositionInfoSource>
#include <QTimer>
#include <memory>
#include <optional>

#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// Collects the first of: a position, an error from the source, or the time limit.
class FixWaiter : public QObject {
    Q_OBJECT
public:
    // Stays true once an outcome has arrived, so locate can tell that the signal was already
    // emitted before it began to wait.
    bool done = false;
    std::optional<QGeoPositionInfo> position;
    QString failure;

    // Handlers store their value before calling this, so the fields are filled in when the waiting
    // coroutine resumes. A second outcome emits nothing.
    void finish() {
        if (done) return;
        done = true;
        emit finished();
    }

signals:
    void finished();
};

QString describeSourceError(QGeoPositionInfoSource::Error error) {
    switch (error) {
        case QGeoPositionInfoSource::AccessError:
            return QStringLiteral("permission denied");
        case QGeoPositionInfoSource::ClosedError:
            return QStringLiteral("location service is off");
        case QGeoPositionInfoSource::UpdateTimeoutError:
            return QStringLiteral("no fix in time");
        case QGeoPositionInfoSource::NoError:
            return QStringLiteral("no error");
        default:
            return QStringLiteral("error %1").arg(static_cast<int>(error));
    }
}

}  // namespace

LocationService::LocationService()
    : LocationService([] { return QGeoPositionInfoSource::createDefaultSource(nullptr); },
                      std::chrono::seconds(10)) {}

LocationService::LocationService(SourceFactory factory, std::chrono::milliseconds timeLimit)
    : factory_(std::move(factory)), timeLimit_(timeLimit) {}

// Also catches what the factory or the source throws, so a caller needs no error handling of its
// own.
QCoro::Task<Location> LocationService::getCurrentLocation() {
    try {
        co_return co_await locate();
    } catch (...) {
        log::line(QStringLiteral("LocationService: using the default place: %1")
                      .arg(describeException(std::current_exception())));
        co_return defaultLocation();
    }
}

QCoro::Task<Location> LocationService::locate() {
    // An empty std::function would throw when called, so it is treated like a factory that found
    // no source.
    std::unique_ptr<QGeoPositionInfoSource> source(factory_ ? factory_() : nullptr);
    if (!source) {
        log::line(QStringLiteral("LocationService: no location service, using the default place"));
        co_return defaultLocation();
    }
    if (source->supportedPositioningMethods() == QGeoPositionInfoSource::NoPositioningMethods) {
        log::line(QStringLiteral("LocationService: location service is off, using the default place"));
        co_return defaultLocation();
    }
    // A refusal the platform already remembers: do not ask again.
    if (source->error() == QGeoPositionInfoSource::AccessError) {
        log::line(QStringLiteral("LocationService: permission denied, using the default place"));
        co_return defaultLocation();
    }

    // A city-level fix is all the weather needs, and it comes quicker and cheaper than satellites.
    source->setPreferredPositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);

    // Declared after the source and used as the context of each connection: it is destroyed first,
    // which disconnects the lambdas that hold a reference to it.
    FixWaiter waiter;
    QObject::connect(source.get(), &QGeoPositionInfoSource::positionUpdated, &waiter,
                     [&waiter](const QGeoPositionInfo& info) {
                         waiter.position = info;
                         waiter.finish();
                     });
    QObject::connect(source.get(), &QGeoPositionInfoSource::errorOccurred, &waiter,
                     [&waiter](QGeoPositionInfoSource::Error error) {
                         waiter.failure = describeSourceError(error);
                         waiter.finish();
                     });
    // Our own limit as well, for a platform service that never answers at all.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &waiter, [&waiter] {
        waiter.failure = QStringLiteral("no fix in time");
        waiter.finish();
    });
    // Started before the request, so time the user spends on a permission prompt counts against
    // the limit.
    limit.start(timeLimit_);
    // The platform asks the user for permission here the first time; a refusal arrives as an
    // access error.
    source->requestUpdate(static_cast<int>(timeLimit_.count()));
    // The source may report while requestUpdate is still running. The signal has then already
    // passed, and waiting for it would never end.
    if (!waiter.done) co_await qCoro(&waiter, &FixWaiter::finished);
    limit.stop();
    source->stopUpdates();

    // A valid position wins even if a failure was recorded as well, because handlers write their
    // field whether or not they came first.
    if (waiter.position && waiter.position->isValid() && waiter.position->coordinate().isValid()) {
        const QGeoCoordinate c = waiter.position->coordinate();
        co_return Location{.isDefault = false, .lat = c.latitude(), .lon = c.longitude()};
    }
    log::line(QStringLiteral("LocationService: %1, using the default place")
                  .arg(waiter.failure.isEmpty() ? QStringLiteral("invalid position") : waiter.failure));
    co_return defaultLocation();
}

}  // namespace tidelo

#include "location_service.moc"
