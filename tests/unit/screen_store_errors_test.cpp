// What the screens call straight from QML must never throw into the engine: a damaged stored plan
// is passed over when it is read, and a store that refuses a write ends in a logged error and a
// message for the user.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "features/chat/chat_controller.h"
#include "features/chat/providers/chat_provider.h"
#include "features/plan/plan_controller.h"
#include "features/plan/providers/plan_provider.h"
#include "features/settings/ai_settings_controller.h"
#include "providers/user_provider.h"
#include "storage/boxes.h"
#include "storage/preference_store.h"
#include "support/coro.h"
#include "support/temp_core.h"
#include "utils/log.h"
#include "support/text.h"

using namespace tidelo;

namespace {


// Has to be the date of the clock PlanScreen starts with, or a plan stored under it would not be
// found as today's.
const QString kStoreToday = QStringLiteral("2026-03-05");

// Writes the plan straight into its box, past PlanProvider, so the two JSON texts may be broken in
// ways the provider might not produce itself. The total of 750 is fixed and does not follow the
// slots passed in.
void storePlan(AppCore& core, const QString& slotsJson, const QString& completedJson) {
    TodayPlan plan;
    plan.date = kStoreToday;
    plan.totalMl = 750;
    plan.slotsJson = slotsJson;
    plan.completedSlotsJson = completedJson;
    Box<TodayPlan>(core.objects(), BoxNames::TodayPlans).put(kStoreToday, plan);
}

// From now on every write to `table` fails inside SQLite, as a full disk would make it.
void refuseWrites(AppCore& core, const char* table) {
    // An SQLite trigger answers to one kind of write, so refusing them all takes three.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
        // For "prefs" and INSERT the trigger is refuse_INSERT_prefs; having the table in the name
        // lets one connection refuse several tables. TEMP keeps it to this connection and out of
        // the store's file. ABORT undoes the failing statement, and reads go on working. Triggers
        // fire per affected row, so a delete or update that matches no row is not refused.
        const QByteArray sql = QByteArray("CREATE TEMP TRIGGER refuse_") + event + "_" + table + " BEFORE " +
                               event + " ON main." + table +
                               " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
        core.database().exec(sql.constData());
    }
}

// The plan tab without its QML. The constructor loads only the profile, which leaves the test room
// to store a plan before show() reads it.
struct PlanScreen {
    PlanScreen() {
        test::await(t.core->user().loadProfile());
        provider = std::make_unique<PlanProvider>(PlanProvider::servicesOf(*t.core));
    }
    // Call it after storePlan(). The plan is loaded before the controller is built on the
    // provider, and until then controller is null.
    void show() {
        test::await(provider->loadTodayPlan());
        controller = std::make_unique<PlanController>(t.core->user(), *provider);
    }
    // Declared first so that it is destroyed last: the controller and then the provider go before
    // the core they work on. At 14:10 the 12:00 slot is past and the 15:00 one is still ahead.
    test::TempCore t{QDateTime(QDate(2026, 3, 5), QTime(14, 10))};
    std::unique_ptr<PlanProvider> provider;
    std::unique_ptr<PlanController> controller;
};

}  // namespace

// The first two cases break the slots, the other two are good slots with a ticked list that is
// valid JSON of the wrong type. One bad half is enough to drop the whole plan.
TEST(ScreenStoreErrors, ADamagedStoredPlanIsLoggedAndTheDayGoesOnWithoutIt) {
    const QString goodSlots = TodayPlan::slotsToJson({{s("15:00"), 250, s("下午")}});
    const struct {
        const char* what;
        QString slotList;
        QString completed;
    } cases[] = {
        {"slots an object", s(R"({"time":"15:00"})"), s("[]")},
        {"slots not JSON", s("[{"), s("[]")},
        {"ticked times a text", goodSlots, s(R"("15:00")")},
        {"ticked times a number", goodSlots, s("3")},
    };
    // A new screen for each case, so no plan or message of an earlier case can satisfy the checks.
    for (const auto& c : cases) {
        PlanScreen screen;
        storePlan(*screen.t.core, c.slotList, c.completed);
        // Capturing starts between storing and loading, so the message found comes from the load.
        log::Capture logs;
        screen.show();
        EXPECT_FALSE(screen.provider->hasTodayPlan()) << c.what;
        EXPECT_TRUE(logs.contains(s("Error loading today plan: "))) << c.what;
        // Everything the tab reads from QML answers, with nothing to show.
        EXPECT_FALSE(screen.provider->todayPlanVariant().isValid()) << c.what;
        EXPECT_TRUE(screen.controller->slotItems().isEmpty()) << c.what;
        EXPECT_EQ(screen.controller->tickedCount(), 0) << c.what;
        EXPECT_TRUE(screen.controller->upcomingTimes().isEmpty()) << c.what;
    }
}

