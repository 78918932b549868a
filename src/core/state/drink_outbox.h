#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <optional>
#include <utility>

#include "utils/json.h"

namespace tidelo {

class PreferenceStore;

// One drink on its way to the backend, as the outbox holds it and as the failed list
// ("failed_drink_logs") stores it.
struct PendingLogItem {
    QString localId;  // the drink's identity on the backend: a repeat is stored once
    int ml = 0;
    QString icon;
    QString description;
    QString loggedAt;  // UTC, ISO 8601 with "Z"
    int retryCount = 0;  // sends that were not acknowledged (for the debug screen)
    std::optional<QDateTime> lastAttemptAt;  // local time of the last unacknowledged send
    QString reason;  // on the failed list: why the backend refused it

    // Stored form: localId, ml, icon, description, loggedAt, retryCount, lastAttemptAt, and
    // "reason" when there is one.
    nlohmann::ordered_json toJson() const;
    // Throws (nlohmann type_error / std::invalid_argument) when a required key is missing or mistyped.
    static PendingLogItem fromJson(const nlohmann::ordered_json& json, const QTimeZone& zone);
    // Upload form: localId, ml, icon, description, loggedAt.
    nlohmann::ordered_json toApiFormat() const;
};

// The drinks the backend has not yet acknowledged, in the store beside the drinks themselves:
// recording a drink and putting it here is one transaction (see IntakeStore, IntakeDays), so a
// drink exists for the backend from the moment it exists at all, whatever the session, and
// whichever process ends when. An entry leaves only when the backend has acknowledged it, or
// moves to the failed list when the backend refused it as invalid.
class DrinkOutbox {
public:
    // The queue and the failed list of earlier versions (part of the stored format).
    static constexpr const char* kLegacyPendingKey = "pending_drink_logs_v2";
    static constexpr const char* kFailedKey = "failed_drink_logs";

    explicit DrinkOutbox(PreferenceStore& prefs) : prefs_(prefs) {}

    // "local_{ms since the epoch}_{0–999999}".
    static QString makeLocalId(qint64 nowMs);

    // Adds a drink drunk at `at`; joins the caller's transaction. Returns the entry.
    PendingLogItem add(int ml, const QString& icon, const QString& description, const QDateTime& at);
    // The oldest entries first, at most `limit`.
    QList<PendingLogItem> oldest(int limit, const QTimeZone& zone) const;
    int count() const;
    // The backend holds these: they leave.
    void acknowledge(const QStringList& localIds);
    // Sent without an acknowledgement (no answer, busy, left out): they stay, counted.
    void noteAttempt(const QStringList& localIds, const QDateTime& now);
    // Refused as invalid: out of the outbox and onto the failed list with the reason, together.
    void refuse(const QList<std::pair<QString, QString>>& localIdAndReason, const QTimeZone& zone);
    // Every entry of the failed list back into the outbox (the user asked); returns how many.
    int requeueFailed(const QTimeZone& zone);
    QList<PendingLogItem> failed(const QTimeZone& zone) const;
    int failedCount() const;
    void clearFailed();
    // Empties the outbox (the debug reset, inside its transaction).
    void clear();
    // The queue an earlier version kept under kLegacyPendingKey moves into the outbox, once: in
    // one transaction, and the key goes. An entry that cannot be read goes to the failed list as it
    // is, with the reason, so nothing is lost. Returns how many entries moved.
    int migrateLegacyQueue(const QTimeZone& zone);

private:
    void insert(const PendingLogItem& item);
    QStringList readList(const char* key) const;

    PreferenceStore& prefs_;
};

}  // namespace tidelo
