/*
 * Shows the assistant's remembered facts in groups and deletes them one at a time. reload() takes
 * a sorted copy of the facts together with the time of reading, and groups() builds the page's
 * lists from that pair alone. A deletion runs as a background coroutine: the backend first when
 * signed in, then the local memory, then a reload if the page still exists. The deleting flag is
 * raised for the length of that run.
 */
#include "features/settings/health_archive_controller.h"

#include <algorithm>

#include "ai/memory_service.h"
#include "net/http_error.h"
#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "utils/backend_api_error_message.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

struct Group {
    const char* key;
    const char16_t* emoji;
    const char16_t* label;
};

// The order here is the order on the page. The keys must match the strings groupOf returns, or
// facts would land in no group.
constexpr Group kGroups[] = {
    {"health", u"❤️", u"健康档案"},
    {"preference", u"⭐", u"偏好习惯"},
    {"event", u"📌", u"待关注事件"},
};

// The date is moved into the time zone of now first: 23:00 UTC on 5 January reads "1/6" when now
// is at UTC+8.
QString monthDay(const QDateTime& date, const QDateTime& now) {
    const QDate local = date.toTimeZone(now.timeZone()).date();
    return QStringLiteral("%1/%2").arg(local.month()).arg(local.day());
}

}  // namespace

HealthArchiveController::HealthArchiveController(QObject* parent) : QObject(parent) {}

HealthArchiveController::HealthArchiveController(MemoryService& memory, BackendApiService& backendApi,
                                                 Clock& clock, BackgroundTasks& tasks, QObject* parent)
    : QObject(parent), memory_(&memory), backendApi_(&backendApi), clock_(&clock), tasks_(&tasks) {
    reload();
}

// Clearing before the read means a failed read shows an empty list and not stale facts. The time
// is kept so that all date texts are measured from the same moment.
void HealthArchiveController::reload() {
    facts_.clear();
    readAt_ = clock_->now();
    try {
        facts_ = memory_->getAllFacts();
    } catch (...) {
        log::line(QStringLiteral("Error loading facts: %1").arg(describeException(std::current_exception())));
    }
    // Newest first; the stable sort leaves facts with equal times in the order the memory returned
    // them.
    std::stable_sort(facts_.begin(), facts_.end(),
                     [](const MemoryFact& a, const MemoryFact& b) { return a.createdAt > b.createdAt; });
    emit factsChanged();
}

QString HealthArchiveController::groupOf(const QString& category) {
    if (category == QLatin1String("preference") || category == QLatin1String("habit")) {
        return QStringLiteral("preference");
    }
    if (category == QLatin1String("event") || category == QLatin1String("reminder")) return QStringLiteral("event");
    // Unknown categories end up here as well, so no fact disappears from the page.
    return QStringLiteral("health");
}

QString HealthArchiveController::dateText(const QDateTime& date, const QDateTime& now) {
    // Counts full 24-hour spans, not calendar days: 30 hours ago gives 1, and 8 days ago falls
    // through to month/day. A date more than a day ahead gives a negative count and also ends at
    // month/day.
    const qint64 days = date.msecsTo(now) / kDayMs;
    if (days == 0) return QStringLiteral("今天");
    if (days == 1) return QStringLiteral("昨天");
    if (days >= 2 && days <= 6) return QStringLiteral("%1天前").arg(days);
    return monthDay(date, now);
}

QString HealthArchiveController::expiryText(const QDateTime& date, const QDateTime& now) {
    // Past dates are worded as elapsed time, so the count below cannot be negative. An expiry 50
    // hours ahead gives 2 and reads "2天后"; from 7 days on it is month/day.
    if (date <= now) return dateText(date, now);
    const qint64 days = now.msecsTo(date) / kDayMs;
    if (days == 0) return QStringLiteral("今天");
    if (days == 1) return QStringLiteral("明天");
    if (days <= 6) return QStringLiteral("%1天后").arg(days);
    return monthDay(date, now);
}

