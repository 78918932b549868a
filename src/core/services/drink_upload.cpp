// The drink sync's sending half: the outbox to the backend, each drink once.

#include <QElapsedTimer>
#include <QTimeZone>
#include <algorithm>

#include "net/http_error.h"
#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "services/drink_sync_service.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

using UploadJson = nlohmann::ordered_json;

// The backend's own words for "this can never be stored": a validation error (and then its
// message, the reason the failed list keeps).
std::optional<QString> validationRefusal(const HttpError& e) {
    if (!e.response() || (e.status() != 400 && e.status() != 422)) return std::nullopt;
    const QByteArray& body = e.response()->body;
    const UploadJson json = UploadJson::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!json.is_object() || !json.contains("error") || !json["error"].is_object()) return std::nullopt;
    const UploadJson& error = json["error"];
    if (!error.contains("code") || error["code"] != "VALIDATION_ERROR") return std::nullopt;
    if (error.contains("message") && error["message"].is_string() && !error["message"].get<std::string>().empty())
        return QString::fromStdString(error["message"].get<std::string>());
    return QStringLiteral("后端拒绝了这条饮水记录");
}

// Retry-After as seconds or as an HTTP date; none when absent or unreadable.
std::optional<std::chrono::milliseconds> retryAfterOf(const HttpError& e, const QDateTime& now) {
    if (!e.response()) return std::nullopt;
    const QByteArray text = e.response()->header("Retry-After").trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    std::optional<qint64> ms;
    if (ok) {
        ms = seconds * 1000;
    } else {
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
        if (at.isValid()) ms = now.msecsTo(at);
    }
    if (!ms) return std::nullopt;
    // A day at most: a backend's slip must not hold drinks back for longer.
    return std::chrono::milliseconds(std::clamp<qint64>(*ms, 0, 24LL * 3600 * 1000));
}

QString memberText(const UploadJson& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string()
               ? QString::fromStdString(object[key].get<std::string>())
               : QString();
}

}  // namespace

int DrinkSyncService::zoneOffsetMinutes() const {
    return clock_.now().offsetFromUtc() / 60;
}

void DrinkSyncService::enableRetryTimer(BackgroundTasks& tasks) {
    retryTasks_ = &tasks;
    if (!retryTimer_) {
        retryTimer_ = std::make_unique<QTimer>();
        retryTimer_->setSingleShot(true);
        QObject::connect(retryTimer_.get(), &QTimer::timeout, retryTimer_.get(), [this] {
            if (!retryTasks_) return;
            retryTasks_->start(
                [](DrinkSyncService* self) -> QCoro::Task<void> { co_await self->syncPendingQueue(); }(this),
                QStringLiteral("DrinkLog upload"));
        });
    }
}

void DrinkSyncService::armRetryTimer(std::chrono::milliseconds delay) {
    if (retryTimer_) retryTimer_->start(delay);
}

void DrinkSyncService::startSending(BackgroundTasks& tasks) {
    // The backend asked for a pause (or did not answer): the timer sends when it is over, this
    // drink included. A new process has no pause of its own and sends at once.
    if (nextAttemptAt_ && clock_.now() < *nextAttemptAt_) return;
    tasks.start([](DrinkSyncService* self) -> QCoro::Task<void> { co_await self->syncPendingQueue(); }(this),
                QStringLiteral("DrinkLog upload"));
}

std::chrono::milliseconds DrinkSyncService::pauseAfter(const Outcome& outcome) {
    ++pauses_;
    std::chrono::milliseconds pause = kMaxPause;
    if (outcome.retryAfter) {
        pause = *outcome.retryAfter;
    } else if (pauses_ <= 12) {
        pause = std::min<std::chrono::milliseconds>(kFirstPause * (1LL << (pauses_ - 1)), kMaxPause);
    }
    // Up to a fifth more, so the installs a backend turned away together do not all come back in
    // the same second; never less than the backend asked for.
    const qint64 jitter = pause.count() / 5;
    return pause + std::chrono::milliseconds(jitter > 0 ? random_.bounded(jitter + 1) : 0);
}

