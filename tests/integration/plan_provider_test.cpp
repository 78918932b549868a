// The plan tab's controller: loading today's plan and the weather for a new one, the slot actions,
// and generating a plan against the fake chat-completions and weather services on loopback.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app_core.h"
#include "features/plan/providers/plan_provider.h"
#include "features/plan/utils/plan_prompt_builder.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "storage/boxes.h"
#include "support/coro.h"
#include "support/fake_chat_server.h"
#include "support/fake_position_source.h"
#include "support/fake_weather_server.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"
#include "utils/log.h"

using namespace tidelo;
using nlohmann::ordered_json;
using test::FakeChatServer;
using test::FakeWeatherServer;
using Status = PlanProvider::PlanStatus;
namespace sse = test::sse;

namespace {

// Must match the date PlanFixture gives the clock. It serves both as the plan's own date and as
// its key in the box, so tests can read back what the provider stored for today.
const QString kPlanToday = QStringLiteral("2026-03-05");

// Builds the stored text through the product's own serializer. The note is derived from the
// amount, so {"15:00", 250} gets the note 喝水250, and the reminder test expects the body
// 喝水250（250ml）.
QString slotsJson(const std::vector<std::pair<const char*, int>>& list) {
    QList<PlanTimeSlot> slotList;
    for (const auto& [time, ml] : list)
        slotList.append(PlanTimeSlot{QString::fromUtf8(time), ml, QStringLiteral("喝水%1").arg(ml)});
    return TodayPlan::slotsToJson(slotList);
}

// A temporary core whose clock stands on 5 March 2026, with a PlanProvider on top. The constructor
// loads the profile but no plan, which leaves a test free to set up a weather server, stored plans
// or signal spies before the first load.
struct PlanFixture {
    explicit PlanFixture(QTime now = QTime(14, 10), bool realPosition = false)
        : t(QDateTime(QDate(2026, 3, 5), now)) {
        // The order matters: the source is put in place before restart(), and the provider is
        // built further down from the core as it stands after the restart.
        if (realPosition) {
            t.positionSource = [] { return new test::FakePositionSource(test::FakePositionSource::Answer::Fix); };
            t.restart();
        }
        test::await(user().loadProfile());
        plans = std::make_unique<PlanProvider>(PlanProvider::servicesOf(*t.core));
    }

    UserProvider& user() { return t.core->user(); }
    // Each call gives a fresh Box over the same object store, so a plan put through one is found
    // through the next, and by the provider as well.
    Box<TodayPlan> box() { return Box<TodayPlan>(t.core->objects(), BoxNames::TodayPlans); }

    // Stores a plan for today and loads it as the tab does at start.
    void storePlan(const QString& slotText, int totalMl = 2400) {
        TodayPlan plan;
        plan.date = kPlanToday;
        plan.summary = QStringLiteral("多喝水");
        plan.totalMl = totalMl;
        plan.slotsJson = slotText;
        plan.activityType = QStringLiteral("久坐");
        plan.generatedAt = QStringLiteral("2026-03-05T08:00:00.000");
        box().put(kPlanToday, plan);
        test::await(plans->loadTodayPlan());
        // ASSERT_EQ needs a function returning void, and a failure leaves this helper alone: the
        // calling test carries on with its next line.
        ASSERT_EQ(plans->status(), Status::hasPlan);
    }

    // Slot reminders take the id 1000 plus the slot's position in the plan. The range kept here is
    // 1000 to 7999, so 999 and 8000 fall outside. The result is a copy ordered by id, which lets
    // tests read the lowest and highest id from begin() and rbegin().
    std::map<int, NotificationRequest> planReminders() const {
        std::map<int, NotificationRequest> out;
        for (const auto& [id, request] : t.notifications->scheduled())
            if (id >= 1000 && id < 8000) out.emplace(id, request);
        return out;
    }

    // Declared before the provider on purpose: members are destroyed in reverse order, so the
    // provider goes first, while the core whose services it holds still exists.
    test::TempCore t;
    std::unique_ptr<PlanProvider> plans;
};

}  // namespace

// ---- loading ------------------------------------------------------------------------------------

TEST(PlanLoad, StoredPlanForTodayIsShownWithoutAskingForWeather) {
    PlanFixture f;
    FakeWeatherServer weather;
    weather.useFor(f.t.core->prefs());
    // An earlier day's plan stays in the box and is never shown.
    TodayPlan old;
    old.date = QStringLiteral("2026-03-04");
    f.box().put(old.date, old);
    // Attached before storePlan(), so both signals of the load are counted. The direct put into
    // the box adds none.
    QSignalSpy changed(f.plans.get(), &PlanProvider::changed);

    f.storePlan(slotsJson({{"08:30", 200}}));
    EXPECT_EQ(f.plans->todayPlan()->date, kPlanToday);
    EXPECT_FALSE(f.plans->inputExpanded());
    EXPECT_FALSE(f.plans->weather().has_value());
    // The weather is there to fill in the form for a new plan. With a plan at hand not one request
    // may reach the service, not even a lookup of the place.
    EXPECT_TRUE(weather.requests().isEmpty());
    EXPECT_EQ(changed.count(), 2);  // loadingPlan, hasPlan
}

