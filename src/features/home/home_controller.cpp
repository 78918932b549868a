/*
 * Presents the UserProvider's state as the home tab's texts, figures and calendar cells, and
 * starts the actions taken there. It caches none of that state: getters compute their value from
 * the provider on each read, and the provider's changed signal is passed on so bindings read
 * again. Drink and preset actions are handed to the provider's task runner and return before the
 * work is done, so their outcome reaches the screen through that signal.
 */
#include "features/home/home_controller.h"

#include "features/home/home_texts.h"
#include "features/home/month_calendar.h"
#include "features/home/preset_input.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "utils/background_tasks.h"

namespace tidelo {

HomeController::HomeController(UserProvider& user, QObject* parent) : QObject(parent), user_(user) {
    // One signal serves all the properties, so any provider change has them read again. user_ is a
    // reference, so the provider must outlive this object.
    connect(&user_, &UserProvider::changed, this, &HomeController::changed);
}

QString HomeController::greeting() const {
    return home::greetingLine(user_.clock().now().time().hour(), user_.nickname());
}

QString HomeController::dateText() const {
    return home::dateText(user_.clock().today());
}

int HomeController::percent() const {
    return home::percentOf(user_.progress());
}

QVariantList HomeController::calendarCells() const {
    QVariantList out;
    // Read once, so the grid and the spoken names agree on the month even around midnight.
    const QDate today = user_.clock().today();
    const auto calendar = home::MonthCalendar::build(today, user_.monthlyHits(), user_.dailyGoalMl());
    out.reserve(calendar.cells.size());
    for (const auto& cell : calendar.cells)
        out.append(QVariantMap{{QStringLiteral("day"), cell.day},
                               {QStringLiteral("look"), home::MonthCalendar::lookName(cell.look)},
                               {QStringLiteral("name"), home::MonthCalendar::spokenName(today, cell)}});
    return out;
}

int HomeController::calendarRows() const {
    // Passes no hits and a goal of 0, since only the row count is used and it is taken to depend
    // on today's month alone.
    return home::MonthCalendar::build(user_.clock().today(), {}, 0).rows;
}

int HomeController::monthHitDays() const {
    return home::MonthCalendar::build(user_.clock().today(), user_.monthlyHits(), user_.dailyGoalMl())
        .hitDays;
}

QString HomeController::weatherState() const {
    // A goal without weather means the load has ended, giving "none"; weather alone is enough for
    // "weather". Only when both are absent is it still "loading".
    if (!user_.weather() && !user_.dynamicGoal()) return QStringLiteral("loading");
    return user_.weather() ? QStringLiteral("weather") : QStringLiteral("none");
}

QString HomeController::weatherIcon() const {
    return user_.weather() ? home::weatherIcon(user_.weather()->weatherCode) : QString();
}

QString HomeController::weatherSummary() const {
    if (!user_.weather()) return {};
    const auto& w = *user_.weather();
    return QStringLiteral("%1°C %2").arg(home::roundHalfAway(w.temperature)).arg(w.weatherDescription());
}

QString HomeController::weatherDetail() const {
    if (!user_.weather()) return {};
    const auto& w = *user_.weather();
    return QStringLiteral("体感 %1°C · 湿度 %2% · UV %3")
        .arg(home::roundHalfAway(w.apparentTemp))
        .arg(home::roundHalfAway(w.humidity))
        .arg(home::roundHalfAway(w.uvIndexMax));
}

bool HomeController::showSuggestion() const {
    // With a daily goal of 2000, a suggestion of 2300 or 1800 is shown and one of 2000 is hidden.
    return user_.dynamicGoal() && *user_.dynamicGoal() != user_.dailyGoalMl();
}

QString HomeController::suggestionText() const {
    if (!user_.dynamicGoal()) return {};
    return QStringLiteral("AI 建议今日 %1ml").arg(*user_.dynamicGoal());
}

bool HomeController::suggestionAbove() const {
    // False also when there is no suggestion, so it means "below" only while showSuggestion() is
    // true.
    return user_.dynamicGoal() && *user_.dynamicGoal() > user_.dailyGoalMl();
}

QString HomeController::explanation() const {
    if (!user_.goalPrediction()) return {};
    return user_.goalPrediction()->explanation;
}

void HomeController::addDrink(int ml, const QString& description, const QString& icon) {
    user_.tasks().start(user_.addDrink(ml, description, icon), QStringLiteral("HomeScreen: addDrink"));
}

bool HomeController::savePreset(int index, const QString& icon, const QString& name, const QString& capacity) {
    const auto preset = home::parsePresetInput(icon, name, capacity);
    // Checked before any task starts, so false means nothing was begun. True means the input was
    // accepted, not that the preset is already stored.
    if (!preset) return false;
    if (index >= 0)
        user_.tasks().start(user_.updateDrinkPreset(index, *preset), QStringLiteral("HomeScreen: preset update"));
    else
        user_.tasks().start(user_.addDrinkPreset(*preset), QStringLiteral("HomeScreen: preset add"));
    return true;
}

bool HomeController::removePreset(int index) {
    // Keeps at least one preset, judged by the list as it stands at the call.
    if (user_.drinkPresets().size() <= 1) return false;
    user_.tasks().start(user_.removeDrinkPreset(index), QStringLiteral("HomeScreen: preset removal"));
    return true;
}

void HomeController::resetPresets() {
    user_.tasks().start(user_.resetDrinkPresets(), QStringLiteral("HomeScreen: preset reset"));
}

void HomeController::adoptDynamicGoal() {
    user_.adoptDynamicGoal();
}

int HomeController::logoTap() {
    // taps_ keeps the series between calls, so the taps must reach the same controller. Its times
    // come from the provider's clock, like the dates and greeting above.
    return taps_.tap(user_.clock().nowMs());
}

double HomeController::calendarCellSide(double availableWidth) const {
    return home::MonthCalendar::cellSide(availableWidth);
}

}  // namespace tidelo
