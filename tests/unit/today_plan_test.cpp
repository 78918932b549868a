// The day's plan record (its binary stored form and derived values), the tolerant slot reading,
// the reading of the model's answer and the prompt.

#include <gtest/gtest.h>

#include <cstring>

#include "features/plan/models/plan_time_slot.h"
#include "features/plan/models/today_plan.h"
#include "features/plan/providers/plan_provider.h"
#include "features/plan/utils/plan_prompt_builder.h"
#include "storage/binary_record.h"
#include "storage/database.h"
#include "providers/user_provider.h"
#include "support/coro.h"
#include "support/qt_printers.h"
#include "support/temp_core.h"
#include "utils/log.h"

using namespace tidelo;
using nlohmann::ordered_json;

namespace {

// QByteArray::fromHex takes two digits per byte, so adjacent literals can be split by meaning:
// number, tag, value.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// Field `n` holding a text: number, tag 03, byte count (4 bytes, little-endian), UTF-8.
QByteArray textField(int n, const QString& value) {
    // The count is in bytes, not characters: 上海 has two characters but six UTF-8 bytes, so its
    // count is written 06 00 00 00.
    const QByteArray utf8 = value.toUtf8();
    QByteArray out;
    out += char(n);
    out += char(0x03);
    const quint32 size = quint32(utf8.size());
    // Shifts out the lowest byte first, which gives little-endian order on any machine.
    for (int i = 0; i < 4; ++i) out += char((size >> (8 * i)) & 0xFF);
    return out + utf8;
}

// A plan with all nine fields filled. 31.5 can be held exactly in binary, so it can be compared
// byte for byte.
TodayPlan samplePlan() {
    TodayPlan plan;
    plan.date = QStringLiteral("2026-03-05");
    plan.summary = QStringLiteral("天气炎热，少量多次");
    plan.totalMl = 2400;
    plan.slotsJson = QStringLiteral(R"([{"time":"08:30","ml":200,"note":"起床先喝一杯"},{"time":"10:00","ml":250,"note":"上午补水"}])");
    plan.activityType = QStringLiteral("步行");
    plan.temperature = 31.5;
    plan.cityName = QStringLiteral("上海");
    plan.generatedAt = QStringLiteral("2026-03-05T09:00:00.000");
    plan.completedSlotsJson = QStringLiteral("[]");
    return plan;
}

}  // namespace

// The expected bytes are put together by hand and not by encode(), so a change of layout that
// encode and decode share, which would make plans already stored unreadable, still fails here.
TEST(TodayPlanRecord, StoredBytesFollowTheFieldLayoutAndReadBack) {
    const TodayPlan plan = samplePlan();
    QByteArray expected = hex("09");  // nine fields
    expected += textField(0, plan.date);
    expected += textField(1, plan.summary);
    // 2400 is 0x0960; with the lowest byte first that is 60 09, then six zero bytes.
    expected += hex("02" "01" "6009000000000000");  // 2400 as a 64-bit integer
    expected += textField(3, plan.slotsJson);
    expected += textField(4, plan.activityType);
    // 31.5 is 0x403F800000000000 as a double, and its bytes are stored in reverse.
    expected += hex("05" "02" "0000000000803f40");  // 31.5 as an IEEE double
    expected += textField(6, QStringLiteral("上海"));
    expected += textField(7, plan.generatedAt);
    expected += textField(8, QStringLiteral("[]"));
    // Compared as spaced hex, so a failure prints readable bytes.
    EXPECT_EQ(plan.encode().toHex(' '), expected.toHex(' '));

    // Decodes the hand-made bytes, so reading is tested apart from writing.
    const TodayPlan back = TodayPlan::decode(expected);
    EXPECT_EQ(back, plan);
    ASSERT_EQ(back.timeSlots().size(), 2);
    EXPECT_EQ(back.timeSlots()[0], (PlanTimeSlot{QStringLiteral("08:30"), 200, QStringLiteral("起床先喝一杯")}));
    EXPECT_TRUE(back.completedSlots().isEmpty());

    // No weather: temperature and place are written as nulls and read back as none.
    TodayPlan noWeather = plan;
    noWeather.temperature.reset();
    noWeather.cityName.reset();
    const QByteArray bytes = noWeather.encode();
    // A null is the field number and tag 00 with no value after it. The fields are still written,
    // so the leading count stays at nine.
    EXPECT_TRUE(bytes.contains(hex("0500" "0600")));
    EXPECT_EQ(TodayPlan::decode(bytes), noWeather);
}