// Each block has its own fixture and weather server, so neither the city name nor the request
// count of the first can leak into the second.
TEST(PlanLoad, WithoutAPlanTheWeatherComesFromThePosition) {
    {
        // No position: the default place, named 北京.
        PlanFixture f;
        FakeWeatherServer weather;
        weather.useFor(f.t.core->prefs());
        test::await(f.plans->loadTodayPlan());
        EXPECT_EQ(f.plans->status(), Status::inputReady);
        EXPECT_EQ(f.plans->cityName(), QStringLiteral("北京"));
        ASSERT_TRUE(f.plans->weather().has_value());
        EXPECT_EQ(f.plans->weather()->temperature, 31.6);
        EXPECT_TRUE(f.plans->inputExpanded());
        // The default place already has a name, so no reverse lookup is made for it.
        EXPECT_EQ(weather.count(QStringLiteral("/reverse")), 0);
    }
    {
        // A real position without a place name from the service: 当前位置.
        PlanFixture f(QTime(14, 10), true);
        FakeWeatherServer weather;
        weather.useFor(f.t.core->prefs());
        test::await(f.plans->loadWeatherByGps());
        EXPECT_EQ(f.plans->status(), Status::inputReady);
        EXPECT_EQ(f.plans->cityName(), QStringLiteral("当前位置"));
        // With one, its name.
        weather.setAddress(ordered_json{{"city", "上海市"}});
        // The same provider loads again, so the name from the service has to replace the 当前位置 left
        // by the load before.
        test::await(f.plans->loadWeatherByGps());
        EXPECT_EQ(f.plans->cityName(), QStringLiteral("上海市"));
    }
}

TEST(PlanLoad, WeatherErrorsKeepTheEarlierWeatherAndSayWhatToDo) {
    PlanFixture f;
    FakeWeatherServer weather;
    weather.useFor(f.t.core->prefs());
    weather.addCity(QStringLiteral("杭州"), 30.27, 120.15);
    test::await(f.plans->loadWeatherByCity(QStringLiteral("杭州")));
    ASSERT_EQ(f.plans->status(), Status::inputReady);
    EXPECT_EQ(f.plans->cityName(), QStringLiteral("杭州"));
    // A copy, not a reference: the later comparisons need the value from before the failures,
    // whatever the provider does to its own.
    const WeatherData before = *f.plans->weather();

    log::Capture log;
    test::await(f.plans->loadWeatherByCity(QStringLiteral("不存在市")));
    EXPECT_EQ(f.plans->status(), Status::weatherError);
    EXPECT_EQ(f.plans->errorMessage(), QStringLiteral("找不到城市\"不存在市\"，请重新输入"));
    // The failed search must not leave its own text as the city name, or the kept weather would be
    // shown under the wrong place.
    EXPECT_EQ(f.plans->cityName(), QStringLiteral("杭州"));
    EXPECT_EQ(f.plans->weather(), before);
    EXPECT_TRUE(log.contains(QStringLiteral("Error loading weather: ")));

    // The forecast failing for the position (Beijing; no snapshot of that place to fall back on):
    // the service is at fault, not the position, and a city search then fails the same way.
    weather.setRaw(QStringLiteral("/v1/forecast"), FakeWeatherServer::Raw{500, "oops"});
    test::await(f.plans->loadWeatherByGps());
    EXPECT_EQ(f.plans->status(), Status::weatherError);
    EXPECT_EQ(f.plans->errorMessage(), QStringLiteral("无法连接天气服务，请检查网络后重试"));
    // 杭州 is still known to the server and just the forecast is broken. The message is therefore
    // the one about the connection, not the one about a city that can't be found.
    test::await(f.plans->loadWeatherByCity(QStringLiteral("杭州")));
    EXPECT_EQ(f.plans->errorMessage(), QStringLiteral("无法连接天气服务，请检查网络后重试"));
    EXPECT_EQ(f.plans->cityName(), QStringLiteral("杭州"));
    EXPECT_EQ(f.plans->weather(), before);
}

// ---- slot actions -------------------------------------------------------------------------------