QString HealthArchiveController::quote(const QString& content) {
    // Characters, not UTF-16 units: an emoji is one character and is never cut in half.
    const QList<uint> chars = content.toUcs4();
    if (chars.size() <= 20) return content;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), 20) + QStringLiteral("…");
}

QString HealthArchiveController::confirmMessage(const QString& content) const {
    return QStringLiteral("确定删除「%1」？").arg(quote(content));
}

QVariantList HealthArchiveController::groups() const {
    const QDateTime& now = readAt_;
    QVariantList result;
    for (const Group& group : kGroups) {
        QVariantList tiles;
        for (const MemoryFact& fact : facts_) {
            if (groupOf(fact.category) != QLatin1String(group.key)) continue;
            tiles.append(QVariantMap{
                {QStringLiteral("id"), fact.id},
                {QStringLiteral("content"), fact.content},
                {QStringLiteral("important"), fact.isImportant()},
                {QStringLiteral("dateText"), dateText(fact.createdAt, now)},
                {QStringLiteral("expiryText"), fact.expiresAt ? expiryText(*fact.expiresAt, now) : QString()},
            });
        }
        // Groups without facts are left out, so the page gets between zero and three entries.
        if (tiles.isEmpty()) continue;
        result.append(QVariantMap{
            {QStringLiteral("key"), QString::fromLatin1(group.key)},
            {QStringLiteral("emoji"), QString::fromUtf16(group.emoji)},
            {QStringLiteral("label"), QString::fromUtf16(group.label)},
            {QStringLiteral("count"), int(tiles.size())},
            {QStringLiteral("facts"), tiles},
        });
    }
    return result;
}

void HealthArchiveController::setDeleting(bool deleting) {
    if (deleting_ == deleting) return;
    deleting_ = deleting;
    emit deletingChanged();
}

void HealthArchiveController::deleteFact(const QString& id) {
    tasks_->start(runDelete(id), QStringLiteral("Fact deletion"));
}

// The id is taken by value because the coroutine can outlive the string its caller passed by
// reference.
QCoro::Task<void> HealthArchiveController::runDelete(QString id) {
    // Turns null when the page is destroyed. After the co_await, members may be touched only once
    // this has been checked, which is why the two services are fetched as references beforehand.
    QPointer<HealthArchiveController> self(this);
    // The core outlives every page; the page itself may be closed while the backend answers.
    BackendApiService& backend = *backendApi_;
    MemoryService& memory = *memory_;
    setDeleting(true);
    if (backend.isSignedIn()) {
        std::exception_ptr failure;
        try {
            co_await backend.deleteMemoryFact(id);
        } catch (const HttpError& error) {
            // The server never had it (or already dropped it): the local copy still goes.
            if (error.status() != 404) failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
        // A backend failure ends the run with the local copy untouched, so the fact stays listed
        // and can be deleted again. A 404 does not come here, a 500 does. Without a page to tell,
        // the failure is only logged.
        if (failure) {
            if (self) {
                setDeleting(false);
                emit deleteFailed(backendApiErrorMessage(failure));
            } else {
                log::line(QStringLiteral("Error deleting fact: %1").arg(describeException(failure)));
            }
            co_return;
        }
    }
    // Once the backend has let go of the fact, the local copy goes too, whether or not the page is
    // still open: a fact left here would keep going into the assistant's prompts.
    std::exception_ptr localFailure;
    // Reached directly when signed out, since then there is only the local copy to remove.
    try {
        memory.deleteFact(id);
    } catch (...) {
        localFailure = std::current_exception();
        log::line(QStringLiteral("Error deleting fact: %1").arg(describeException(localFailure)));
    }
    if (!self) co_return;
    // Cleared before either outcome is reported, so handlers of deleteFailed or factsChanged
    // already see the deletion as over.
    setDeleting(false);
    if (localFailure) {
        emit deleteFailed(QStringLiteral("删除失败"));
        co_return;
    }
    reload();
}

}  // namespace tidelo
