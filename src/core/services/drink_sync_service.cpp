#include "services/drink_sync_service.h"

#include <QCoroTimer>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <stdexcept>

#include "net/http_error.h"
#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using Json = nlohmann::ordered_json;

namespace {

std::string s(const QString& text) {
    return text.toStdString();
}

QString localIsoNoZone(const QDateTime& local) {
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString requiredString(const Json& json, const char* key) {
    if (!json.contains(key)) throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return QString::fromStdString(json.at(key).get<std::string>());
}

// A time read from the backend or the queue: with a zone it is converted into `zone`; without one
// it already is a local time of `zone`.
QDateTime parseIsoIn(const QString& text, const QTimeZone& zone) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) return {};
    if (t.timeSpec() == Qt::LocalTime) return QDateTime(t.date(), t.time(), zone);
    return t.toTimeZone(zone);
}

QString monthKey(const QDate& date) {
    return QStringLiteral("monthly_hits_%1_%2").arg(date.year()).arg(date.month());
}

QString historyKey(const QDate& date) {
    return QStringLiteral("history_%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString dateText(const QDate& date) {
    return historyKey(date).mid(8);
}

QString localIdOf(const QString& stored) {
    const Json json = Json::parse(stored.toStdString(), nullptr, false);
    if (json.is_object() && json.contains("localId") && json["localId"].is_string())
        return QString::fromStdString(json["localId"].get<std::string>());
    return {};
}

}  // namespace

QString syncResultName(SyncResult result) {
    switch (result) {
        case SyncResult::success:
            return QStringLiteral("success");
        case SyncResult::partial:
            return QStringLiteral("partial");
        case SyncResult::allFailed:
            return QStringLiteral("allFailed");
        case SyncResult::noPending:
            return QStringLiteral("noPending");
        case SyncResult::skipped:
            return QStringLiteral("skipped");
        case SyncResult::inProgress:
            return QStringLiteral("inProgress");
        case SyncResult::error:
            return QStringLiteral("error");
    }
    return QStringLiteral("error");
}

// ------------------------------------------------------------------------------------------------
// PendingLogItem

Json PendingLogItem::toJson() const {
    return Json{{"localId", s(localId)},
                {"ml", ml},
                {"icon", s(icon)},
                {"description", s(description)},
                {"loggedAt", s(loggedAt)},
                {"retryCount", retryCount},
                {"lastAttemptAt", lastAttemptAt ? Json(s(localIsoNoZone(*lastAttemptAt))) : Json(nullptr)}};
}

PendingLogItem PendingLogItem::fromJson(const Json& json, const QTimeZone& zone) {
    if (!json.is_object()) throw std::invalid_argument("pending log is not an object");
    PendingLogItem item;
    item.localId = requiredString(json, "localId");
    if (!json.contains("ml") || !json["ml"].is_number_integer())
        throw std::invalid_argument("missing integer \"ml\"");
    item.ml = json["ml"].get<int>();
    item.icon = requiredString(json, "icon");
    item.description = requiredString(json, "description");
    item.loggedAt = requiredString(json, "loggedAt");
    if (json.contains("retryCount") && !json["retryCount"].is_null()) {
        if (!json["retryCount"].is_number_integer())
            throw std::invalid_argument("\"retryCount\" is not an integer");
        item.retryCount = json["retryCount"].get<int>();
    }
    if (json.contains("lastAttemptAt") && json["lastAttemptAt"].is_string()) {
        const QDateTime t =
            parseIsoIn(QString::fromStdString(json["lastAttemptAt"].get<std::string>()), zone);
        if (t.isValid()) item.lastAttemptAt = t;
    }
    return item;
}

Json PendingLogItem::toApiFormat() const {
    return Json{{"localId", s(localId)},
                {"ml", ml},
                {"icon", s(icon)},
                {"description", s(description)},
                {"loggedAt", s(loggedAt)}};
}

// ------------------------------------------------------------------------------------------------
// DrinkSyncService

DrinkSyncService::Sleep DrinkSyncService::realSleep() {
    return [](std::chrono::milliseconds delay) -> QCoro::Task<void> { co_await QCoro::sleepFor(delay); };
}