TEST(PlanSlots, TickingRecordsTheDrinkAndUntickingKeepsIt) {
    // At 9:00 the 08:30 slot has already passed, and ticking it must work all the same.
    PlanFixture f(QTime(9, 0));
    f.storePlan(QStringLiteral(R"([{"time":"08:30","ml":200,"note":"起床先喝一杯"},{"time":"10:00","ml":250,"note":"上午"}])"));
    const int before = f.user().todayMl();
    // Copied out of the plan because it is used again after reset(), when the provider no longer
    // holds a plan to take it from.
    const PlanTimeSlot slot = f.plans->todayPlan()->timeSlots()[0];

    test::await(f.plans->logSlotDrink(slot));
    EXPECT_EQ(f.user().todayMl(), before + 200);
    const DrinkLog last = f.user().logs().last();
    EXPECT_EQ(last.ml, 200);
    EXPECT_EQ(last.description, QStringLiteral("起床先喝一杯"));
    EXPECT_EQ(last.icon, QStringLiteral("💧"));
    // Checked in memory and then in the box: a tick that changed the screen alone would be gone
    // after the next load.
    EXPECT_EQ(f.plans->todayPlan()->completedSlotsJson, QStringLiteral(R"(["08:30"])"));
    EXPECT_EQ(f.box().get(kPlanToday)->completedSlotsJson, QStringLiteral(R"(["08:30"])"));

    // Ticked again: the drink counts once more, the mark stays single.
    test::await(f.plans->logSlotDrink(slot));
    EXPECT_EQ(f.user().todayMl(), before + 400);
    EXPECT_EQ(f.plans->todayPlan()->completedSlots(), QStringList{QStringLiteral("08:30")});

    test::await(f.plans->unlogSlot(QStringLiteral("08:30")));
    // Still both drinks of 200 ml. Unticking takes away the mark and leaves the drink log alone.
    EXPECT_EQ(f.user().todayMl(), before + 400);
    EXPECT_TRUE(f.plans->todayPlan()->completedSlots().isEmpty());
    EXPECT_EQ(f.box().get(kPlanToday)->completedSlotsJson, QStringLiteral("[]"));
    // Taking the mark off must not cost the stored plan its other fields.
    EXPECT_EQ(f.box().get(kPlanToday)->summary, QStringLiteral("多喝水"));

    // Without a plan both do nothing.
    f.plans->reset();
    test::await(f.plans->logSlotDrink(slot));
    test::await(f.plans->unlogSlot(QStringLiteral("08:30")));
    EXPECT_EQ(f.user().todayMl(), before + 400);
    // reset() has deleted the stored plan, and neither call may bring it back by writing a plan
    // with a changed mark.
    EXPECT_FALSE(f.box().get(kPlanToday).has_value());
}

// Another process (the command line, a second window) ticks a slot or stores a new plan: the tab
// takes it over when told the store changed, and reads nothing into the screen when it did not.
TEST(PlanSlots, AnotherProcessesTickOrPlanIsTakenOverOnReload) {
    PlanFixture f(QTime(9, 0));
    f.storePlan(QStringLiteral(R"([{"time":"08:30","ml":200,"note":"起床"},{"time":"10:00","ml":250,"note":"上午"}])"));
    QSignalSpy changed(f.plans.get(), &PlanProvider::changed);
    // The stored plan equals the one shown, so the reload reports false and emits nothing. That
    // spares the screen a redraw for changes that don't concern it.
    EXPECT_FALSE(f.plans->reloadFromStore());
    EXPECT_EQ(changed.count(), 0);

    // A second provider on the same core stands in for the other process: it shares the box but
    // holds its own plan in memory, so its tick stays unknown to the first until that one reloads.
    PlanProvider elsewhere(PlanProvider::servicesOf(*f.t.core));
    test::await(elsewhere.loadTodayPlan());
    test::await(elsewhere.logSlotDrink(elsewhere.todayPlan()->timeSlots()[1]));
    EXPECT_TRUE(f.plans->reloadFromStore());
    EXPECT_EQ(f.plans->todayPlan()->completedSlots(), QStringList{QStringLiteral("10:00")});
    EXPECT_EQ(f.plans->status(), Status::hasPlan);
    EXPECT_GE(changed.count(), 1);

    // A plan stored while this tab had none is shown.
    f.plans->reset();
    ASSERT_FALSE(f.plans->todayPlan().has_value());
    // The reset above also removed the stored plan. The second provider still has its copy in
    // memory, which is the base for the new one.
    TodayPlan plan = *elsewhere.todayPlan();
    plan.summary = QStringLiteral("新的安排");
    f.box().put(kPlanToday, plan);
    EXPECT_TRUE(f.plans->reloadFromStore());
    EXPECT_EQ(f.plans->todayPlan()->summary, QStringLiteral("新的安排"));
}

