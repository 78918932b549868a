// The drink sync's month pull: this month's drinks as the backend has them, merged into the
// local month so days recorded on another device count too.

#include <QTimeZone>
#include <algorithm>
#include <limits>

#include "platform/clock.h"
#include "services/backend_api_service.h"
#include "services/drink_sync_service.h"
#include "services/drink_sync_values.h"
#include "state/intake_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using Json = nlohmann::ordered_json;
using namespace drinksync;

namespace {

QString dateText(const QDate& date) {
    return IntakeStore::formatDate(date);
}

}  // namespace

// The merge and the new lastSyncAt_ come only after the answer has been checked, so a failed pull
// leaves both the local month and the earlier sync time as they were. The exception is kept and
// logged after the handler; callers see a normal return either way.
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
        // Qt gives the offset in seconds and the request takes minutes: UTC+8 is 28800 / 60 = 480.
        const int offsetMinutes = clock_.now().offsetFromUtc() / 60;
        log::line(
            QStringLiteral("[DrinkSync] Fetching logs from %1 to %2").arg(dateText(first), dateText(last)));
        const quint64 epoch = epoch_;
        const Json answer = co_await api_.getDrinkLogs(dateText(first), dateText(last), offsetMinutes, 500);
        if (epoch != epoch_) {
            log::line(QStringLiteral("[DrinkSync] Reset during the monthly pull; nothing merged"));
            co_return;
        }
        // A missing or null list counts as a month without drinks and still completes the sync; a
        // value of another type throws below and ends in the failure log.
        const Json logs =
            answer.contains("logs") && !answer["logs"].is_null() ? answer["logs"] : Json::array();
        if (!logs.is_array()) throw BackendFormatError(QStringLiteral("\"logs\" is not a list"));
        // Used for the log line only. The merged values come from the single entries, so a wrong
        // or missing total changes nothing in the store.
        const Json total = answer.value("totalMl", Json(0));
        log::line(QStringLiteral("[DrinkSync] Fetched %1 logs, totalMl: %2")
                      .arg(logs.size())
                      .arg(QString::fromStdString(total.is_null() ? std::string("0") : total.dump())));
        const QHash<int, int> remote = _aggregateByDate(logs);
        // Uses the date read before the request, so the merge goes to the month that was asked for
        // even if midnight of the last day passes while waiting.
        IntakeStore(prefs_, clock_).raiseMonth(today, remote);
        log::line(QStringLiteral("[DrinkSync] Merged %1 days into local cache").arg(remote.size()));
        lastSyncAt_ = clock_.now();
        log::line(QStringLiteral("[DrinkSync] Sync completed at %1").arg(localIsoNoZone(*lastSyncAt_)));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) log::line(QStringLiteral("[DrinkSync] Sync failed: %1").arg(describeException(failure)));
}

// The key is the day number alone, so the list must cover a single month; equal day numbers of two
// months would be added together.
QHash<int, int> DrinkSyncService::_aggregateByDate(const Json& logs) const {
    QHash<int, int> byDay;
    for (const Json& log : logs) {
        if (!log.is_object() || !log.contains("loggedAt") || log["loggedAt"].is_null()) continue;
        // A missing or unreadable amount becomes 0 and is dropped with zero and negative ones, so
        // no entry can lower a day's sum.
        const int ml = log.contains("ml") ? intOf(log["ml"]).value_or(0) : 0;
        if (ml <= 0) continue;
        const QString text = log["loggedAt"].is_string()
                                 ? QString::fromStdString(log["loggedAt"].get<std::string>())
                                 : QString::fromStdString(log["loggedAt"].dump());
        // The day is decided in the clock's zone, not in UTC: 23:30Z on the 3rd is 07:30 on the
        // 4th at UTC+8 and counts for day 4.
        const QDateTime local = parseIsoIn(text, clock_.timeZone());
        if (!local.isValid()) {
            log::line(QStringLiteral("[DrinkSync] Failed to parse date: %1").arg(text));
            continue;
        }
        // Saturating: a day's sum of absurd amounts must not overflow.
        int& total = byDay[local.date().day()];
        // The reference starts at 0 for a new day. With 2147483000 already there, adding 1000
        // gives 2147484000 in 64 bits, which is stored as 2147483647.
        total = int(std::min<qint64>(qint64(total) + ml, std::numeric_limits<int>::max()));
    }
    return byDay;
}

}  // namespace tidelo