// Each case takes a good record and spoils one thing. decode must throw StoreError for it rather
// than return a plan that is partly filled.
TEST(TodayPlanRecord, ReadFailsOnWrongTypesMissingFieldsAndDamagedBytes) {
    const QByteArray good = samplePlan().encode();
    const QByteArray totalAsInteger = hex("02" "01" "6009000000000000");
    // replace() does nothing when the pattern is absent, which would leave the record good; this
    // makes sure the pattern is there.
    ASSERT_TRUE(good.contains(totalAsInteger));
    QByteArray totalAsText = good;
    totalAsText.replace(totalAsInteger, textField(2, QStringLiteral("2400")));
    QByteArray cityAsInteger = good;
    cityAsInteger.replace(textField(6, QStringLiteral("上海")), hex("06" "01" "0100000000000000"));
    QByteArray temperatureAsText = good;
    temperatureAsText.replace(hex("05" "02" "0000000000803f40"), textField(5, QStringLiteral("31.5")));
    // Eight fields: the count says so and field 8 is gone.
    QByteArray missingLast = good.left(good.indexOf(textField(8, QStringLiteral("[]"))));
    // The count is lowered to match, so the record is consistent in itself and fails only because
    // a required field is absent.
    missingLast[0] = char(8);
    // Byte 0 is the field count, byte 1 the number of field 0, and byte 2 its tag.
    QByteArray unknownTag = good;
    unknownTag[2] = char(0x09);  // field 0's tag

    // The truncated case loses three bytes of 08 03 02 00 00 00 5B 5D, the last field: both
    // characters of the text and the last byte of its count. The trailing case has all nine fields
    // and one byte too many, which must not be ignored.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"totalMl as text", totalAsText},
        {"cityName as integer", cityAsInteger},
        {"temperature as text", temperatureAsText},
        {"field 8 missing", missingLast},
        {"truncated", good.left(good.size() - 3)},
        {"trailing bytes", good + hex("00")},
        {"unknown value tag", unknownTag},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(TodayPlan::decode(c.bytes), StoreError) << c.name;
    }
}

// Guards against a list parsed earlier travelling along with the copy, which would then report the
// original's ticks instead of its own.
TEST(TodayPlanRecord, CopyWithCompletedKeepsEveryFieldAndReadsItsOwnList) {
    const TodayPlan plan = samplePlan();
    // Reading the list here is part of the test: it has to happen before the copy is made.
    ASSERT_TRUE(plan.completedSlots().isEmpty());  // cached on the original
    const TodayPlan ticked = plan.copyWithCompleted({QStringLiteral("08:30")});
    EXPECT_EQ(ticked.completedSlotsJson, QStringLiteral(R"(["08:30"])"));
    EXPECT_EQ(ticked.completedSlots(), QStringList{QStringLiteral("08:30")});
    EXPECT_TRUE(plan.completedSlots().isEmpty());
    // Putting the one changed field back must make the plans equal, which shows that the copy
    // altered nothing else. The list of ticked has been read by then, and that does not disturb
    // the comparison.
    TodayPlan same = ticked;
    same.completedSlotsJson = plan.completedSlotsJson;
    EXPECT_EQ(same, plan);
}