// Ids follow the position in the whole plan, not among the slots that get scheduled. At 14:10 the
// slots 0 (07:30) and 1 (12:00) are past and skipped, so 15:00 gets 1002 and 21:00 gets 1003.
TEST(PlanSlots, RemindersForTheSlotsStillAhead) {
    PlanFixture f(QTime(14, 10));
    test::await(f.t.core->notifications().init());
    f.storePlan(slotsJson({{"07:30", 200}, {"12:00", 300}, {"15:00", 250}, {"21:00", 150}}));

    EXPECT_EQ(test::await(f.plans->scheduleSlotReminders()), 2);
    const auto reminders = f.planReminders();
    ASSERT_EQ(reminders.size(), 2u);
    const NotificationRequest& at15 = reminders.at(1002);
    // The slot holds just a time of day. The date comes from the clock's today, and the zone is
    // compared too, so the reminder is a fixed moment.
    EXPECT_EQ(at15.when, QDateTime(QDate(2026, 3, 5), QTime(15, 0), QTimeZone("Asia/Shanghai")));
    EXPECT_EQ(at15.title, NotificationService::kCustomTitle);
    EXPECT_EQ(at15.body, QStringLiteral("喝水250（250ml）"));
    // A slot belongs to one day's plan, so its reminder must not come back tomorrow.
    EXPECT_EQ(at15.repeat, NotificationRepeat::None);
    EXPECT_EQ(reminders.at(1003).when.time(), QTime(21, 0));

    // Without a plan there is nothing to schedule.
    f.plans->reset();
    EXPECT_EQ(test::await(f.plans->scheduleSlotReminders()), 0);
}

// Guards against filling in the body with chained QString::arg() calls, where the second call also
// sees the markers inside the note. With a template like "%1（%2ml）", the note 湿度70%1杯 would
// swallow the 250 and become 湿度70250杯, and the （%2ml） would stay unfilled.
TEST(PlanSlots, ReminderBodiesKeepTheModelsNoteAsWritten) {
    PlanFixture f(QTime(14, 10));
    test::await(f.t.core->notifications().init());
    // Notes come from the model; a "%1" or "%2" in them is text, not a placeholder.
    f.storePlan(
        TodayPlan::slotsToJson({PlanTimeSlot{QStringLiteral("15:00"), 250, QStringLiteral("湿度70%1杯")},
                                PlanTimeSlot{QStringLiteral("16:00"), 200, QStringLiteral("%2 与 100%")}}));
    EXPECT_EQ(test::await(f.plans->scheduleSlotReminders()), 2);
    const auto reminders = f.planReminders();
    ASSERT_EQ(reminders.size(), 2u);
    EXPECT_EQ(reminders.at(1000).body, QStringLiteral("湿度70%1杯（250ml）"));
    // The other form of the same trap: a late replacement of %2 would turn the start of this note
    // into 200 as well.
    EXPECT_EQ(reminders.at(1001).body, QStringLiteral("%2 与 100%（200ml）"));
}

// A time needs exactly two numeric parts, but their size isn't checked: they are added to midnight
// as hours and minutes. The positions are 0 abc, 1 8点:30, 2 15:00, 3 25:10, 4 16:00:00 and 5
// 14:75, and a skipped slot still uses up its id, hence 1002, 1003 and 1005.
TEST(PlanSlots, UnreadableSlotTimesAreSkippedAndOutOfRangeOnesRollOver) {
    PlanFixture f(QTime(14, 10));
    test::await(f.t.core->notifications().init());
    f.storePlan(slotsJson({{"abc", 100}, {"8点:30", 100}, {"15:00", 100}, {"25:10", 100}, {"16:00:00", 100},
                           {"14:75", 100}}));
    log::Capture log;
    EXPECT_EQ(test::await(f.plans->scheduleSlotReminders()), 3);
    const auto reminders = f.planReminders();
    ASSERT_EQ(reminders.size(), 3u);
    EXPECT_EQ(reminders.at(1002).when.time(), QTime(15, 0));
    // 25 hours and 10 minutes after midnight on the 5th is 01:10 on the 6th.
    EXPECT_EQ(reminders.at(1003).when, QDateTime(QDate(2026, 3, 6), QTime(1, 10), QTimeZone("Asia/Shanghai")));
    // 14:75 is 14 hours plus 75 minutes, so 15:15, which is still ahead of 14:10.
    EXPECT_EQ(reminders.at(1005).when.time(), QTime(15, 15));
    EXPECT_TRUE(log.contains(QStringLiteral("Error parsing slot time \"abc\": ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error parsing slot time \"8点:30\": ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error parsing slot time \"16:00:00\": ")));
}