DrinkSyncService::DrinkSyncService(BackendApiService& api, PreferenceStore& prefs, Clock& clock, Sleep sleep)
    : api_(api),
      prefs_(prefs),
      clock_(clock),
      sleep_(std::move(sleep)),
      random_(QRandomGenerator::securelySeeded()) {}

QString DrinkSyncService::makeLocalId() {
    return QStringLiteral("local_%1_%2").arg(clock_.nowMs()).arg(random_.bounded(1000000));
}

QStringList DrinkSyncService::readList(const char* key) const {
    return prefs_.getStringList(QString::fromLatin1(key)).value_or(QStringList());
}

QStringList DrinkSyncService::enqueuedSince(const QSet<QString>& taken) const {
    QStringList out;
    for (const QString& stored : readList(kPendingKey)) {
        const QString id = localIdOf(stored);
        if (id.isEmpty() || !taken.contains(id)) out.append(stored);
    }
    return out;
}

QCoro::Task<void> DrinkSyncService::enqueuePendingLog(int ml, QString icon, QString description,
                                                      QDateTime drinkTime) {
    PendingLogItem item;
    item.localId = makeLocalId();
    item.ml = ml;
    item.icon = std::move(icon);
    item.description = std::move(description);
    item.loggedAt = backendTimestamp(drinkTime);
    QStringList queue = readList(kPendingKey);
    queue.append(QString::fromStdString(item.toJson().dump()));
    prefs_.setStringList(QString::fromLatin1(kPendingKey), queue);
    pendingCount_ = static_cast<int>(queue.size());
    log::line(QStringLiteral("[DrinkSync] Enqueued pending log: %1, queue size: %2")
                  .arg(item.localId)
                  .arg(pendingCount_));
    co_return;
}

QCoro::Task<SyncResult> DrinkSyncService::syncPendingQueue() {
    if (!api_.isSignedIn()) {
        log::line(QStringLiteral("[DrinkSync] Skip queue sync: not authenticated"));
        co_return SyncResult::skipped;
    }
    if (syncing_) {
        log::line(QStringLiteral("[DrinkSync] Queue sync already in progress"));
        co_return SyncResult::inProgress;
    }
    syncing_ = true;
    SyncResult result = SyncResult::error;
    std::exception_ptr failure;
    try {
        result = co_await runQueueSync();
    } catch (...) {
        failure = std::current_exception();
    }
    syncing_ = false;
    if (failure) {
        log::line(QStringLiteral("[DrinkSync] Queue sync error: %1").arg(describeException(failure)));
        try {
            pendingCount_ = static_cast<int>(readList(kPendingKey).size());
        } catch (...) {
            pendingCount_ = 0;
        }
        result = SyncResult::error;
    }
    lastQueueResult_ = result;
    co_return result;
}