// The model's slots are read without ever failing. Halves round away from zero, so 249.5 gives 250
// and -249.5 gives -250. A text counts only if all of it is a number: "300" gives 300, "300ml"
// gives 0. A time or note of another type becomes its JSON text, so 830 is read as "830", and null
// counts as absent.
TEST(PlanTimeSlot, FromMapIsTolerant) {
    const struct {
        const char* json;
        PlanTimeSlot expected;
    } cases[] = {
        {R"({"time":"08:30","ml":200,"note":"起床"})", {QStringLiteral("08:30"), 200, QStringLiteral("起床")}},
        {R"({"time":"12:00","ml":249.5})", {QStringLiteral("12:00"), 250, QString()}},
        {R"({"time":"12:00","ml":-249.5})", {QStringLiteral("12:00"), -250, QString()}},
        {R"({"time":"12:00","ml":249.4})", {QStringLiteral("12:00"), 249, QString()}},
        {R"({"ml":"300"})", {QString(), 300, QString()}},
        {R"({"ml":"三百"})", {QString(), 0, QString()}},
        {R"({"ml":"300ml"})", {QString(), 0, QString()}},
        {R"({"ml":null,"time":null,"note":null})", {QString(), 0, QString()}},
        {R"({"ml":true,"time":830,"note":["a"]})", {QStringLiteral("830"), 0, QStringLiteral(R"(["a"])")}},
        {R"({})", {QString(), 0, QString()}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlanTimeSlot::fromMap(ordered_json::parse(c.json)), c.expected) << c.json;
    }
    // The dump equals the input character for character, because ordered_json keeps insertion
    // order and toMap inserts time, ml and note in that order.
    EXPECT_EQ(PlanTimeSlot::fromMap(ordered_json::parse(cases[0].json)).toMap().dump(), cases[0].json);
}

// ---- reading the model's answer -----------------------------------------------------------------

namespace {

// totalMl has a fraction on purpose, to show how it is turned into an integer.
const char* kPlanObject =
    R"({"summary":"今天步行较多","totalMl":2850.7,"slots":[{"time":"07:30","ml":300,"note":"起床一杯温水"},{"time":"09:00","ml":250,"note":"出门前补水"}]})";

}  // namespace

TEST(PlanAnswer, FindsTheObjectBareFencedOrAfterProse) {
    const QString object = QString::fromUtf8(kPlanObject);
    // The second answer has another pair of braces after the fence. Taking everything from the
    // first to the last brace would include that prose and fail to parse, so the fenced part has
    // to be preferred.
    const QString answers[] = {
        object,
        QStringLiteral("好的，这是你的计划：\n```json\n") + object + QStringLiteral("\n```\n祝你今天喝够水！{别读这里}"),
        QStringLiteral("```\n") + object + QStringLiteral("```"),
        QStringLiteral("根据你的情况，计划如下：\n") + object,
    };
    for (const QString& answer : answers) {
        const auto parsed = readPlanAnswer(answer);
        ASSERT_TRUE(parsed.has_value()) << answer.toStdString();
        EXPECT_EQ(parsed->summary, QStringLiteral("今天步行较多"));
        // 2850.7 is cut to 2850, not rounded to 2851. A slot's ml is treated differently: there
        // 249.5 becomes 250.
        EXPECT_EQ(parsed->totalMl, 2850);
        ASSERT_EQ(parsed->timeSlots.size(), 2);
        EXPECT_EQ(parsed->timeSlots[1], (PlanTimeSlot{QStringLiteral("09:00"), 250, QStringLiteral("出门前补水")}));
    }
}

TEST(PlanAnswer, WithoutBracesFailsAndLogsAtMost600Characters) {
    // Each of these characters takes three bytes in UTF-8, so the test also shows that the length
    // and the limit count characters: len=700, with 600 of them printed.
    const QString answer = QString(700, u'水');
    log::Capture log;
    EXPECT_FALSE(readPlanAnswer(answer).has_value());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0],
              QStringLiteral("PlanProvider._parseJson: no JSON braces. raw(len=700)=") + QString(600, u'水') +
                  QStringLiteral("..."));

    // A closing brace before the only opening one is no object either; a short answer is logged whole.
    log::Capture short_;
    // Both braces are present but in the wrong order, so there is no slice between them. The text
    // has 6 characters, under the limit, and is logged without dots.
    EXPECT_FALSE(readPlanAnswer(QStringLiteral("} 抱歉 {")).has_value());
    ASSERT_EQ(short_.lines().size(), 1);
    EXPECT_EQ(short_.lines()[0], QStringLiteral("PlanProvider._parseJson: no JSON braces. raw(len=6)=} 抱歉 {"));
}

