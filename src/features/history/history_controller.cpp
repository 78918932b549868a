/*
 * Turns the stored daily intake into chart bars, texts and one day's drink list, and writes edits
 * of that day back. Two dates steer it: anchor_ with mode_ picks the period, selected_ picks the
 * day listed. Navigation moves them and calls load(), which caches totals, goal, streak and
 * today's date and then emits changed(); the display getters compute from that cache without
 * reading the store. Edits run through change(), which stores, refreshes the user and reloads.
 * start() has to run first, because both dates are invalid until then.
 */
#include "features/history/history_controller.h"

#include <QTime>
#include <algorithm>
#include <cmath>

#include "models/drink_contract.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/drink_sync_service.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

// The values setMode() accepts. Code that branches on mode_ tests for week and month and treats
// the rest as year, so a fourth mode would need its own branch in those places.
const QString kWeek = QStringLiteral("week");
const QString kMonth = QStringLiteral("month");
const QString kYear = QStringLiteral("year");

QString weekdayLabel(const QDate& date) {
    // QDate counts Monday as 1 and Sunday as 7, hence the minus one. An invalid date has day 0 and
    // would index before the array, so callers check validity first.
    static const char16_t* const names[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};
    return QString::fromUtf16(names[date.dayOfWeek() - 1]);
}

QString monthDay(const QDate& date) {
    return QStringLiteral("%1月%2日").arg(date.month()).arg(date.day());
}

}  // namespace

// For QML: the service pointers stay null and nothing loads until componentComplete() calls
// start(). Getters read before that find an invalid anchor_ or selected_, which is why so many of
// them test for it.
HistoryController::HistoryController(QObject* parent) : QObject(parent) {}

HistoryController::HistoryController(UserProvider& user, PreferenceStore& prefs, Clock& clock,
                                     DrinkSyncService& drinkSync, BackgroundTasks& tasks, QObject* parent)
    : QObject(parent), user_(&user), prefs_(&prefs), clock_(&clock), drinkSync_(&drinkSync), tasks_(&tasks) {
    start();
}

void HistoryController::start() {
    // Both dates are set before the first reload(), since load() derives its range from anchor_
    // and its drink list from selected_.
    anchor_ = selected_ = clock_->today();
    // The home tab, the assistant and other processes change the intake too.
    connect(user_, &UserProvider::intakeChanged, this, &HistoryController::reload);
    reload();
}

QDate HistoryController::today() const {
    return today_;
}

void HistoryController::setMode(const QString& mode) {
    if (mode == mode_ || (mode != kWeek && mode != kMonth && mode != kYear)) return;
    // An unknown or unchanged mode has returned by now, so neither causes a load. The chosen day
    // stays the same, hence load(false) below keeps its drinks.
    mode_ = mode;
    // The new view shows the period of the chosen day.
    if (selected_.isValid()) anchor_ = selected_;
    load(false);
}

QDate HistoryController::periodStart() const {
    // Steps back to Monday: Thursday 2026-03-05 has day 4, so 1 - 4 = -3 days gives 2026-03-02.
    if (mode_ == kWeek) return anchor_.addDays(1 - anchor_.dayOfWeek());
    if (mode_ == kMonth) return QDate(anchor_.year(), anchor_.month(), 1);
    return QDate(anchor_.year(), 1, 1);
}

QDate HistoryController::periodEnd() const {
    if (mode_ == kWeek) return periodStart().addDays(6);
    // The day before the next month's first, which gets 28 to 31 day months and leap years right.
    if (mode_ == kMonth) return periodStart().addMonths(1).addDays(-1);
    return QDate(anchor_.year(), 12, 31);
}

QString HistoryController::title() const {
    if (!anchor_.isValid()) return {};
    if (mode_ == kWeek) return QStringLiteral("%1 – %2").arg(monthDay(periodStart()), monthDay(periodEnd()));
    if (mode_ == kMonth) return QStringLiteral("%1年%2月").arg(anchor_.year()).arg(anchor_.month());
    return QStringLiteral("%1年").arg(anchor_.year());
}

bool HistoryController::canGoNext() const {
    // Strictly before today: a period that contains today, or ends on it, is the last one
    // reachable.
    return anchor_.isValid() && periodEnd() < today();
}

void HistoryController::previous() {
    if (!anchor_.isValid()) return;
    // Moves only the period; selected_ and its drinks stay. addMonths() shortens the day when
    // needed (31 March to 28 February), which is harmless as anchor_ only has to lie inside the
    // period.
    anchor_ = mode_ == kWeek    ? anchor_.addDays(-7)
              : mode_ == kMonth ? anchor_.addMonths(-1)
                                : anchor_.addYears(-1);
    load(false);
}

void HistoryController::next() {
    if (!canGoNext()) return;
    anchor_ = mode_ == kWeek    ? anchor_.addDays(7)
              : mode_ == kMonth ? anchor_.addMonths(1)
                                : anchor_.addYears(1);
    // A full step can land past today. From last Friday with today a Wednesday, the step gives
    // this Friday and the clamp gives Wednesday, still in the new week.
    anchor_ = std::min(anchor_, clock_->today());
    load(false);
}

