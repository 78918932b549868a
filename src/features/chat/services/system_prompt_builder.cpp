/*
 * Assembles the prompt as one string from top to bottom: fixed rules, profile, today's figures,
 * weather, memory and closing rules. The fixed parts are string lists, and build() fills in the
 * rest from the providers passed to it. Nothing is cached, so each call reflects the state at that
 * moment. Sections without data are left out together with their heading.
 */
#include "features/chat/services/system_prompt_builder.h"

#include <QStringList>
#include <cmath>

#include "ai/memory_service.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "utils/json.h"

namespace tidelo {

namespace {

// The user information heading has to stay the last entry, because build() appends the profile
// lines straight after this list.
const QStringList kHead{
    QStringLiteral("你是「润汀记」App 的 AI 健康助手「阿汀」。"),
    QStringLiteral("## 角色设定"),
    QStringLiteral("- 专业亲切的健康饮水顾问和健康助手"),
    QStringLiteral("- 可以分析用户提供的健康指标（血常规、肝肾功能等文字描述）"),
    QStringLiteral(
        "- 仅在用户**明确说出**可归档的健康事实/习惯时调用 save_health_note；闲聊或模糊表述不要保存"),
    QStringLiteral(
        "- 仅在用户**明确要设闹钟/提醒**（含时间意图）时调用 set_reminder；不要把闲聊里的数字当成提醒时间"),
    QStringLiteral("- 所有健康建议均附注\"建议咨询专业医生\""),
    QStringLiteral("## 记录喝水 add_drink（最重要）"),
    QStringLiteral("- "
                   "**仅当**用户明确表达「刚喝了」「帮我记」「打卡」等**记录饮水**"
                   "意图，并给出可理解的量（或明确说一杯/一瓶等）时才可调用 add_drink"),
    QStringLiteral("- "
                   "**禁止**"
                   "：仅因消息里出现数字就当作毫升；禁止把序号、年龄、门牌、随便打的数字、单独一两个数字（如"
                   "「1」「33」「1,33」）当成饮水量"),
    QStringLiteral(
        "- 用户意图不清时：**只用文字追问确认**（例如「是要记录喝了 33ml 吗？」），**不要调用** add_drink"),
    QStringLiteral(
        "- 用户明确用杯子且未给毫升时，可用 250ml 作为一杯水的估算并说明；无饮水语境时不要默认 250ml"),
    QStringLiteral("## 用户信息"),
};

// Follows the variable data. One entry refers back to the role section in kHead for two tools, so
// moving or renaming that section means changing the entry here too.
const QStringList kTail{
    QStringLiteral("## 回复规则"),
    QStringLiteral("- 回复控制在 100 字以内，除非用户要求详细解释"),
    QStringLiteral("- 用 emoji 增加亲和力，但不要过度"),
    QStringLiteral("- 成功记录饮水后简短鼓励"),
    QStringLiteral("## 其他工具意图"),
    QStringLiteral(
        "- update_daily_goal：仅当用户**明确说要改每日饮水目标/目标毫升**时调用；勿因句中偶然出现数字就修改"),
    QStringLiteral("- save_health_note / set_reminder：见上文角色设定，意图须明确"),
    QStringLiteral("## 工具调用规则（重要）"),
    QStringLiteral("- 需要多次调用同一工具（如多个提醒）时，在**同一次模型回复**里并列发出所有 "
                   "tool_calls，不要拆成多轮空转"),
    QStringLiteral("- 工具执行完毕后，必须用**文字**向用户说明结果；不要连续多轮只调工具无正文"),
};

}  // namespace

// The JSON writer gives the shortest digits that read back as the same double and adds ".0" to
// whole values, so 60 becomes 60.0. NaN and infinity have no JSON form and come out as null.
QString SystemPromptBuilder::realText(double value) {
    return QString::fromStdString(nlohmann::json(value).dump());
}

QString SystemPromptBuilder::build(const std::optional<GoalPrediction>& prediction, const UserProvider& user,
                                   const std::optional<WeatherData>& weather, const MemoryService& memory,
                                   const Clock& clock) {
    // Month, day and hour below come from this one reading, so the heading cannot mix two days
    // when midnight passes during the build.
    const QDateTime now = clock.now();
    const UserProfile& profile = user.profile();
    const QList<DrinkLog> logs = user.logs();
    // Turns a fraction into a whole percentage, with halves rounded away from zero: 0.625 gives
    // 62.5 and then 63. Nothing here caps it at 100.
    const long long percent = std::llround(user.progress() * 100);

    QString p = kHead.join(QLatin1Char('\n'));
    p += QLatin1Char('\n');
    // Ends each text with a newline, so the next section can start without checking what came
    // before it.
    const auto line = [&p](const QString& text) {
        p += text;
        p += QLatin1Char('\n');
    };

    line(QStringLiteral("- 昵称：%1")
             .arg(profile.nickname.isEmpty() ? QStringLiteral("用户") : profile.nickname));
    line(QStringLiteral("- 性别：%1").arg(profile.gender));
    line(QStringLiteral("- 体重：%1kg").arg(realText(profile.weight)));
    line(QStringLiteral("- 运动量：%1").arg(profile.activityLevel));
    line(QStringLiteral("- 每日目标：%1ml").arg(profile.dailyGoalMl));
    line(QStringLiteral("- 作息：%1 ~ %2").arg(profile.wakeTime, profile.bedTime));
    line(QStringLiteral("## 今日状态（%1月%2日 %3时）")
             .arg(now.date().month())
             .arg(now.date().day())
             .arg(now.time().hour()));
    // Only a percent sign followed by a digit is a placeholder, so the one after %2 stays as text:
    // 1200 and 60 give 1200ml（60%）.
    line(QStringLiteral("- 已喝：%1ml（%2%）").arg(user.todayMl()).arg(percent));
    line(QStringLiteral("- 剩余：%1ml").arg(user.remainingMl()));
    line(QStringLiteral("- 打卡次数：%1").arg(logs.size()));
    line(QStringLiteral("- 连续达标：%1天").arg(user.streakDays()));
    if (logs.isEmpty()) {
        line(QStringLiteral("- 今天还没有喝水记录"));
    } else {
        // last() needs a non-empty list, which the branch above ensures. The line relies on logs()
        // putting the newest entry at the end.
        const DrinkLog& last = logs.last();
        // The overload with several strings fills all placeholders in one pass, so a description
        // that itself contains %3 is left as it is. It takes strings only, hence the number
        // conversion.
        line(QStringLiteral("- 最近记录：%1 %2 %3ml")
                 .arg(last.time, last.description, QString::number(last.ml)));
    }

    if (weather) {
        line(QStringLiteral("## 当前天气"));
        line(QStringLiteral("- 温度：%1°C / 体感：%2°C")
                 .arg(realText(weather->temperature), realText(weather->apparentTemp)));
        line(QStringLiteral("- 湿度：%1% / UV指数：%2")
                 .arg(realText(weather->humidity), realText(weather->uvIndexMax)));
        line(QStringLiteral("- 天气：%1").arg(weather->weatherDescription()));
        // Nested in the weather block on purpose of layout: a prediction that comes without
        // weather is not written at all.
        if (prediction) {
            line(QStringLiteral("- AI 建议饮水量：%1ml（%2）")
                     .arg(QString::number(prediction->goalMl), prediction->explanation));
        }
    }

    // An empty text skips the heading too, so the model never sees a memory section with nothing
    // under it.
    const QString facts = memory.buildMemoryContext();
    if (!facts.isEmpty()) {
        p += QStringLiteral("## 用户长期记忆\n");
        line(facts);
    }
    const QString summaries = memory.buildSummaryContext();
    if (!summaries.isEmpty()) {
        p += QStringLiteral("## 近期对话摘要\n");
        line(summaries);
    }

    // The text so far already ends with a newline, so this one produces a blank line before the
    // closing rules.
    p += QLatin1Char('\n');
    for (const QString& l : kTail) line(l);
    return p;
}

}  // namespace tidelo
