// `tidelo plan`: today's drinking plan and its actions, through the same controller as the plan
// tab: show it (or its stored record as JSON), generate one with the AI, tick and untick slots,
// turn the remaining slots into reminders, adopt its total as the daily goal, discard it.

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "app_core.h"
#include "cli/cli.h"
#include "cli/online/online_commands.h"
#include "features/plan/models/today_plan.h"
#include "features/plan/providers/plan_provider.h"
#include "providers/user_provider.h"
#include "storage/boxes.h"

namespace tidelo {

namespace {

class NoPlan : public std::runtime_error {
public:
    NoPlan() : std::runtime_error("今天还没有饮水计划（可用 tidelo plan generate 生成）") {}
};

// Today's stored plan, read straight from the box: showing it must not start a weather load, and a
// record that cannot be read (its slot lists included) is reported rather than passed over.
std::optional<TodayPlan> storedToday(AppCore& core) {
    Box<TodayPlan> box(core.objects(), BoxNames::TodayPlans);
    std::optional<TodayPlan> plan = box.get(UserProvider::formatDate(core.clock().today()));
    if (plan) plan->checkReadable();
    return plan;
}

// A controller holding today's plan; throws NoPlan without one.
QCoro::Task<void> loadPlan(AppCore& core, PlanProvider& plans) {
    if (!storedToday(core)) throw NoPlan();
    co_await plans.loadTodayPlan();
    if (!plans.todayPlan()) throw NoPlan();
}

void printPlan(QTextStream& out, const TodayPlan& plan) {
    const QStringList& completed = plan.completedSlots();
    const QList<PlanTimeSlot>& slotList = plan.timeSlots();
    int done = 0;
    for (const auto& slot : slotList) done += completed.contains(slot.time) ? 1 : 0;

    out << "今日饮水计划（" << plan.date << "）\n";
    QString context = QStringLiteral("活动：") + plan.activityType;
    if (plan.cityName || plan.temperature) {
        context += QStringLiteral("，天气：") + plan.cityName.value_or(QString());
        if (plan.temperature) context += QStringLiteral(" %1℃").arg(std::llround(*plan.temperature));
    }
    out << context.trimmed() << "\n";
    out << "总量：" << plan.totalMl << "ml，已完成 " << done << "/" << slotList.size() << " 个时段\n";
    if (!plan.summary.isEmpty()) out << plan.summary << "\n";
    out << "\n";
    for (const auto& slot : slotList) {
        out << (completed.contains(slot.time) ? "  [✓] " : "  [ ] ") << slot.time << "  " << slot.ml << "ml  "
            << slot.note << "\n";
    }
}

QCoro::Task<int> show(CliContext& ctx, bool json) {
    const std::optional<TodayPlan> plan = storedToday(ctx.core);
    if (!plan) throw NoPlan();
    if (json) {
        ctx.out << QString::fromStdString(plan->toJson().dump()) << "\n";
    } else {
        printPlan(ctx.out, *plan);
    }
    co_return 0;
}

// The plan stores its times as HH:mm: "9:15" is "09:15".
QString checkedTime(const QString& text) { return cliargs::parseTime(text).toString(QStringLiteral("HH:mm")); }

QCoro::Task<int> generate(CliContext& ctx, CliArgs args) {
    const std::optional<QString> activity = cliargs::takeOption(args, QStringLiteral("--activity"));
    const std::optional<QString> cityArg = cliargs::takeOption(args, QStringLiteral("--city"));
    const std::optional<QString> note = cliargs::takeOption(args, QStringLiteral("--note"));
    const std::optional<QString> wake = cliargs::takeOption(args, QStringLiteral("--wake"));
    cliargs::expectNoMore(args);
    if (activity && !PlanProvider::activityTypes().contains(*activity))
        throw UsageError(QStringLiteral("活动应为 %1 之一：%2")
                             .arg(PlanProvider::activityTypes().join(QStringLiteral("、")), *activity));
    const QString city = cityArg.value_or(QString()).trimmed();
    if (cityArg && city.isEmpty()) throw UsageError(QStringLiteral("--city 需要一个城市名"));
    // The plan tab's note field takes at most 100 characters.
    if (note && note->size() > 100) throw UsageError(QStringLiteral("备注最多 100 个字"));
    const QString wakeTime = wake ? checkedTime(*wake) : QString();

    AppCore& core = ctx.core;
    // The tab offers generation only while there is no plan; so does the command line.
    if (storedToday(core)) {
        ctx.err << "tidelo: 今天已有饮水计划；要重新生成，请先运行 tidelo plan reset\n";
        co_return 1;
    }

    PlanProvider plans(PlanProvider::servicesOf(core));
    if (activity) plans.setActivityType(*activity);
    if (note) plans.setNote(*note);
    if (wake) plans.setWakeTimeOverride(wakeTime);
    if (cityArg) {
        co_await plans.loadWeatherByCity(city);
        if (plans.status() == PlanProvider::PlanStatus::weatherError) {
            ctx.err << "tidelo: " << plans.errorMessage().value_or(QString()) << "\n";
            co_return 1;
        }
    } else {
        co_await plans.loadWeatherByGps();
        // Without weather the plan is still worth having; the prompt says the weather is unknown.
        if (plans.status() == PlanProvider::PlanStatus::weatherError)
            ctx.err << "天气不可用（" << plans.errorMessage().value_or(QString()) << "），计划将不参考天气\n";
    }

    ctx.err << "正在生成今日饮水计划…\n";
    ctx.err.flush();
    co_await plans.generatePlan();
    if (plans.status() != PlanProvider::PlanStatus::hasPlan || !plans.todayPlan()) {
        ctx.err << "tidelo: " << plans.errorMessage().value_or(QStringLiteral("生成失败")) << "\n";
        co_return 1;
    }
    printPlan(ctx.out, *plans.todayPlan());
    co_return 0;
}

QCoro::Task<int> tick(CliContext& ctx, QString time) {
    PlanProvider plans(PlanProvider::servicesOf(ctx.core));
    co_await loadPlan(ctx.core, plans);
    const TodayPlan plan = *plans.todayPlan();
    const auto& slotList = plan.timeSlots();
    const auto slot = std::find_if(slotList.begin(), slotList.end(), [&](const auto& s) { return s.time == time; });
    if (slot == slotList.end()) {
        ctx.err << "tidelo: 计划中没有 " << time << " 这个时段\n";
        co_return 1;
    }
    // The tab offers ticking only for an open slot; a repeated command must not count a drink twice.
    if (plan.completedSlots().contains(time)) {
        ctx.err << "tidelo: " << time << " 已经打过勾\n";
        co_return 1;
    }
    const PlanTimeSlot chosen = *slot;
    co_await plans.logSlotDrink(chosen);
    const UserProvider& user = ctx.core.user();
    ctx.out << QStringLiteral("已完成 %1（%2ml），今日已喝 %3ml / %4ml\n")
                   .arg(chosen.time, QString::number(chosen.ml), QString::number(user.todayMl()),
                        QString::number(user.dailyGoalMl()));
    co_return 0;
}

QCoro::Task<int> untick(CliContext& ctx, QString time) {
    PlanProvider plans(PlanProvider::servicesOf(ctx.core));
    co_await loadPlan(ctx.core, plans);
    if (!plans.todayPlan()->completedSlots().contains(time)) {
        ctx.err << "tidelo: " << time << " 没有打勾\n";
        co_return 1;
    }
    co_await plans.unlogSlot(time);
    ctx.out << QStringLiteral("已取消 %1 的勾（已记录的饮水量保留），今日已喝 %2ml\n")
                   .arg(time, QString::number(ctx.core.user().todayMl()));
    co_return 0;
}

QCoro::Task<int> reminders(CliContext& ctx) {
    PlanProvider plans(PlanProvider::servicesOf(ctx.core));
    co_await loadPlan(ctx.core, plans);
    const int count = co_await plans.scheduleSlotReminders();
    ctx.out << QStringLiteral("已为 %1 个时段设置提醒\n").arg(count);
    co_return 0;
}

QCoro::Task<int> adopt(CliContext& ctx) {
    PlanProvider plans(PlanProvider::servicesOf(ctx.core));
    co_await loadPlan(ctx.core, plans);
    co_await plans.adoptAsGoal();
    ctx.out << QStringLiteral("每日目标已设为 %1ml\n").arg(ctx.core.user().dailyGoalMl());
    co_return 0;
}

QCoro::Task<int> discard(CliContext& ctx) {
    bool had = true;
    try {
        had = storedToday(ctx.core).has_value();
    } catch (...) {
        // A damaged plan is still one to discard; this is the way out of it.
    }
    PlanProvider plans(PlanProvider::servicesOf(ctx.core));
    plans.reset();
    ctx.out << (had ? QStringLiteral("已丢弃今日饮水计划\n") : QStringLiteral("今天没有饮水计划\n"));
    co_return 0;
}

QCoro::Task<int> runPlan(CliContext& ctx) {
    CliArgs args = ctx.args;
    try {
        if (args.isEmpty()) {
            const bool json = cliargs::takeFlag(args, QStringLiteral("--json"));
            cliargs::expectNoMore(args);
            co_return co_await show(ctx, json);
        }
        const QString sub = args.takeFirst();
        if (sub == QLatin1String("generate")) co_return co_await generate(ctx, args);
        if (sub == QLatin1String("tick") || sub == QLatin1String("untick")) {
            if (args.isEmpty()) throw UsageError(QStringLiteral("缺少时段时间 HH:mm"));
            const QString time = checkedTime(args.takeFirst());
            cliargs::expectNoMore(args);
            if (sub == QLatin1String("tick")) co_return co_await tick(ctx, time);
            co_return co_await untick(ctx, time);
        }
        cliargs::expectNoMore(args);
        if (sub == QLatin1String("reminders")) co_return co_await reminders(ctx);
        if (sub == QLatin1String("adopt")) co_return co_await adopt(ctx);
        if (sub == QLatin1String("reset")) co_return co_await discard(ctx);
        throw UsageError(QStringLiteral("未知的子命令：%1").arg(sub));
    } catch (const NoPlan& e) {
        ctx.err << "tidelo: " << QString::fromUtf8(e.what()) << "\n";
    }
    co_return 1;
}

}  // namespace

QCoro::Task<int> runPlanCommand(CliContext& ctx) {
    return runPlan(ctx);
}

}  // namespace tidelo
