/*
 * Counts each position request, then reports the configured fix or error from a timer, or nothing.
 */
#include "support/fake_position_source.h"

#include <QDateTime>

namespace tidelo::test {

FakePositionSource::FakePositionSource(Answer answer, QObject* parent)
    : QGeoPositionInfoSource(parent), answer_(answer) {}

void FakePositionSource::requestUpdate(int timeout) {
    ++stats->requests;
    stats->lastTimeout = timeout;
    if (answer_ == Answer::Silence) return;
    // With `this` as context, deleting the source cancels the pending answer.
    QTimer::singleShot(delayMs, this, [this] {
        if (answer_ == Answer::Fix) {
            emit positionUpdated(QGeoPositionInfo(fix, QDateTime::currentDateTimeUtc()));
        } else {
            // Set before the signal, so a slot calling error() sees it.
            current_ = failure;
            emit errorOccurred(failure);
        }
    });
}

}  // namespace tidelo::test