int HistoryController::goalMl() const {
    return goalMl_;
}

QVariantList HistoryController::bars() const {
    QVariantList out;
    if (!anchor_.isValid()) return out;
    const QDate now = today();
    const int goal = goalMl();
    if (mode_ == kYear) {
        for (int month = 1; month <= 12; ++month) {
            const QDate first(anchor_.year(), month, 1);
            // Ends the running month at today, so days to come don't lower its average. For a
            // future month this falls before `first`, the loop never runs, and the bar is 0 and no
            // hit.
            const QDate last = std::min(first.addMonths(1).addDays(-1), now);
            qint64 sum = 0;
            int days = 0;
            // Days missing from totals_ read as 0 but still count: 2000, 0 and 1000 over three
            // days average 1000.
            for (QDate d = first; d <= last; d = d.addDays(1), ++days) sum += totals_.value(d);
            const int average = days > 0 ? int(std::lround(double(sum) / days)) : 0;
            out.append(QVariantMap{{QStringLiteral("label"), QStringLiteral("%1月").arg(month)},
                                   {QStringLiteral("ml"), average},
                                   {QStringLiteral("hit"), days > 0 && average >= goal},
                                   {QStringLiteral("date"), QString()},
                                   {QStringLiteral("future"), first > now},
                                   {QStringLiteral("selected"),
                                    selected_.year() == first.year() && selected_.month() == month}});
        }
        return out;
    }
    // Future days get a bar too, marked by `future`, so a week has seven bars and a month its full
    // length.
    for (QDate d = periodStart(); d <= periodEnd(); d = d.addDays(1)) {
        const int ml = totals_.value(d);
        out.append(QVariantMap{
            {QStringLiteral("label"), mode_ == kWeek ? weekdayLabel(d) : QString::number(d.day())},
            {QStringLiteral("ml"), ml},
            {QStringLiteral("hit"), ml >= goal && ml > 0},
            {QStringLiteral("date"), IntakeStore::formatDate(d)},
            {QStringLiteral("future"), d > now},
            {QStringLiteral("selected"), d == selected_},
        });
    }
    return out;
}

int HistoryController::scaleMl() const {
    int top = goalMl();
    for (const QVariant& bar : bars()) top = std::max(top, bar.toMap().value(QStringLiteral("ml")).toInt());
    // With a goal of 2000 and a top bar of 2450 this gives 2817. The lower bound of 1 keeps the
    // scale positive when goal and bars are all 0.
    return std::max(1, int(top * 1.15));
}

QString HistoryController::averageText() const {
    if (!anchor_.isValid()) return {};
    // Averages over elapsed days only, dry ones included: on a Thursday, 2000, 1500, 0 and 1000
    // give 4500 / 4 = 1125ml.
    const QDate last = std::min(periodEnd(), today());
    qint64 sum = 0;
    int days = 0;
    for (QDate d = periodStart(); d <= last; d = d.addDays(1), ++days) sum += totals_.value(d);
    return QStringLiteral("%1ml").arg(days > 0 ? std::lround(double(sum) / days) : 0);
}

QString HistoryController::hitText() const {
    if (!anchor_.isValid()) return {};
    const QDate last = std::min(periodEnd(), today());
    const int goal = goalMl();
    int days = 0, hits = 0;
    for (QDate d = periodStart(); d <= last; d = d.addDays(1), ++days)
        if (totals_.value(d) >= goal && totals_.value(d) > 0) ++hits;
    return QStringLiteral("%1/%2 天").arg(hits).arg(days);
}

QString HistoryController::streakText() const {
    return QStringLiteral("%1 天").arg(streakDays_);
}

QString HistoryController::dayTitle() const {
    if (!selected_.isValid()) return {};
    const QDate now = today();
    // Compared with the today_ of the last load, so "今天" moves on after midnight only with the
    // next load.
    const QString name = selected_ == now               ? QStringLiteral("今天")
                         : selected_ == now.addDays(-1) ? QStringLiteral("昨天")
                                                        : QStringLiteral("星期") + weekdayLabel(selected_);
    return QStringLiteral("%1年%2 · %3").arg(selected_.year()).arg(monthDay(selected_), name);
}

QString HistoryController::dayTotalText() const {
    const int goal = goalMl();
    return QStringLiteral("%1ml / %2ml%3")
        .arg(day_.totalMl)
        .arg(goal)
        .arg(day_.totalMl >= goal && day_.totalMl > 0 ? QStringLiteral(" · 已达标") : QString());
}

QVariantList HistoryController::dayDrinks() const {
    QVariantList out;
    for (const DrinkLog& d : day_.drinks)
        out.append(QVariantMap{{QStringLiteral("time"), d.time},
                               {QStringLiteral("icon"), d.icon},
                               {QStringLiteral("description"), d.description},
                               {QStringLiteral("ml"), d.ml}});
    return out;
}

