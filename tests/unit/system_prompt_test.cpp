// The system message every chat request opens with.

#include <gtest/gtest.h>

#include "ai/memory_service.h"
#include "features/chat/services/system_prompt_builder.h"
#include "models/memory_fact.h"
#include "support/coro.h"
#include "support/temp_core.h"

using namespace tidelo;

namespace {

// Ends with a line break after the heading, so the first profile line can be appended directly.
const QString kHead = QStringLiteral(R"(你是「润汀记」App 的 AI 健康助手「阿汀」。
## 角色设定
- 专业亲切的健康饮水顾问和健康助手
- 可以分析用户提供的健康指标（血常规、肝肾功能等文字描述）
- 仅在用户**明确说出**可归档的健康事实/习惯时调用 save_health_note；闲聊或模糊表述不要保存
- 仅在用户**明确要设闹钟/提醒**（含时间意图）时调用 set_reminder；不要把闲聊里的数字当成提醒时间
- 所有健康建议均附注"建议咨询专业医生"
## 记录喝水 add_drink（最重要）
- **仅当**用户明确表达「刚喝了」「帮我记」「打卡」等**记录饮水**意图，并给出可理解的量（或明确说一杯/一瓶等）时才可调用 add_drink
- **禁止**：仅因消息里出现数字就当作毫升；禁止把序号、年龄、门牌、随便打的数字、单独一两个数字（如「1」「33」「1,33」）当成饮水量
- 用户意图不清时：**只用文字追问确认**（例如「是要记录喝了 33ml 吗？」），**不要调用** add_drink
- 用户明确用杯子且未给毫升时，可用 250ml 作为一杯水的估算并说明；无饮水语境时不要默认 250ml
## 用户信息
)");

// Begins with a line break. The text before it already ends its own line, so the two together make
// the blank line in front of the reply rules.
const QString kTail = QStringLiteral(R"(
## 回复规则
- 回复控制在 100 字以内，除非用户要求详细解释
- 用 emoji 增加亲和力，但不要过度
- 成功记录饮水后简短鼓励
## 其他工具意图
- update_daily_goal：仅当用户**明确说要改每日饮水目标/目标毫升**时调用；勿因句中偶然出现数字就修改
- save_health_note / set_reminder：见上文角色设定，意图须明确
## 工具调用规则（重要）
- 需要多次调用同一工具（如多个提醒）时，在**同一次模型回复**里并列发出所有 tool_calls，不要拆成多轮空转
- 工具执行完毕后，必须用**文字**向用户说明结果；不要连续多轮只调工具无正文
)");

// A core with a complete, fixed profile, from which the tests build the prompt after adding
// drinks, memories or weather.
struct Prompt {
    explicit Prompt(QDateTime start = QDateTime(QDate(2026, 7, 8), QTime(14, 5))) : t(start) {
        // The profile is loaded first, so that the values set below are not overwritten by a later
        // load.
        test::await(user().loadProfile());
        UserProfile p = user().profile();
        p.nickname = QStringLiteral("小林");
        p.gender = QStringLiteral("女");
        p.weight = 55.5;
        p.activityLevel = QStringLiteral("中等");
        p.dailyGoalMl = 2000;
        p.wakeTime = QStringLiteral("07:30");
        p.bedTime = QStringLiteral("23:30");
        user().updateProfile(p);
        // Lets the work queued by updateProfile finish before a test goes on.
        test::await(t.core->tasks().whenIdle());
    }
    UserProvider& user() { return t.core->user(); }
    // Moves the clock to the given time on 8 July 2026 and records the drink then. The clock stays
    // there, so a test that needs another "now" must set it again. The date is fixed whatever
    // start was passed.
    void drink(QTime at, int ml, const char* desc) {
        t.clock->set(QDateTime(QDate(2026, 7, 8), at, t.clock->timeZone()));
        test::await(user().addDrink(ml, QString::fromUtf8(desc), QStringLiteral("💧")));
    }
    QString build(const std::optional<GoalPrediction>& prediction,
                  const std::optional<WeatherData>& weather) {
        return SystemPromptBuilder::build(prediction, user(), weather, t.core->memory(), *t.clock);
    }

    test::TempCore t;
};

// The values show how numbers are written: 23.45 keeps both decimals, while whole ones such as 25
// gain ".0" and become 25.0.
WeatherData mildWeather() {
    WeatherData w;
    w.temperature = 23.45;
    w.apparentTemp = 25;
    w.humidity = 60;
    w.uvIndexMax = 7;
    w.weatherCode = 1;
    return w;
}

// The goal of 2300 differs from the profile's 2000, so the text shows which of the two each line
// uses.
GoalPrediction prediction() {
    GoalPrediction p;
    p.goalMl = 2300;
    p.explanation = QStringLiteral("炎热(>30°C) +15%");
    return p;
}

}  // namespace