// One bad part rejects the whole answer; the good first slot of the first case is not kept. The
// log holds the error first and the slice last.
TEST(PlanAnswer, MalformedObjectsFailWithTheSliceLogged) {
    const struct {
        const char* name;
        const char* answer;
        const char* error;  // part of the logged error
    } cases[] = {
        {"a slot that is text", R"({"totalMl":2000,"slots":[{"time":"08:00","ml":200},"09:00 喝水"]})",
         "slot entry is not an object: 09:00 喝水"},
        {"totalMl as text", R"({"totalMl":"2000","slots":[]})", "totalMl"},
        {"slots not a list", R"({"totalMl":2000,"slots":"none"})", "slots"},
        {"not JSON", R"(计划 {summary: 多喝水})", "parse error"},
    };
    for (const auto& c : cases) {
        log::Capture log;
        EXPECT_FALSE(readPlanAnswer(QString::fromUtf8(c.answer)).has_value()) << c.name;
        // Asks for at least two lines, because the first and the last are checked as different
        // messages.
        ASSERT_GE(log.lines().size(), 2) << c.name;
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("PlanProvider._parseJson: decode/fromMap failed: ")))
            << c.name;
        EXPECT_TRUE(log.lines()[0].contains(QString::fromUtf8(c.error))) << c.name << ": " << log.lines()[0].toStdString();
        const QString answer = QString::fromUtf8(c.answer);
        // The slice starts at the first brace, so 计划 in the last case is left out. All these
        // answers end with their closing brace, so the rest of the text is the slice.
        const QString slice = answer.mid(answer.indexOf(u'{'));
        EXPECT_EQ(log.lines().last(),
                  QStringLiteral("PlanProvider._parseJson: jsonSlice(len=%1)=%2").arg(slice.size()).arg(slice))
            << c.name;
    }

    // A long slice is cut to 1200 characters in the log.
    const QString longAnswer = QStringLiteral("{\"totalMl\":\"x\",\"summary\":\"") + QString(1300, u'a') +
                               QStringLiteral("\"}");
    log::Capture log;
    EXPECT_FALSE(readPlanAnswer(longAnswer).has_value());
    // The answer starts and ends with its braces, so the slice is all of it: 26 + 1300 + 2 = 1328
    // characters. The log gives that full length but prints only the first 1200 and three dots.
    EXPECT_EQ(log.lines().last(), QStringLiteral("PlanProvider._parseJson: jsonSlice(len=%1)=%2...")
                                      .arg(longAnswer.size())
                                      .arg(longAnswer.left(1200)));
}

// A missing totalMl becomes 2000, a null summary an empty text and missing slots an empty list.
// Absent values are accepted here, while a totalMl or slots of the wrong type rejects the answer.
TEST(PlanAnswer, MissingValuesTakeTheirDefaults) {
    const auto parsed = readPlanAnswer(QStringLiteral(R"({"summary":null})"));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->totalMl, 2000);
    EXPECT_EQ(parsed->summary, QString());
    EXPECT_TRUE(parsed->timeSlots.isEmpty());
    // A summary that is a number is taken as its text, so the tolerance for types differs from
    // field to field.
    EXPECT_EQ(readPlanAnswer(QStringLiteral(R"({"summary":12,"totalMl":-99.9})"))->summary, QStringLiteral("12"));
    // Cutting goes towards zero, so -99.9 gives -99 where rounding down would give -100. The value
    // is not forced into a sensible range at this stage.
    EXPECT_EQ(readPlanAnswer(QStringLiteral(R"({"totalMl":-99.9})"))->totalMl, -99);
}

// ---- the prompt ---------------------------------------------------------------------------------