TEST(PlanSlots, ANewRunReplacesEveryEarlierSlotReminderOfALongPlanAndNothingElse) {
    // Early enough that all 25 slots of the long plan are still ahead and get scheduled.
    PlanFixture f(QTime(6, 0));
    NotificationService& notifications = f.t.core->notifications();
    test::await(notifications.init());
    // Someone else's reminders on both sides of the plan ids.
    test::await(notifications.scheduleCustomReminder(999, QStringLiteral("none"),
                                                     f.t.clock->now().addSecs(3600), QStringLiteral("周期")));
    test::await(notifications.scheduleCustomReminder(8000, QStringLiteral("none"),
                                                     f.t.clock->now().addSecs(3600), QStringLiteral("关怀")));
    test::await(notifications.scheduleCustomReminder(100123, QStringLiteral("daily"),
                                                     f.t.clock->now().addSecs(3600), QStringLiteral("自定义")));

    std::vector<std::pair<const char*, int>> many;
    static const char* times[] = {"07:00", "07:30", "08:00", "08:30", "09:00", "09:30", "10:00", "10:30", "11:00",
                                  "11:30", "12:00", "12:30", "13:00", "13:30", "14:00", "14:30", "15:00", "15:30",
                                  "16:00", "16:30", "17:00", "17:30", "18:00", "18:30", "19:00"};
    for (const char* time : times) many.emplace_back(time, 100);
    f.storePlan(slotsJson(many));
    EXPECT_EQ(test::await(f.plans->scheduleSlotReminders()), 25);
    EXPECT_EQ(f.planReminders().size(), 25u);
    // Position 24, the last of 25 slots, gives 1000 + 24.
    EXPECT_EQ(f.planReminders().rbegin()->first, 1024);

    // Discard and store a short plan: the new run leaves only its own three.
    f.plans->reset();
    // Discarding the plan leaves its 25 reminders scheduled. The next run therefore has to clear
    // more than the ids it is about to use: if it replaced only 1000 to 1002, the 22 from 1003 to
    // 1024 would still go off for a plan that is gone.
    f.storePlan(slotsJson({{"09:00", 300}, {"13:00", 300}, {"18:00", 300}}));
    EXPECT_EQ(test::await(f.plans->scheduleSlotReminders()), 3);
    const auto reminders = f.planReminders();
    ASSERT_EQ(reminders.size(), 3u);
    EXPECT_EQ(reminders.begin()->first, 1000);
    EXPECT_EQ(reminders.rbegin()->first, 1002);
    EXPECT_EQ(reminders.at(1002).when.time(), QTime(18, 0));
    // Read without the id filter, since planReminders() would hide the very entries that have to
    // survive.
    const auto& all = f.t.notifications->scheduled();
    EXPECT_TRUE(all.contains(999));
    EXPECT_TRUE(all.contains(8000));
    EXPECT_TRUE(all.contains(100123));
}

// Cancelling the earlier reminders comes first, and its failure doesn't end the run: both slots
// are still tried and logged one by one. The return value counts reminders that were really
// scheduled, so it is 0 here.
TEST(PlanSlots, ReminderFailuresAreLoggedAndCountNothing) {
    PlanFixture f(QTime(14, 10));
    test::await(f.t.core->notifications().init());
    f.storePlan(slotsJson({{"15:00", 250}, {"21:00", 150}}));
    // Switched on after init() and the plan load, so that the failures hit the scheduling run and
    // not the set-up.
    f.t.notifications->setFailing(true);
    log::Capture log;
    EXPECT_EQ(test::await(f.plans->scheduleSlotReminders()), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Error cancelling plan reminders: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error scheduling reminder for slot 15:00: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("Error scheduling reminder for slot 21:00: ")));
}