bool HistoryController::dayEditable() const {
    const QDate now = today();
    // Both ends count: today and the day exactly kEditableDays back are editable.
    return selected_.isValid() && selected_ <= now && selected_ >= now.addDays(-IntakeDays::kEditableDays);
}

void HistoryController::selectDay(const QString& date) {
    const QDate d = QDate::fromString(date, QStringLiteral("yyyy-MM-dd"));
    // A month bar's empty date fails to parse and is ignored here; such bars go through
    // selectMonth().
    if (!d.isValid() || d > clock_->today()) return;
    selected_ = d;
    reload();
}

void HistoryController::selectMonth(int month) {
    if (!anchor_.isValid() || month < 1 || month > 12) return;
    const QDate first(anchor_.year(), month, 1);
    const QDate now = clock_->today();
    if (first > now) return;
    // Set directly, because setMode() would move anchor_ to the previously chosen day's month.
    mode_ = kMonth;
    anchor_ = first;
    // The month's last day, or today in the running month, so the selection is never in the
    // future.
    selected_ = std::min(first.addMonths(1).addDays(-1), now);
    reload();
}

void HistoryController::reload() {
    load(true);
}

void HistoryController::load(bool withDay) {
    // Refreshed before the store is read, so even a failed read leaves the current date, goal and
    // streak in place.
    today_ = clock_->today();
    goalMl_ = user_->dailyGoalMl();
    streakDays_ = user_->streakDays();
    try {
        // Only the period on screen; the chosen day's drinks only when asked for.
        IntakeDays days(*prefs_, *clock_);
        // If this throws, the previous totals_ and day_ remain; if only the day's read throws,
        // totals_ is already the new one. changed() follows either way.
        totals_ = days.totals(periodStart(), periodEnd());
        if (withDay) day_ = selected_.isValid() ? days.day(selected_) : IntakeDays::Day{};
    } catch (...) {
        const QString why = describeException(std::current_exception());
        log::line(QStringLiteral("[History] Load failed: %1").arg(why));
        emit failed(QStringLiteral("无法读取历史记录：%1").arg(why));
    }
    emit changed();
}

template <typename F>
bool HistoryController::change(F&& body) {
    // Returns without emitting failed(), as there is no day to edit.
    if (!selected_.isValid()) return false;
    try {
        body(IntakeDays(*prefs_, *clock_));
        // The home tab, the calendar and the streak follow; its change signal reloads this page.
        user_->reloadFromStore();
    } catch (...) {
        const QString why = describeException(std::current_exception());
        log::line(QStringLiteral("[History] Change failed: %1").arg(why));
        emit failed(why);
        // Shows again what the store holds, in place of the edit that did not go through.
        reload();
        return false;
    }
    reload();
    return true;
}

namespace {

// The drink the page's form describes, or nothing once the page has been told why not.
std::optional<DrinkLog> drinkFrom(HistoryController& page, int ml, const QString& time, const QString& description,
                                  const QString& icon) {
    // Amount first, then time, so bad input yields a single message. The caller stops on an empty
    // result before anything is stored.
    if (const auto why = drinkcontract::amountError(ml, drinkcontract::kMinTypedMl)) {
        emit page.failed(*why);
        return std::nullopt;
    }
    if (!QTime::fromString(time, QStringLiteral("HH:mm")).isValid()) {
        emit page.failed(QStringLiteral("时间应为 HH:mm"));
        return std::nullopt;
    }
    // The time is kept as typed. A description of spaces alone becomes "喝水", while the icon gets
    // its default only when truly empty.
    return DrinkLog{time, icon.isEmpty() ? QStringLiteral("💧") : icon,
                    description.trimmed().isEmpty() ? QStringLiteral("喝水") : description.trimmed(), ml};
}

}  // namespace

bool HistoryController::addDrink(int ml, const QString& time, const QString& description,
                                 const QString& icon) {
    const auto drink = drinkFrom(*this, ml, time, description, icon);
    if (!drink) return false;
    const QDate date = selected_;
    // Read from the provider at the moment of the edit, not from the cached goalMl_.
    const int goal = user_->dailyGoalMl();
    return change([&](IntakeDays days) {
        // Recorded with its entry in the outbox, which then goes like any other drink's.
        days.addDrink(date, *drink, goal);
        // Runs after the store call, so a drink whose storing threw does not start a send.
        drinkSync_->startSending(*tasks_);
    });
}

bool HistoryController::replaceDrink(int index, int ml, const QString& time, const QString& description,
                                     const QString& icon) {
    const auto drink = drinkFrom(*this, ml, time, description, icon);
    if (!drink) return false;
    const QDate date = selected_;
    const int goal = user_->dailyGoalMl();
    // Unlike addDrink(), this starts no sending.
    return change([&](IntakeDays days) { days.replaceDrink(date, index, *drink, goal); });
}

bool HistoryController::removeDrink(int index) {
    const QDate date = selected_;
    const int goal = user_->dailyGoalMl();
    // There is no form input to check, so removal goes straight to change().
    return change([&](IntakeDays days) { days.removeDrink(date, index, goal); });
}

}  // namespace tidelo