QCoro::Task<SyncResult> DrinkSyncService::runQueueSync() {
    const QStringList stored = readList(kPendingKey);
    if (stored.isEmpty()) {
        pendingCount_ = 0;
        co_return SyncResult::noPending;
    }
    QList<PendingLogItem> upload;
    QStringList uploadTexts;
    QStringList giveUpTexts;
    QSet<QString> taken;
    for (const QString& text : stored) {
        const PendingLogItem item =
            PendingLogItem::fromJson(Json::parse(text.toStdString()), clock_.timeZone());
        taken.insert(item.localId);
        if (item.retryCount >= kMaxRetryCount) {
            giveUpTexts.append(QString::fromStdString(item.toJson().dump()));
        } else {
            upload.append(item);
            uploadTexts.append(text);
        }
    }
    log::line(QStringLiteral("[DrinkSync] Starting queue sync: %1 items").arg(stored.size()));

    if (!giveUpTexts.isEmpty()) {
        // Moving to the failed queue and taking them out of the pending one happen together, so a
        // crash in between can neither lose an entry nor file it twice.
        QStringList failed = readList(kFailedKey);
        failed.append(giveUpTexts);
        prefs_.batch([&] {
            prefs_.setStringList(QString::fromLatin1(kFailedKey), failed);
            prefs_.setStringList(QString::fromLatin1(kPendingKey), uploadTexts);
        });
        failedCount_ = static_cast<int>(failed.size());
        log::line(QStringLiteral("[DrinkSync] Moved %1 items to failed queue").arg(giveUpTexts.size()));
    }

    if (upload.isEmpty()) {
        const QStringList rest = enqueuedSince(taken);
        prefs_.setStringList(QString::fromLatin1(kPendingKey), rest);
        pendingCount_ = static_cast<int>(rest.size());
        failedCount_ = static_cast<int>(giveUpTexts.size());
        co_return SyncResult::allFailed;
    }

    const BulkResult bulk = co_await _bulkSyncWithRetry(upload);

    // Drinks enqueued while the upload waited for the backend were not part of it: they stay.
    const QStringList newcomers = enqueuedSince(taken);
    if (bulk.success) {
        prefs_.setStringList(QString::fromLatin1(kPendingKey), newcomers);
        pendingCount_ = static_cast<int>(newcomers.size());
        log::line(QStringLiteral("[DrinkSync] Queue sync completed: %1 synced").arg(bulk.synced));
        co_return SyncResult::success;
    }
    QStringList queue;
    const QDateTime now = clock_.now();
    for (PendingLogItem item : bulk.failing) {
        item.retryCount += 1;
        item.lastAttemptAt = now;
        queue.append(QString::fromStdString(item.toJson().dump()));
    }
    queue.append(newcomers);
    prefs_.setStringList(QString::fromLatin1(kPendingKey), queue);
    pendingCount_ = static_cast<int>(queue.size());
    log::line(QStringLiteral("[DrinkSync] Queue sync partial: %1 synced, %2 failed")
                  .arg(bulk.synced)
                  .arg(bulk.failing.size()));
    co_return SyncResult::partial;
}

QCoro::Task<DrinkSyncService::BulkResult> DrinkSyncService::_bulkSyncWithRetry(QList<PendingLogItem> items) {
    Json payload = Json::array();
    for (const PendingLogItem& item : items) payload.push_back(item.toApiFormat());

    for (int attempt = 1;; ++attempt) {
        bool retryable = false;
        try {
            const Json answer = co_await api_.bulkSyncDrinkLogs(payload);
            const int synced =
                answer.contains("synced") && answer["synced"].is_number() ? answer["synced"].get<int>() : 0;
            if (synced == items.size()) co_return BulkResult{true, synced, {}};
            QSet<QString> stored;
            if (answer.contains("idMap") && answer["idMap"].is_array()) {
                for (const Json& entry : answer["idMap"])
                    if (entry.is_object() && entry.contains("localId") && entry["localId"].is_string())
                        stored.insert(QString::fromStdString(entry["localId"].get<std::string>()));
            }
            QList<PendingLogItem> failing;
            for (const PendingLogItem& item : items)
                if (!stored.contains(item.localId)) failing.append(item);
            co_return BulkResult{false, synced, failing};
        } catch (const HttpError& e) {
            retryable = e.kind() == HttpError::Kind::connectTimeout ||
                        e.kind() == HttpError::Kind::receiveTimeout ||
                        e.kind() == HttpError::Kind::connectionError || e.status() >= 500;
        } catch (...) {
            // An answer of the wrong shape: nothing is known to be stored.
            retryable = false;
        }
        if (!retryable || attempt >= kMaxAttempts) co_return BulkResult{false, 0, items};
        const std::chrono::milliseconds delay(2000LL << (attempt - 1));
        log::line(QStringLiteral("[DrinkSync] Retry %1 after %2ms...").arg(attempt).arg(delay.count()));
        co_await sleep_(delay);
    }
}