TEST(PlanSlots, AdoptingTheTotalMakesItTheStoredDailyGoal) {
    PlanFixture f;
    QSignalSpy userChanged(&f.user(), &UserProvider::changed);
    test::await(f.plans->adoptAsGoal());  // no plan: nothing
    EXPECT_EQ(f.user().dailyGoalMl(), 2300);
    EXPECT_EQ(userChanged.count(), 0);

    f.storePlan(slotsJson({{"15:00", 2600}}), 2600);
    // Created after storePlan(), whose load emits signals of its own. The one signal counted below
    // comes from adopting the goal.
    QSignalSpy planChanged(f.plans.get(), &PlanProvider::changed);
    test::await(f.plans->adoptAsGoal());
    EXPECT_EQ(f.user().dailyGoalMl(), 2600);
    EXPECT_EQ(planChanged.count(), 1);
    // Reads the preferences directly, because the value in UserProvider alone wouldn't show that
    // the new goal outlives a restart.
    const auto stored = f.t.core->prefs().getString(QStringLiteral("user_profile"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(UserProfile::fromMap(ordered_json::parse(stored->toStdString())).dailyGoalMl, 2600);
}

TEST(PlanSlots, ResetDiscardsTodaysPlanAndKeepsTheInputsAndReminders) {
    PlanFixture f;
    test::await(f.t.core->notifications().init());
    FakeWeatherServer weather;
    weather.useFor(f.t.core->prefs());
    // Loaded before the plan is stored. Loading a stored plan asks for no weather, so what is
    // found after the reset can only be this earlier result.
    test::await(f.plans->loadWeatherByGps());
    f.plans->setActivityType(QStringLiteral("步行"));
    f.plans->setNote(QStringLiteral("下午爬山"));
    f.storePlan(slotsJson({{"15:00", 250}}));
    ASSERT_EQ(test::await(f.plans->scheduleSlotReminders()), 1);

    f.plans->reset();
    EXPECT_FALSE(f.box().get(kPlanToday).has_value());
    // Back to the filled-in form at once, without a new weather load.
    EXPECT_EQ(f.plans->status(), Status::inputReady);
    EXPECT_TRUE(f.plans->inputExpanded());
    EXPECT_FALSE(f.plans->todayPlan().has_value());
    EXPECT_TRUE(f.plans->weather().has_value());
    EXPECT_EQ(f.plans->cityName(), QStringLiteral("北京"));
    EXPECT_EQ(f.plans->activityType(), QStringLiteral("步行"));
    EXPECT_EQ(f.plans->note(), QStringLiteral("下午爬山"));
    // The reminder outlives its plan. It is the next scheduling run that clears old slot
    // reminders, not reset().
    EXPECT_EQ(f.planReminders().size(), 1u);
}

// ---- generation ---------------------------------------------------------------------------------

namespace {

const QString kPlanKey = QStringLiteral("sk-plan0123456789abcdef0123456789");

// A PlanFixture at 9:05 whose AI requests go to its own chat server. The address and the key are
// written after the base has built the core and the provider, so they have to take effect without
// a restart.
struct GenerationFixture : PlanFixture {
    GenerationFixture() : PlanFixture(QTime(9, 5)) {
        t.core->prefs().setString(QStringLiteral("ai_base_url"), chat.baseUrl());
        test::await(t.secure->write(QStringLiteral("deepseek_api_key"), kPlanKey));
    }
    FakeChatServer chat;
};

// Talk before and after the fenced JSON, as a chat model tends to answer. The parser has to cut
// the object out of the text instead of decoding the whole answer.
const char* kFencedPlanAnswer =
    "好的，根据你的情况：\n```json\n"
    R"({"summary":"今天步行为主，少量多次补水。","totalMl":2400,"slots":[)"
    R"({"time":"08:30","ml":200,"note":"起床先喝一杯"},{"time":"10:00","ml":250,"note":"步行前补水"}]})"
    "\n```\n记得按时喝水哦。";

// The answer cut into pieces of about `size` characters, each its own streamed chunk.
std::vector<QByteArray> streamed(const QString& answer, int size) {
    // An answer of 100 characters with size 40 gives texts of 40, 40 and 20, then the finish event
    // and the end marker: five entries in all. The cuts pay no heed to the JSON, so a key or a
    // fence may be split between two pieces.
    std::vector<QByteArray> pieces;
    for (qsizetype i = 0; i < answer.size(); i += size) pieces.push_back(sse::text(answer.mid(i, size)));
    pieces.push_back(sse::finish(QStringLiteral("stop")));
    pieces.push_back(sse::done());
    return pieces;
}

}  // namespace

TEST(PlanGeneration, AFencedAnswerIsStreamedParsedAndStored) {
    GenerationFixture f;
    f.plans->setActivityType(QStringLiteral("步行"));
    // Replaces the wake time for the plan alone. The prompt below shows 06:30 next to the bedtime
    // of 23:00, which isn't overridden.
    f.plans->setWakeTimeOverride(QStringLiteral("06:30"));
    const QString answer = QString::fromUtf8(kFencedPlanAnswer);
    f.chat.enqueue(FakeChatServer::Reply::stream(streamed(answer, 40), std::chrono::milliseconds(5)));
    QSignalSpy changed(f.plans.get(), &PlanProvider::changed);
    std::vector<Status> seen;
    // Records the status as a listener sees it at the moment of each signal, which the spy's count
    // can't show.
    QObject::connect(f.plans.get(), &PlanProvider::changed, [&] { seen.push_back(f.plans->status()); });

    test::await(f.plans->generatePlan());

    ASSERT_EQ(f.plans->status(), Status::hasPlan) << f.plans->errorMessage().value_or(QString()).toStdString();
    // The text on screen stays the raw answer, with the talk and the fence, although only the JSON
    // goes into the plan.
    EXPECT_EQ(f.plans->streamingText(), answer);
    EXPECT_FALSE(f.plans->inputExpanded());
    EXPECT_FALSE(f.plans->errorMessage().has_value());
    // generating, one per piece, hasPlan
    const int pieces = int((answer.size() + 39) / 40);
    // The count of pieces is rounded up: 100 characters would give (100 + 39) / 40 = 3. The finish
    // event and the end marker carry no text and must not add a signal.
    EXPECT_EQ(changed.count(), 1 + pieces + 1);
    EXPECT_EQ(seen.front(), Status::generating);

    const auto stored = f.box().get(kPlanToday);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(*stored, *f.plans->todayPlan());
    EXPECT_EQ(stored->summary, QStringLiteral("今天步行为主，少量多次补水。"));
    EXPECT_EQ(stored->totalMl, 2400);
    EXPECT_EQ(stored->slotsJson,
              QStringLiteral(R"([{"time":"08:30","ml":200,"note":"起床先喝一杯"},{"time":"10:00","ml":250,"note":"步行前补水"}])"));
    EXPECT_EQ(stored->activityType, QStringLiteral("步行"));
    // No weather was loaded, so the plan is generated without it and both weather fields stay
    // unset instead of getting a zero or an empty name.
    EXPECT_FALSE(stored->temperature.has_value());
    EXPECT_FALSE(stored->cityName.has_value());
    EXPECT_EQ(stored->generatedAt, QStringLiteral("2026-03-05T09:05:00.000"));
    EXPECT_EQ(stored->completedSlotsJson, QStringLiteral("[]"));

    // One request: the fixed system text, then the prompt for this user and these inputs; no tools.
    ASSERT_EQ(f.chat.requests().size(), 1u);
    const ordered_json body = f.chat.requests()[0].json();
    EXPECT_FALSE(body.contains("tools"));
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    EXPECT_EQ(QString::fromStdString(body["messages"][0]["content"]), PlanPromptBuilder::systemText());
    EXPECT_EQ(body["messages"][1]["role"], "user");
    const QString prompt = QString::fromStdString(body["messages"][1]["content"]);
    EXPECT_TRUE(prompt.contains(QStringLiteral("- 今日主要活动：步行\n- 起床时间：06:30，睡觉时间：23:00\n")));
    // The hour has no leading zero here, unlike the wake and sleep times.
    EXPECT_TRUE(prompt.contains(QStringLiteral("当前时间：9:05\n")));
}

TEST(PlanGeneration, WeatherAndPlaceGoIntoThePromptAndThePlan) {
    GenerationFixture f;
    FakeWeatherServer weather;
    weather.useFor(f.t.core->prefs());
    weather.addCity(QStringLiteral("上海"), 31.23, 121.47);
    test::await(f.plans->loadWeatherByCity(QStringLiteral("上海")));
    ASSERT_EQ(f.plans->status(), Status::inputReady);
    // The piece size exceeds the answer's length, so the whole text arrives in one piece. An empty
    // slot list is a valid plan.
    f.chat.enqueue(FakeChatServer::Reply::stream(
        streamed(QStringLiteral(R"({"summary":"炎热","totalMl":3000,"slots":[]})"), 1000)));

    test::await(f.plans->generatePlan());
    ASSERT_EQ(f.plans->status(), Status::hasPlan);
    EXPECT_EQ(f.plans->todayPlan()->temperature, 31.6);
    EXPECT_EQ(f.plans->todayPlan()->cityName, QStringLiteral("上海"));
    const QString prompt = QString::fromStdString(f.chat.requests()[0].json()["messages"][1]["content"]);
    // The prompt rounds the temperature, 31.6 to 32, while the plan above keeps the exact value.
    EXPECT_TRUE(prompt.contains(QStringLiteral("\n- 当前天气：上海  气温 32℃（体感 33℃），湿度 28%，UV指数 7，天气 ")));
}

// Whatever goes wrong, from the request to the parsing, ends in the same status. The message is
// what tells the cases apart for the user, and the log has the detail. An answer of nothing but
// white space counts as empty.
TEST(PlanGeneration, FailuresEndInParseErrorWithTheirMessages) {
    const QString formatMessage = QStringLiteral("AI 返回格式异常，请重试（终端会打印原始片段便于排查）");
    const QString emptyMessage = QStringLiteral("模型未返回内容，请重试（可查看控制台 PlanProvider 日志）");
    const struct {
        const char* name;
        FakeChatServer::Reply reply;
        QString message;  // exact, or the prefix for the AI error
        // A part of the expected log line, or null where the log isn't checked. The len=11 in the
        // case without braces counts characters: its text has 11 of them but takes 33 bytes in
        // UTF-8.
        const char* log;
    } cases[] = {
        {"server error", FakeChatServer::Reply::error(500, R"({"error":{"message":"boom"}})"),
         QStringLiteral("AI 请求失败："), nullptr},
        {"empty answer", FakeChatServer::Reply::stream({sse::text(QStringLiteral(" \n ")), sse::done()}),
         emptyMessage, "PlanProvider.generatePlan: streamingText empty"},
        {"no answer at all", FakeChatServer::Reply::stream({sse::finish(QStringLiteral("stop")), sse::done()}),
         emptyMessage, "PlanProvider.generatePlan: streamingText empty"},
        {"unreadable answer", FakeChatServer::Reply::stream({sse::text(QStringLiteral("抱歉，我无法生成计划。")), sse::done()}),
         formatMessage, "PlanProvider._parseJson: no JSON braces. raw(len=11)=抱歉，我无法生成计划。"},
        {"a slot that is text",
         FakeChatServer::Reply::stream({sse::text(QStringLiteral(R"({"totalMl":2000,"slots":["08:00"]})")), sse::done()}),
         formatMessage, "PlanProvider._parseJson: decode/fromMap failed: "},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so that no plan, message or queued reply carries over from
        // the one before.
        GenerationFixture f;
        f.chat.enqueue(c.reply);
        log::Capture log;
        test::await(f.plans->generatePlan());
        EXPECT_EQ(f.plans->status(), Status::parseError) << c.name;
        const QString message = f.plans->errorMessage().value_or(QString());
        // A trailing full-width colon marks the expected text as a prefix. The size check then
        // asks for some detail behind it, so a bare "AI 请求失败：" fails. The two fixed messages end
        // differently and are compared whole.
        if (c.message.endsWith(u'：')) {
            EXPECT_TRUE(message.startsWith(c.message) && message.size() > c.message.size())
                << c.name << ": " << message.toStdString();
        } else {
            EXPECT_EQ(message, c.message) << c.name;
        }
        if (c.log) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.log))) << c.name;
        }
        EXPECT_FALSE(f.plans->todayPlan().has_value()) << c.name;
        // A failed generation must leave nothing in the box either, or the next start would show
        // it as today's plan.
        EXPECT_FALSE(f.box().get(kPlanToday).has_value()) << c.name;
    }
}

