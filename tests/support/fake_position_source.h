#pragma once

#include <QGeoPositionInfoSource>
#include <QTimer>
#include <memory>

namespace tidelo::test {

// A position source that answers a request the way it is told to: with a fix, with an error, or
// not at all (so the caller's time limit decides).
class FakePositionSource : public QGeoPositionInfoSource {
    Q_OBJECT
public:
    enum class Answer { Fix, Error, Silence };

    explicit FakePositionSource(Answer answer, QObject* parent = nullptr);

    // Fix: where the answer points; Error: which error is reported.
    QGeoCoordinate fix{31.2304, 121.4737};
    QGeoPositionInfoSource::Error failure = QGeoPositionInfoSource::AccessError;
    // The platform's answer before any request (AccessError: refused for good).
    QGeoPositionInfoSource::Error initialError = QGeoPositionInfoSource::NoError;
    PositioningMethods methods = AllPositioningMethods;
    int delayMs = 5;

    // What was asked of the source; shared, as the caller deletes the source when done with it.
    struct Stats {
        int requests = 0;
        int lastTimeout = -1;
    };
    std::shared_ptr<Stats> stats = std::make_shared<Stats>();

    QGeoPositionInfo lastKnownPosition(bool = false) const override { return {}; }
    PositioningMethods supportedPositioningMethods() const override { return methods; }
    int minimumUpdateInterval() const override { return 0; }
    Error error() const override { return current_ != NoError ? current_ : initialError; }
    void startUpdates() override {}
    void stopUpdates() override {}
    void requestUpdate(int timeout = 0) override;

private:
    Answer answer_;
    Error current_ = NoError;
};

}  // namespace tidelo::test