TEST(PlanPrompt, UserMessageForTheExampleUser) {
    // 09:05 is expected as 9:05, with no zero before the hour but one before the minute.
    test::TempCore t(QDateTime(QDate(2026, 3, 5), QTime(9, 5)));
    UserProvider& user = t.core->user();
    test::await(user.loadProfile());
    // These assignments work because profile() gives access to the provider's own profile; on a
    // copy they would be lost and the prompt would not show them.
    user.profile().gender = QStringLiteral("女");
    user.profile().weight = 55;
    user.profile().activityLevel = QStringLiteral("轻度");
    user.profile().bedTime = QStringLiteral("23:00");
    test::await(user.addDrink(600, QStringLiteral("喝水"), QStringLiteral("💧")));

    // The wake time is passed in as an argument, while the bedtime comes from the profile. The
    // first missing value is the weather, and the empty note is written as 无.
    const QString prompt = PlanPromptBuilder::build(QStringLiteral("步行"), std::nullopt, QString(), user,
                                                    QStringLiteral("07:30"), std::nullopt, t.clock->now());
    EXPECT_EQ(prompt, QStringLiteral("用户信息：\n- 性别：女\n- 体重：55.0kg\n- 基础活动量：轻度\n\n"
                                     "今日情况：\n- 今日主要活动：步行\n- 起床时间：07:30，睡觉时间：23:00\n"
                                     "- 当前天气：天气数据不可用\n- 今日备注：无\n\n当前时间：9:05\n"
                                     "今日已喝水：600ml\n\n请生成今日个性化饮水计划。"));

    // Any gender but 男 is written 女; a fractional weight as it is; a note as typed.
    user.profile().gender = QStringLiteral("其他");
    user.profile().weight = 62.5;
    // The profile was changed in place, so this prompt must follow its current values and not
    // those of the first one.
    const QString other = PlanPromptBuilder::build(QStringLiteral("久坐"), std::nullopt, QStringLiteral("下午开会"),
                                                   user, QStringLiteral("06:45"), std::nullopt, t.clock->now());
    EXPECT_TRUE(other.contains(QStringLiteral("- 性别：女\n- 体重：62.5kg\n")));
    EXPECT_TRUE(other.contains(QStringLiteral("\n- 今日备注：下午开会\n")));
}

TEST(PlanPrompt, WeatherLineRoundsHalvesAwayFromZero) {
    WeatherData weather;
    weather.temperature = 31.6;
    weather.apparentTemp = 35.2;
    weather.humidity = 70;
    weather.uvIndexMax = 7.4;
    weather.weatherCode = 2;
    // Ordinary rounding to whole numbers: 31.6 gives 32, 35.2 gives 35 and 7.4 gives 7.
    EXPECT_EQ(PlanPromptBuilder::weatherLine(QStringLiteral("上海"), weather),
              QStringLiteral("上海  气温 32℃（体感 35℃），湿度 70%，UV指数 7，天气 多云"));
    // Exact halves of both signs: -2.5 gives -3, 2.5 gives 3 and 44.5 gives 45. Rounding halves to
    // even would give -2, 2 and 44, so formatting that rounds this way would fail here.
    weather.temperature = -2.5;
    weather.apparentTemp = 2.5;
    weather.humidity = 44.5;
    weather.uvIndexMax = 0.4;
    // Without a city the two spaces that separate it from the weather remain at the start of the
    // line.
    EXPECT_EQ(PlanPromptBuilder::weatherLine(std::nullopt, weather),
              QStringLiteral("  气温 -3℃（体感 3℃），湿度 45%，UV指数 0，天气 多云"));
    // Without weather the city is left out as well, and only the notice remains.
    EXPECT_EQ(PlanPromptBuilder::weatherLine(QStringLiteral("上海"), std::nullopt), QStringLiteral("天气数据不可用"));
}

TEST(PlanPrompt, SystemTextKeepsItsAsciiAndFullWidthPunctuation) {
    const QString text = PlanPromptBuilder::systemText();
    const QStringList lines = text.split(u'\n');
    // Splitting keeps empty parts, so the 18 includes the two blank lines; a line break at the end
    // would add one more.
    ASSERT_EQ(lines.size(), 18);
    EXPECT_FALSE(text.endsWith(u'\n'));
    EXPECT_EQ(lines[2], QString());
    EXPECT_EQ(lines[11], QString());
    // The full-width characters are written as escapes because they are easily confused with the
    // ASCII ones. The comma inside the brackets is full-width, while the one that ends the line is
    // ASCII, as part of the JSON shape.
    EXPECT_EQ(lines[6], QStringLiteral("  \"totalMl\": number\uFF08整百\uFF0C范围 1500-5000\uFF09,"));
    EXPECT_EQ(lines[8], QStringLiteral("    { \"time\": \"HH:mm\", \"ml\": number\uFF0850的倍数\uFF09, "
                                       "\"note\": \"string\uFF0810-20字\uFF09\" }"));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("**纯 JSON 对象**\uFF0C")));
}
