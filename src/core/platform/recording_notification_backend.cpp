/*
 * Plays a notification platform in memory: requests go into a map by id, other calls into counters
 * and lists, and pending() works out the next firing times from the injected clock. Each coroutine
 * runs check() first, so a call made while failing throws and records nothing. Range replacement
 * is inherited, so it shows up here as single cancel and schedule calls.
 */
#include "platform/recording_notification_backend.h"

#include <algorithm>

namespace tidelo {

void RecordingNotificationBackend::check() const {
    if (failing_)
        throw NotificationError(QStringLiteral("notification service unavailable"),
                                NotificationError::Kind::noService);
}

QCoro::Task<void> RecordingNotificationBackend::initialize() {
    check();
    ++initializeCount_;
    co_return;
}

QCoro::Task<bool> RecordingNotificationBackend::requestPermission() {
    check();
    ++permissionRequests_;
    co_return permission_;
}

QCoro::Task<void> RecordingNotificationBackend::schedule(NotificationRequest request) {
    check();
    if (request.repeat == NotificationRepeat::None && request.when <= clock_.now()) {
        throw NotificationError(
            QStringLiteral("one-time notification %1 is not in the future").arg(request.id));
    }
    // std::move is only a cast, so request.id is still intact when it picks the slot.
    scheduled_[request.id] = std::move(request);
    co_return;
}

QCoro::Task<void> RecordingNotificationBackend::show(int id, QString title, QString body) {
    check();
    shown_.push_back({id, std::move(title), std::move(body)});
    co_return;
}

QCoro::Task<void> RecordingNotificationBackend::cancel(int id) {
    check();
    // Recorded even when nothing is pending under the id; the erase then does nothing.
    cancelled_.push_back(id);
    scheduled_.erase(id);
    co_return;
}

QCoro::Task<void> RecordingNotificationBackend::cancelAll() {
    check();
    ++cancelAllCount_;
    scheduled_.clear();
    co_return;
}

QCoro::Task<std::vector<PendingNotification>> RecordingNotificationBackend::pending() {
    check();
    const QDateTime now = clock_.now();
    std::vector<PendingNotification> result;
    for (const auto& [id, request] : scheduled_) {
        const QDateTime next = nextOccurrence(request.when, request.repeat, now);
        // A one-time notification whose moment has passed has been delivered by now.
        if (request.repeat == NotificationRepeat::None && next <= now) continue;
        result.push_back({request, next});
    }
    // Rows arrive from the map in id order, and the stable sort keeps that order for equal times.
    std::stable_sort(result.begin(), result.end(),
                     [](const auto& a, const auto& b) { return a.nextFire < b.nextFire; });
    co_return result;
}

}  // namespace tidelo
