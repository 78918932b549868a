#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

namespace tidelo {

// The one source of "now" and of the local zone. Production code never asks the system clock
// directly, so tests can cross midnight, month ends and daylight-saving changes at will.
class Clock : public QObject {
    Q_OBJECT

public:
    virtual ~Clock() = default;
    // The current moment as a local date-time in timeZone().
    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const = 0;

    QDate today() const { return now().date(); }
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Microseconds since the epoch; used for record ids. Never repeats within one process.
    virtual qint64 nowMicros() const;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    qint64 nowMicros() const override;
};

// A clock that only moves when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start, QTimeZone zone = QTimeZone::systemTimeZone());
    QDateTime now() const override { return now_; }
    QTimeZone timeZone() const override { return zone_; }
    qint64 nowMicros() const override;

    void set(const QDateTime& when) { now_ = when.toTimeZone(zone_); }
    // Moves the clock to another zone, keeping the moment.
    void setTimeZone(const QTimeZone& zone) {
        zone_ = zone;
        now_ = now_.toTimeZone(zone_);
    }
    void advanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }
    void advanceDays(int days) { now_ = now_.addDays(days); }

private:
    QTimeZone zone_;
    QDateTime now_;
    mutable qint64 microOffset_ = 0;
};

}  // namespace tidelo