// Compares the complete text, so a changed line, space or line break anywhere fails. The numbers
// follow from the drinks: 300 + 500 = 800 ml, 800 of 2000 is 40%, and 1200 ml remain. Progress is
// measured against the profile's goal; the predicted 2300 appears only as advice in the weather
// block.
TEST(SystemPrompt, WholeTextForAFixedProfileDayAndWeather) {
    Prompt f;
    f.drink(QTime(8, 10), 300, "温水");
    f.drink(QTime(12, 40), 500, "柠檬水");
    // The last drink left the clock at 12:40; the heading is expected to say 14时.
    f.t.clock->set(QDateTime(QDate(2026, 7, 8), QTime(14, 5), f.t.clock->timeZone()));

    const QString expected = kHead + QStringLiteral(R"(- 昵称：小林
- 性别：女
- 体重：55.5kg
- 运动量：中等
- 每日目标：2000ml
- 作息：07:30 ~ 23:30
## 今日状态（7月8日 14时）
- 已喝：800ml（40%）
- 剩余：1200ml
- 打卡次数：2
- 连续达标：0天
- 最近记录：12:40 柠檬水 500ml
## 当前天气
- 温度：23.45°C / 体感：25.0°C
- 湿度：60.0% / UV指数：7.0
- 天气：少云
- AI 建议饮水量：2300ml（炎热(>30°C) +15%）
)") + kTail;
    EXPECT_EQ(f.build(prediction(), mildWeather()), expected);

    // Weather without a prediction ends after the weather line; a prediction without weather
    // shows nothing.
    const QString noPrediction = f.build(std::nullopt, mildWeather());
    // The doubled line break proves that the weather line is the last one before the tail, with a
    // single blank line between them.
    EXPECT_TRUE(noPrediction.contains(QStringLiteral("- 天气：少云\n\n## 回复规则\n")));
    EXPECT_FALSE(noPrediction.contains(QStringLiteral("AI 建议饮水量")));
    const QString noWeather = f.build(prediction(), std::nullopt);
    EXPECT_FALSE(noWeather.contains(QStringLiteral("## 当前天气")));
    EXPECT_FALSE(noWeather.contains(QStringLiteral("AI 建议饮水量")));
    EXPECT_TRUE(noWeather.contains(QStringLiteral("- 最近记录：12:40 柠檬水 500ml\n\n## 回复规则\n")));
}

TEST(SystemPrompt, EmptyDayDefaultsAndTheDateHeadingWithoutLeadingZeros) {
    // A one-digit month, day and hour: the heading has to read 3月7日 9时, not 03月07日 09时.
    Prompt f(QDateTime(QDate(2026, 3, 7), QTime(9, 5)));
    UserProfile p = f.user().profile();
    // With the nickname cleared the prompt falls back to 用户.
    p.nickname.clear();
    // A whole weight is still written with one decimal, as 60.0kg.
    p.weight = 60;
    f.user().updateProfile(p);

    const QString text = f.build(std::nullopt, std::nullopt);
    EXPECT_TRUE(text.contains(QStringLiteral("## 用户信息\n- 昵称：用户\n- 性别：女\n- 体重：60.0kg\n")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("\n## 今日状态（3月7日 9时）\n- 已喝：0ml（0%）\n- 剩余：2000ml\n- 打卡次数：0\n")));
    // The line saying that nothing was drunk must be followed directly by the tail, so empty
    // memory and summary blocks leave neither headings nor blank lines.
    EXPECT_TRUE(text.endsWith(QStringLiteral("- 今天还没有喝水记录\n") + kTail));
    EXPECT_FALSE(text.contains(QStringLiteral("## 用户长期记忆")));
    EXPECT_FALSE(text.contains(QStringLiteral("## 近期对话摘要")));
}

TEST(SystemPrompt, MemoryAndSummaryBlocksEachOnTheirOwnLines) {
    Prompt f;
    MemoryFact fact;
    fact.id = QStringLiteral("1");
    fact.category = QStringLiteral("health");
    fact.content = QStringLiteral("血压偏高");
    fact.createdAt = f.t.clock->now();
    // Importance 4 is expected to put the [重要] mark in front of the fact.
    fact.importance = 4;
    f.t.core->memory().addFact(fact);
    f.t.core->chatStorage().addSummary(QStringLiteral("用户想少喝咖啡"));

    // Each block has to end its own line and add no blank one; the only blank line is the one the
    // tail brings. The summary is expected under the clock's date, 2026-07-08.
    const QString text = f.build(std::nullopt, std::nullopt);
    EXPECT_TRUE(
        text.contains(QStringLiteral("- 今天还没有喝水记录\n"
                                     "## 用户长期记忆\n### 健康档案\n- [重要] 血压偏高\n"
                                     "## 近期对话摘要\n[2026-07-08] 用户想少喝咖啡\n"
                                     "\n## 回复规则\n")))
        << text.toStdString();
}