QCoro::Task<DrinkSyncService::Outcome> DrinkSyncService::sendOne(PendingLogItem item) {
    Outcome out;
    try {
        const QDateTime at = QDateTime::fromString(item.loggedAt, Qt::ISODateWithMs);
        auto upload = api_.createDrinkLog(item.ml, item.icon, item.description, at, item.localId, zoneOffsetMinutes());
        co_await std::move(upload);
        out.acknowledged.append(item.localId);
    } catch (const HttpError& e) {
        if (const auto why = validationRefusal(e)) {
            out.refused.append({item.localId, *why});
        } else {
            log::line(QStringLiteral("DrinkLog sync failed: %1").arg(QString::fromUtf8(e.what())));
            out.notNow.append(item.localId);
            out.retryAfter = retryAfterOf(e, clock_.now());
        }
    } catch (...) {
        // An answer of another shape: whether it was stored is not known, so it goes again (a
        // repeat is stored once).
        log::line(QStringLiteral("DrinkLog sync failed: %1").arg(describeException(std::current_exception())));
        out.notNow.append(item.localId);
    }
    co_return out;
}

QCoro::Task<DrinkSyncService::Outcome> DrinkSyncService::sendBulk(QList<PendingLogItem> items) {
    UploadJson payload = UploadJson::array();
    for (const PendingLogItem& item : items) payload.push_back(item.toApiFormat());
    Outcome out;
    try {
        auto upload = api_.bulkSyncDrinkLogs(std::move(payload), zoneOffsetMinutes());
        const UploadJson answer = co_await std::move(upload);
        QSet<QString> stored;
        if (answer.contains("idMap") && answer["idMap"].is_array())
            for (const UploadJson& entry : answer["idMap"])
                if (const QString id = memberText(entry, "localId"); !id.isEmpty()) stored.insert(id);
        QHash<QString, QString> rejected;
        if (answer.contains("rejected") && answer["rejected"].is_array()) {
            for (const UploadJson& entry : answer["rejected"]) {
                const QString id = memberText(entry, "localId");
                if (id.isEmpty()) continue;
                QString why = entry.contains("error") ? memberText(entry["error"], "message") : QString();
                rejected.insert(id, why.isEmpty() ? QStringLiteral("后端拒绝了这条饮水记录") : why);
            }
        }
        // A backend that only counts: all of them stored.
        const int synced = answer.contains("synced") && answer["synced"].is_number_integer()
                               ? answer["synced"].get<int>()
                               : 0;
        const bool all = stored.isEmpty() && rejected.isEmpty() && synced == items.size();
        for (const PendingLogItem& item : items) {
            if (all || stored.contains(item.localId))
                out.acknowledged.append(item.localId);
            else if (rejected.contains(item.localId))
                out.refused.append({item.localId, rejected.value(item.localId)});
            else
                out.notNow.append(item.localId);  // left out (the backend's cap): the next round
        }
    } catch (const HttpError& e) {
        if (validationRefusal(e)) {
            // The request as a whole was refused: one bad drink must not take the others along.
            out.splitUp = true;
        } else {
            log::line(QStringLiteral("[DrinkSync] Bulk upload failed: %1").arg(QString::fromUtf8(e.what())));
            for (const PendingLogItem& item : items) out.notNow.append(item.localId);
            out.retryAfter = retryAfterOf(e, clock_.now());
        }
    } catch (...) {
        log::line(QStringLiteral("[DrinkSync] Bulk upload failed: %1")
                      .arg(describeException(std::current_exception())));
        for (const PendingLogItem& item : items) out.notNow.append(item.localId);
    }
    co_return out;
}