QCoro::Task<void> DrinkSyncService::syncMonthlyLogs() {
    if (!api_.isSignedIn()) {
        log::line(QStringLiteral("[DrinkSync] Skip sync: not authenticated"));
        co_return;
    }
    std::exception_ptr failure;
    try {
        const QDate today = clock_.today();
        const QDate first(today.year(), today.month(), 1);
        const QDate last(today.year(), today.month(), today.daysInMonth());
        const int offsetMinutes = clock_.now().offsetFromUtc() / 60;
        log::line(
            QStringLiteral("[DrinkSync] Fetching logs from %1 to %2").arg(dateText(first), dateText(last)));
        const Json answer = co_await api_.getDrinkLogs(dateText(first), dateText(last), offsetMinutes, 500);
        const Json logs =
            answer.contains("logs") && !answer["logs"].is_null() ? answer["logs"] : Json::array();
        if (!logs.is_array()) throw BackendFormatError(QStringLiteral("\"logs\" is not a list"));
        const Json total = answer.value("totalMl", Json(0));
        log::line(QStringLiteral("[DrinkSync] Fetched %1 logs, totalMl: %2")
                      .arg(logs.size())
                      .arg(QString::fromStdString(total.is_null() ? std::string("0") : total.dump())));
        _mergeToLocalCache(_aggregateByDate(logs), today);
        lastSyncAt_ = clock_.now();
        log::line(QStringLiteral("[DrinkSync] Sync completed at %1").arg(localIsoNoZone(*lastSyncAt_)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log::line(QStringLiteral("[DrinkSync] Sync failed: %1").arg(describeException(failure)));
}

QHash<int, int> DrinkSyncService::_aggregateByDate(const Json& logs) const {
    QHash<int, int> byDay;
    for (const Json& log : logs) {
        if (!log.is_object() || !log.contains("loggedAt") || log["loggedAt"].is_null()) continue;
        const int ml = log.contains("ml") && log["ml"].is_number() ? log["ml"].get<int>() : 0;
        if (ml <= 0) continue;
        const QString text = log["loggedAt"].is_string()
                                 ? QString::fromStdString(log["loggedAt"].get<std::string>())
                                 : QString::fromStdString(log["loggedAt"].dump());
        const QDateTime local = parseIsoIn(text, clock_.timeZone());
        if (!local.isValid()) {
            log::line(QStringLiteral("[DrinkSync] Failed to parse date: %1").arg(text));
            continue;
        }
        byDay[local.date().day()] += ml;
    }
    return byDay;
}

void DrinkSyncService::_mergeToLocalCache(const QHash<int, int>& remote, const QDate& month) {
    const QString key = monthKey(month);
    Json stored = Json::object();
    if (const auto text = prefs_.getString(key)) {
        stored = Json::parse(text->toStdString());
        if (!stored.is_object()) throw std::invalid_argument("monthly hits are not an object");
    }
    Json merged = Json::object();
    for (const auto& [day, value] : stored.items()) {
        bool ok = false;
        const int dayNumber = QString::fromStdString(day).toInt(&ok);
        if (!ok || !value.is_number_integer())
            throw std::invalid_argument("monthly hits hold a malformed day");
        merged[day] = std::max(value.get<int>(), remote.value(dayNumber, 0));
    }
    QList<int> remoteDays = remote.keys();
    std::sort(remoteDays.begin(), remoteDays.end());
    for (int day : remoteDays) {
        const std::string name = std::to_string(day);
        if (!merged.contains(name)) merged[name] = remote.value(day);
    }
    // The month object and the day histories it raises are written together.
    prefs_.batch([&] {
        prefs_.setString(key, QString::fromStdString(merged.dump()));
        for (int day : remoteDays) {
            const QDate date(month.year(), month.month(), day);
            if (!date.isValid()) continue;
            const QString historyName = historyKey(date);
            if (remote.value(day) > prefs_.getInt(historyName).value_or(0))
                prefs_.setInt(historyName, remote.value(day));
        }
    });
    log::line(QStringLiteral("[DrinkSync] Merged %1 days into local cache").arg(remote.size()));
}

void DrinkSyncService::resetInMemoryCounters() {
    lastSyncAt_.reset();
    lastQueueResult_.reset();
    pendingCount_ = 0;
    failedCount_ = 0;
    syncing_ = false;
}

QCoro::Task<void> DrinkSyncService::clearFailedQueue() {
    prefs_.remove(QString::fromLatin1(kFailedKey));
    failedCount_ = 0;
    log::line(QStringLiteral("[DrinkSync] Cleared failed queue"));
    co_return;
}

}  // namespace tidelo