// The plan is loaded while the store still works; the failures below therefore come from the
// actions and not from reading. One slot is ticked so that there is a tick to take back.
TEST(ScreenStoreErrors, PlanActionsThatCannotBeStoredSaySoAndKeepThePlan) {
    PlanScreen screen;
    storePlan(*screen.t.core,
              TodayPlan::slotsToJson({{s("12:00"), 200, s("午饭")}, {s("15:00"), 250, s("下午")}}),
              TodayPlan::timesToJson({s("12:00")}));
    screen.show();
    ASSERT_TRUE(screen.provider->hasTodayPlan());
    // With both tables closed the test does not depend on which of them an action writes to.
    refuseWrites(*screen.t.core, "records");
    refuseWrites(*screen.t.core, "prefs");
    QSignalSpy failed(screen.controller.get(), &PlanController::actionFailed);
    log::Capture logs;

    // No wait before the count: resetPlan() has reported its failure by the time it returns.
    EXPECT_NO_THROW(screen.controller->resetPlan());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), s("丢弃计划失败，请重试"));
    EXPECT_TRUE(screen.provider->hasTodayPlan());
    EXPECT_TRUE(logs.contains(s("Error resetting plan: ")));

    screen.controller->unlogSlot(s("12:00"));
    screen.controller->adoptAsGoal();
    // These two finish as background tasks, so their messages are counted only once the queue is
    // idle: one from the reset and two new ones, in the order of the calls.
    test::await(screen.t.core->tasks().whenIdle());
    ASSERT_EQ(failed.count(), 3);
    EXPECT_EQ(failed[1][0].toString(), s("取消标记失败，请重试"));
    EXPECT_EQ(failed[2][0].toString(), s("设为每日目标失败，请重试"));
    // 12:00 is still ticked, as a refused write must not change what the screen shows.
    EXPECT_EQ(screen.controller->tickedCount(), 1);
    EXPECT_TRUE(logs.contains(s("Error unticking slot 12:00: ")));
}

// The two controllers report differently: the chat emits actionFailed, while saveBaseUrl() returns
// the message, or an empty text when the address was stored.
TEST(ScreenStoreErrors, ClearingTheChatOrSavingTheServiceAddressReportsARefusedWrite) {
    test::TempCore t;
    test::await(t.core->user().loadProfile());
    ChatController chat(ChatController::servicesOf(*t.core));
    // The controller finishes its own start in background tasks; ready() means something only
    // after they are done.
    test::await(t.core->tasks().whenIdle());
    ASSERT_TRUE(chat.ready());
    AiSettingsController card(t.core->prefs(), t.core->secureStore(), t.core->tasks());
    test::await(t.core->tasks().whenIdle());
    const QString storedHistory = s(R"([{"id":"1","role":"user","content":"你好"}])");
    // The row must exist before writes are refused, since the trigger needs a row to fire on and
    // the check below needs a history that could have been lost.
    t.core->prefs().setString(s("chat_messages"), storedHistory);
    ASSERT_EQ(card.saveBaseUrl(s("https://api.example.cn")), QString());

    refuseWrites(*t.core, "prefs");
    QSignalSpy failed(&chat, &ChatController::actionFailed);
    log::Capture logs;
    EXPECT_NO_THROW(chat.clearHistory());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed[0][0].toString(), s("清空对话失败，请重试"));
    EXPECT_EQ(t.core->prefs().getString(s("chat_messages")), storedHistory);
    EXPECT_TRUE(logs.contains(s("ChatScreen: clearing the history failed: ")));

    // Both a new address and going back to the default write the store.
    for (const QString& text : {s("https://other.example.cn"), QString()}) {
        // Declared outside the macro, which runs its statement in a block of its own, because the
        // answer is checked afterwards.
        QString answer;
        EXPECT_NO_THROW(answer = card.saveBaseUrl(text));
        EXPECT_EQ(answer, s("保存失败，请重试")) << text.toStdString();
        // Both rounds compare with the address saved before the refusal, so the first failed save
        // must not show through in the second.
        EXPECT_EQ(card.baseUrl(), s("https://api.example.cn"));
    }
    EXPECT_TRUE(logs.contains(s("AiSettings: saving the service address failed: ")));
}
