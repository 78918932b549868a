#pragma once

#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/notification_backend.h"

namespace tidelo {

// An in-memory notification service for tests: it keeps the pending schedule as a platform would
// (same id replaces, one-time requests not ahead of now refused) and records every call.
class RecordingNotificationBackend final : public NotificationBackend {
public:
    struct Shown {
        int id;
        QString title;
        QString body;
    };

    explicit RecordingNotificationBackend(Clock& clock) : clock_(clock) {}

    QString name() const override { return QStringLiteral("内存记录（测试）"); }

    QCoro::Task<void> initialize() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> schedule(NotificationRequest request) override;
    QCoro::Task<void> show(int id, QString title, QString body) override;
    QCoro::Task<void> cancel(int id) override;
    QCoro::Task<void> cancelAll() override;
    QCoro::Task<std::vector<PendingNotification>> pending() override;

    // What the platform answers to requestPermission.
    void setPermission(bool granted) { permission_ = granted; }
    // Makes every later call throw NotificationError of kind noService (a platform that is down).
    void setFailing(bool failing) { failing_ = failing; }

    // The pending requests by id, as scheduled.
    const std::map<int, NotificationRequest>& scheduled() const { return scheduled_; }
    const std::vector<Shown>& shown() const { return shown_; }
    // Ids passed to cancel(), in call order.
    const std::vector<int>& cancelled() const { return cancelled_; }
    int cancelAllCount() const { return cancelAllCount_; }
    int initializeCount() const { return initializeCount_; }
    int permissionRequests() const { return permissionRequests_; }

private:
    void check() const;

    Clock& clock_;
    bool permission_ = true;
    bool failing_ = false;
    std::map<int, NotificationRequest> scheduled_;
    std::vector<Shown> shown_;
    std::vector<int> cancelled_;
    int cancelAllCount_ = 0;
    int initializeCount_ = 0;
    int permissionRequests_ = 0;
};

}  // namespace tidelo
