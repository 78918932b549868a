#include "platform/clock.h"

#include <chrono>

namespace tidelo {

qint64 Clock::nowMicros() const { return now().toMSecsSinceEpoch() * 1000; }

qint64 SystemClock::nowMicros() const {
    // Ids built from this must differ even when taken within one microsecond.
    static qint64 last = 0;
    qint64 v = std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    if (v <= last) v = last + 1;
    last = v;
    return v;
}

QDateTime SystemClock::now() const { return QDateTime::currentDateTime(); }
QTimeZone SystemClock::timeZone() const { return QTimeZone::systemTimeZone(); }

FakeClock::FakeClock(QDateTime start, QTimeZone zone) : zone_(std::move(zone)) {
    // A date-time given without a zone is read as local wall time in the fake zone.
    if (start.timeSpec() == Qt::LocalTime) start = QDateTime(start.date(), start.time(), zone_);
    now_ = start.toTimeZone(zone_);
}

qint64 FakeClock::nowMicros() const { return now_.toMSecsSinceEpoch() * 1000 + (microOffset_++ % 1000); }

}  // namespace tidelo