TEST(PlanGeneration, AnErrorMidStreamStopsWithTheTextSoFar) {
    GenerationFixture f;
    // No finish event and no end marker follow this piece, so the dropped connection is seen as an
    // error and not as a short but complete answer.
    FakeChatServer::Reply reply = FakeChatServer::Reply::stream({sse::text(QStringLiteral("{\"summary\":"))});
    reply.thenDrop();
    f.chat.enqueue(reply);
    test::await(f.plans->generatePlan());
    EXPECT_EQ(f.plans->status(), Status::parseError);
    // What has arrived stays readable after the failure. It isn't handed to the parser as a plan,
    // as the request message below shows.
    EXPECT_EQ(f.plans->streamingText(), QStringLiteral("{\"summary\":"));
    EXPECT_TRUE(f.plans->errorMessage().value_or(QString()).startsWith(QStringLiteral("AI 请求失败：")));

    // Retrying from parseError works and replaces nothing but the state.
    f.chat.enqueue(FakeChatServer::Reply::stream(streamed(QString::fromUtf8(kFencedPlanAnswer), 500)));
    test::await(f.plans->generatePlan());
    EXPECT_EQ(f.plans->status(), Status::hasPlan);
    // The message of the failed attempt has to be cleared, or it would stand beside the new plan.
    EXPECT_FALSE(f.plans->errorMessage().has_value());
}

TEST(PlanGeneration, WithoutAKeyTheRequestIsNeverSentAndTheErrorIsShown) {
    GenerationFixture f;
    // The fixture has stored a key, so it is taken away again before generating. The missing key
    // then shows up as an ordinary request failure, with the same prefix as an error from the
    // server.
    test::await(f.t.secure->remove(QStringLiteral("deepseek_api_key")));
    test::await(f.plans->generatePlan());
    EXPECT_EQ(f.plans->status(), Status::parseError);
    EXPECT_TRUE(f.plans->errorMessage().value_or(QString()).startsWith(QStringLiteral("AI 请求失败：")));
    EXPECT_TRUE(f.chat.requests().empty());
}