QCoro::Task<SyncResult> DrinkSyncService::runQueueSync() {
    const QTimeZone zone = clock_.timeZone();
    if (const int moved = outbox_.migrateLegacyQueue(zone); moved > 0)
        log::line(QStringLiteral("[DrinkSync] Moved %1 queued drinks into the outbox").arg(moved));
    int waiting = outbox_.count();
    if (waiting == 0) {
        nextAttemptAt_.reset();
        co_return SyncResult::noPending;
    }
    const quint64 epoch = epoch_;
    // Drinks go up whatever the session was when they were recorded: an install that holds no
    // tokens (lost, refused, or a process without a keychain) signs in with its device id.
    // An install that never signed in has nothing to sign in with: the credential store is not
    // even opened (a drink command stays local and quick).
    if (!api_.isSignedIn() && !api_.deviceId()) {
        log::line(QStringLiteral("[DrinkSync] Skip queue sync: not authenticated"));
        co_return SyncResult::skipped;
    }
    co_await api_.loadCredentials();
    if (!api_.accessToken()) {
        if (!api_.deviceId()) {
            log::line(QStringLiteral("[DrinkSync] Skip queue sync: not authenticated"));
            co_return SyncResult::skipped;
        }
        std::exception_ptr failure;
        try {
            co_await api_.deviceLogin();
        } catch (...) {
            failure = std::current_exception();
        }
        if (epoch != epoch_) co_return SyncResult::skipped;
        if (failure || !api_.accessToken()) {
            log::line(QStringLiteral("[DrinkSync] Skip queue sync: sign-in failed: %1").arg(describeException(failure)));
            co_return SyncResult::skipped;
        }
    }
    log::line(QStringLiteral("[DrinkSync] Starting queue sync: %1 items").arg(waiting));

    // The budget covers the requests as well as the pauses: a backend that takes a connection and
    // never answers must not hold a one-shot command for longer either.
    QElapsedTimer spent;
    spent.start();
    std::chrono::milliseconds slept{0};
    int acknowledged = 0;
    int refused = 0;
    for (;;) {
        const QList<PendingLogItem> batch = outbox_.oldest(kBatchSize, zone);
        if (batch.isEmpty()) break;
        // One statement per co_await, and no temporaries in it: g++ 12 destroys those too early.
        Outcome outcome;
        // A drink that has just been recorded goes on its own; one that was sent before without an
        // acknowledgement goes in bulk (whose answer tells what the backend holds), as several do.
        if (batch.size() == 1 && batch.front().retryCount == 0) {
            auto sending = sendOne(batch.front());
            outcome = co_await std::move(sending);
        } else {
            auto sending = sendBulk(batch);
            outcome = co_await std::move(sending);
        }
        if (outcome.splitUp) {
            outcome = Outcome{};
            for (qsizetype i = 0; i < batch.size(); ++i) {
                auto sending = sendOne(batch[i]);
                const Outcome one = co_await std::move(sending);
                outcome.acknowledged += one.acknowledged;
                outcome.refused += one.refused;
                if (one.notNow.isEmpty()) continue;
                // Not now for one is not now for the rest of them.
                outcome.retryAfter = one.retryAfter;
                for (qsizetype j = i; j < batch.size(); ++j) outcome.notNow.append(batch[j].localId);
                break;
            }
        }
        if (epoch != epoch_) {
            // The store was reset while the request was out: what came back belongs to nothing.
            log::line(QStringLiteral("[DrinkSync] Queue reset during upload; result not written back"));
            co_return SyncResult::skipped;
        }
        outbox_.acknowledge(outcome.acknowledged);
        outbox_.refuse(outcome.refused, zone);
        outbox_.noteAttempt(outcome.notNow, clock_.now());
        acknowledged += int(outcome.acknowledged.size());
        refused += int(outcome.refused.size());
        if (!outcome.refused.isEmpty())
            log::line(QStringLiteral("[DrinkSync] Moved %1 items to failed queue").arg(outcome.refused.size()));
        if (outcome.notNow.isEmpty()) continue;
        const bool progress = !outcome.acknowledged.isEmpty() || !outcome.refused.isEmpty();
        if (progress && !outcome.retryAfter) {
            // The backend took part of it (it stores at most so many per request): the rest next.
            pauses_ = 0;
            continue;
        }
        const std::chrono::milliseconds pause = pauseAfter(outcome);
        if (slept + std::chrono::milliseconds(spent.elapsed()) + pause <= waitBudget_) {
            slept += pause;
            log::line(QStringLiteral("[DrinkSync] Retry after %1ms...").arg(pause.count()));
            co_await sleep_(pause);
            if (epoch != epoch_) co_return SyncResult::skipped;
            continue;
        }
        nextAttemptAt_ = clock_.now().addMSecs(pause.count());
        armRetryTimer(pause);
        log::line(QStringLiteral("[DrinkSync] Queue sync partial: %1 synced, %2 waiting, next try in %3 s")
                      .arg(acknowledged)
                      .arg(outbox_.count())
                      .arg((pause.count() + 999) / 1000));
        co_return SyncResult::partial;
    }
    nextAttemptAt_.reset();
    pauses_ = 0;
    if (acknowledged == 0 && refused > 0) co_return SyncResult::allFailed;
    log::line(QStringLiteral("[DrinkSync] Queue sync completed: %1 synced").arg(acknowledged));
    co_return refused > 0 ? SyncResult::partial : SyncResult::success;
}

}  // namespace tidelo
