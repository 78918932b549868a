/*
 * Composes the two Chinese messages that request a day's plan: a constant system text that fixes
 * the answer's JSON format, and a user text filled from the profile, the day's inputs, the weather
 * and the time. build appends the user text from top to bottom under fixed labels and takes its
 * weather line from weatherLine, while realText and rounded settle how numbers are printed. The
 * clock is not read here; the caller passes the time in.
 */
#include "features/plan/utils/plan_prompt_builder.h"

#include <QLocale>
#include <QStringList>
#include <cmath>

#include "models/profile_words.h"
#include "providers/user_provider.h"

namespace tidelo {

namespace {

// 65 -> "65.0", 62.5 -> "62.5": the shortest text that reads back as the number, always with a
// fractional part.
QString realText(double value) {
    // The shortest form drops a zero fraction, so 65 arrives as "65" and gets its ".0" here. A
    // text like 1e+20 already has an exponent, and infinity or NaN has no decimal form, so these
    // stay as they are.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
    return text;
}

// Whole number, halves away from zero.
QString rounded(double value) { return QString::number(std::llround(value)); }

}  // namespace

// The keys summary, totalMl and slots named in this text are the ones TodayPlanParsed::fromMap
// looks up, so renaming one means changing both. The string is built on the first call and the
// returned reference stays valid from then on.
const QString& PlanPromptBuilder::systemText() {
    static const QString text = QStringList{
        QStringLiteral("你是一个专业饮水健康顾问。用户会提供个人信息和当天情况，你必须返回一个**纯 JSON 对象**，"),
        QStringLiteral("不得包含任何其他文字、markdown 代码块标记或解释。"),
        QString(),
        QStringLiteral("返回格式："),
        QStringLiteral("{"),
        QStringLiteral("  \"summary\": \"string（50-100字，中文，说明今日建议和关键理由）\","),
        QStringLiteral("  \"totalMl\": number（整百，范围 1500-5000）,"),
        QStringLiteral("  \"slots\": ["),
        QStringLiteral("    { \"time\": \"HH:mm\", \"ml\": number（50的倍数）, \"note\": \"string（10-20字）\" }"),
        QStringLiteral("  ]"),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("要求："),
        QStringLiteral("- slots 按时间升序排列"),
        QStringLiteral("- slots 数量 8-12 个"),
        QStringLiteral("- 所有 slot ml 之和必须等于 totalMl"),
        QStringLiteral("- 时间范围：起床时间 到 睡前 30 分钟"),
        QStringLiteral("- note 简洁有针对性（结合活动和天气，不要泛泛而谈）"),
    }.join(u'\n');
    return text;
}

QString PlanPromptBuilder::weatherLine(const std::optional<QString>& cityName,
                                       const std::optional<WeatherData>& weather) {
    if (!weather) return QStringLiteral("天气数据不可用");
    // Without a place the line starts with the two spaces before 气温. Rounding makes 31.5 print as
    // 32 and -0.5 as -1.
    return cityName.value_or(QString()) + QStringLiteral("  气温 ") + rounded(weather->temperature) +
           QStringLiteral("℃（体感 ") + rounded(weather->apparentTemp) + QStringLiteral("℃），湿度 ") +
           rounded(weather->humidity) + QStringLiteral("%，UV指数 ") + rounded(weather->uvIndexMax) +
           QStringLiteral("，天气 ") + weather->weatherDescription();
}

QString PlanPromptBuilder::build(const QString& activityType, const std::optional<QString>& cityName,
                                 const QString& note, const UserProvider& user, const QString& wakeTime,
                                 const std::optional<WeatherData>& weather, const QDateTime& now) {
    const UserProfile& profile = user.profile();
    QString text;
    text += QStringLiteral("用户信息：\n- 性别：");
    // Any gender other than male is printed with the female label, so label() gets one of two
    // values here.
    text += label(genderOf(profile.gender) == Gender::male ? Gender::male : Gender::female);
    text += QStringLiteral("\n- 体重：") + realText(profile.weight) + QStringLiteral("kg\n- 基础活动量：") +
            profile.activityLevel;
    text += QStringLiteral("\n\n今日情况：\n- 今日主要活动：") + activityType;
    // The wake-up time is an argument so that the caller can pass one that differs from the
    // profile's; the bedtime comes straight from the profile.
    text += QStringLiteral("\n- 起床时间：") + wakeTime + QStringLiteral("，睡觉时间：") + profile.bedTime;
    text += QStringLiteral("\n- 当前天气：") + weatherLine(cityName, weather);
    text += QStringLiteral("\n- 今日备注：") + (note.isEmpty() ? QStringLiteral("无") : note);
    // The minute is padded to two digits and the hour is not: five past eight reads 8:05.
    text += QStringLiteral("\n\n当前时间：") + QString::number(now.time().hour()) + u':' +
            QStringLiteral("%1").arg(now.time().minute(), 2, 10, QLatin1Char('0'));
    text += QStringLiteral("\n今日已喝水：") + QString::number(user.todayMl()) +
            QStringLiteral("ml\n\n请生成今日个性化饮水计划。");
    return text;
}

}  // namespace tidelo
