/*
 * Defines the tools the chat model can call and carries them out. The create functions pair a
 * parameter schema with a lambda, which passes the call's arguments to a coroutine in the
 * anonymous namespace; that coroutine reads them, works on the user, memory or reminder objects
 * and answers with a JSON object. Unusable arguments are thrown as ToolArgumentError, while
 * missing weather data or an unusable reminder time comes back as a normal result with an error
 * field. The lambdas keep plain pointers to the services, so these must outlive the definitions
 * and any call still running.
 */
#include "features/chat/providers/tool_handlers.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <limits>

#include "ai/memory_service.h"
#include "features/chat/models/custom_reminder.h"
#include "models/drink_contract.h"
#include "models/json_fields.h"
#include "models/memory_fact.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "storage/boxes.h"
#include "storage/object_store.h"

namespace tidelo {

using nlohmann::ordered_json;

namespace {

// ---- schemas ------------------------------------------------------------------------------------

ordered_json param(const char* type, const char* description) {
    ordered_json p = ordered_json::object();
    p["type"] = type;
    p["description"] = description;
    return p;
}

ordered_json enumParam(const char* type, std::vector<std::string> values, const char* description) {
    ordered_json p = ordered_json::object();
    p["type"] = type;
    p["enum"] = values;
    p["description"] = description;
    return p;
}

// The default for properties is an explicit empty object because a default-constructed JSON value
// would be null. A tool without parameters thus gets {"type":"object","properties":{}}.
ordered_json schema(ordered_json properties = ordered_json::object(),
                    std::vector<std::string> required = {}) {
    ordered_json s = ordered_json::object();
    s["type"] = "object";
    s["properties"] = std::move(properties);
    // Left out altogether when nothing is required, rather than sent as an empty list.
    if (!required.empty()) s["required"] = required;
    return s;
}

// ---- arguments ----------------------------------------------------------------------------------

using jsonfield::member;

// A number as an integer, a real one truncated; absent gives the fallback. Anything that is not
// a number, or does not fit an int, fails the call.
int integerArg(const ordered_json& args, const char* key, int fallback) {
    const ordered_json* v = member(args, key);
    if (!v) return fallback;
    const auto outOfRange = [key] {
        return ToolArgumentError(QStringLiteral("参数 %1 超出范围").arg(QLatin1String(key)));
    };
    constexpr auto lo = std::numeric_limits<int>::min();
    constexpr auto hi = std::numeric_limits<int>::max();
    // Must come before the signed test, which is also true for unsigned numbers. Read as a signed
    // 64-bit value, 18446744073709551615 would turn into -1 and pass the range check.
    if (v->is_number_unsigned()) {
        const auto n = v->get<std::uint64_t>();
        if (n > std::uint64_t(hi)) throw outOfRange();
        return int(n);
    }
    if (v->is_number_integer()) {
        const auto n = v->get<std::int64_t>();
        if (n < lo || n > hi) throw outOfRange();
        return int(n);
    }
    if (v->is_number_float()) {
        // Truncation comes before the range check, so 250.9 gives 250 and 2147483647.9 still fits.
        const double d = std::trunc(v->get<double>());
        // Written as a negated "in range" so that NaN, for which every comparison is false, is
        // refused too. The check has to precede the cast, since converting a double outside the
        // int range is undefined behaviour.
        if (!(d >= double(lo) && d <= double(hi))) throw outOfRange();
        return int(d);
    }
    throw ToolArgumentError(QStringLiteral("参数 %1 必须是数字").arg(QLatin1String(key)));
}

// Absence and a wrong type fail the call with separate messages; an empty string is accepted and
// returned as it is.
QString requiredArgText(const ordered_json& args, const char* key) {
    const ordered_json* v = member(args, key);
    if (!v) throw ToolArgumentError(QStringLiteral("缺少参数 %1").arg(QLatin1String(key)));
    if (!v->is_string())
        throw ToolArgumentError(QStringLiteral("参数 %1 必须是文本").arg(QLatin1String(key)));
    return QString::fromStdString(v->get<std::string>());
}

// For optional arguments: a value of the wrong type is treated like an absent one and gives the
// fallback, where requiredArgText would throw. An empty string counts as given.
QString textOr(const ordered_json& args, const char* key, const QString& fallback) {
    const ordered_json* v = member(args, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : fallback;
}

// ---- results ------------------------------------------------------------------------------------

using jsonfield::str;

ToolResult encode(ordered_json result) {
    return ToolResult::of(std::move(result));
}

// Reports a condition as an ordinary tool result instead of throwing, so the handler ends normally
// and the caller finds the reason under "error".
ToolResult errorObject(const char* message) {
    ordered_json result = ordered_json::object();
    result["error"] = message;
    return encode(result);
}

// Treats progress() as a fraction and rounds to the nearest whole percent: 0.756 gives 76.
long long percentOf(const UserProvider& user) {
    return std::llround(user.progress() * 100);
}

// ---- handlers -----------------------------------------------------------------------------------

QCoro::Task<ToolResult> addDrink(UserProvider* user, ordered_json args) {
    // A missing amount records 0 ml, as the tool promises; a negative or impossible one is refused.
    const int ml = integerArg(args, "ml", 0);
    // Checked before anything is recorded, so a refused amount leaves the day's log untouched.
    if (const auto why = drinkcontract::amountError(ml)) throw ToolArgumentError(*why);
    const QString icon = textOr(args, "type", QStringLiteral("💧"));
    const QString desc = textOr(args, "desc", QStringLiteral("喝水"));
    auto recording = user->addDrink(ml, desc, icon);
    co_await std::move(recording);

    // The percentage and the totals below are read after the await, so they are taken from the
    // state once recording has finished.
    const long long percent = percentOf(*user);
    ordered_json result = ordered_json::object();
    result["success"] = true;
    result["recorded_ml"] = ml;
    result["today_total_ml"] = user->todayMl();
    result["daily_goal_ml"] = user->profile().dailyGoalMl;
    result["progress_percent"] = percent;
    // The texts go into one arg() call, which fills all places in a single pass. With chained
    // calls, a description from the model containing "%2" would itself be filled in. The percent
    // sign after %4 is literal.
    result["message"] =
        str(QStringLiteral("成功记录 %1 %2ml，今日共 %3ml（%4%）")
                .arg(desc, QString::number(ml), QString::number(user->todayMl()), QString::number(percent)));
    co_return encode(result);
}

QCoro::Task<ToolResult> todayProgress(UserProvider* user) {
    const QList<DrinkLog> logs = user->logs();
    ordered_json result = ordered_json::object();
    result["today_ml"] = user->todayMl();
    result["daily_goal_ml"] = user->profile().dailyGoalMl;
    result["remaining_ml"] = user->remainingMl();
    result["progress_percent"] = percentOf(*user);
    result["log_count"] = logs.size();
    // last() must not be called on an empty list, so a day without entries gets a fixed text
    // instead.
    if (logs.isEmpty()) {
        result["recent_log"] = "暂无记录";
    } else {
        const DrinkLog& last = logs.last();
        result["recent_log"] =
            str(QStringLiteral("%1 %2 %3ml").arg(last.time, last.description, QString::number(last.ml)));
    }
    result["streak_days"] = user->streakDays();
    co_return encode(result);
}

QCoro::Task<ToolResult> userProfile(UserProvider* user) {
    // A reference into the user's own profile, not a copy. That works because nothing is awaited
    // while it is in use; a co_await added below would let the profile change midway.
    const UserProfile& p = user->profile();
    ordered_json result = ordered_json::object();
    result["nickname"] = p.nickname.isEmpty() ? std::string("用户") : str(p.nickname);
    result["gender"] = str(p.gender);
    result["weight_kg"] = p.weight;
    result["activity_level"] = str(p.activityLevel);
    result["daily_goal_ml"] = p.dailyGoalMl;
    result["recommended_goal_ml"] = p.recommendedGoal();
    result["wake_time"] = str(p.wakeTime);
    result["bed_time"] = str(p.bedTime);
    result["reminder_interval_min"] = p.reminderIntervalMin;
    result["streak_days"] = user->streakDays();
    co_return encode(result);
}

QCoro::Task<ToolResult> updateDailyGoal(UserProvider* user, ordered_json args) {
    // An out-of-range goal is adjusted, not refused: 100 becomes 500, 9000 becomes 5000, and an
    // absent one becomes 2000. Only a non-number or a value too large for an int fails the call.
    // The result reports the adjusted goal, so the model sees what was really set.
    const int goal = std::clamp(integerArg(args, "goal_ml", 2000), 500, 5000);
    // The whole profile is copied and handed back with one field changed, which keeps the other
    // settings as they were.
    UserProfile changed = user->profile();
    changed.dailyGoalMl = goal;
    user->updateProfile(std::move(changed));
    ordered_json result = ordered_json::object();
    result["success"] = true;
    result["new_goal_ml"] = goal;
    result["message"] = str(QStringLiteral("每日饮水目标已更新为 %1ml").arg(goal));
    co_return encode(result);
}

QCoro::Task<ToolResult> weather(UserProvider* user) {
    const auto& w = user->weather();
    // Without weather data the call ends here, before w is dereferenced.
    if (!w) co_return errorObject("天气数据暂不可用");
    ordered_json result = ordered_json::object();
    result["temperature"] = w->temperature;
    result["apparent_temperature"] = w->apparentTemp;
    result["humidity"] = w->humidity;
    result["uv_index"] = w->uvIndexMax;
    result["weather"] = str(w->weatherDescription());
    result["temp_max"] = w->tempMax;
    result["temp_min"] = w->tempMin;
    co_return encode(result);
}

QCoro::Task<ToolResult> dailyRecommendation(UserProvider* user) {
    const int goal = user->profile().dailyGoalMl;
    const auto& prediction = user->goalPrediction();
    ordered_json factors = ordered_json::object();
    if (prediction) {
        // Keyed by label, so if two factors share a label the later one replaces the earlier.
        // Without a prediction the object stays empty but is still sent.
        for (const auto& f : prediction->factors) factors[str(f.label)] = f.fraction;
    }
    ordered_json result = ordered_json::object();
    result["current_goal_ml"] = goal;
    // Falls back to the current goal when there is no dynamic one, so the model gets a number in
    // either case.
    result["recommended_ml"] = user->dynamicGoal().value_or(goal);
    result["factors"] = std::move(factors);
    result["explanation"] = prediction ? str(prediction->explanation) : std::string("基于体重的标准推荐");
    co_return encode(result);
}

QCoro::Task<ToolResult> saveHealthNote(MemoryService* memory, const Clock* clock, ordered_json args) {
    const QString content = requiredArgText(args, "content");
    const QString category = requiredArgText(args, "category");
    // Clamped like the daily goal: 0 becomes 1 and 9 becomes 5. An absent importance counts as 3,
    // as the schema text tells the model.
    const int importance = std::clamp(integerArg(args, "importance", 3), 1, 5);
    MemoryFact fact;
    // The id is the clock's microsecond reading, so notes have different ids as long as they are
    // saved at different readings.
    fact.id = QString::number(clock->nowMicros());
    fact.category = category;
    fact.content = content;
    fact.createdAt = clock->now();
    fact.importance = importance;
    memory->addFact(fact);
    ordered_json result = ordered_json::object();
    result["success"] = true;
    result["saved_content"] = str(content);
    result["category"] = str(category);
    co_return encode(result);
}

QCoro::Task<ToolResult> setReminder(ObjectStore* objects, NotificationService* notifications,
                                    const Clock* clock, ordered_json args) {
    const QString title = requiredArgText(args, "title");
    const QString timeText = requiredArgText(args, "datetime");
    const QString repeat = textOr(args, "repeat", QStringLiteral("none"));

    // A time without an offset is understood in the clock's zone. Both time checks come before the
    // put below, so a rejected request stores nothing.
    const auto requested = tools::parseModelDateTime(timeText, clock->timeZone());
    if (!requested) co_return errorObject("无效的时间格式");
    const auto when = tools::firstReminderTime(*requested, repeat, clock->now());
    if (!when) co_return errorObject("提醒时间不能是过去的时间");

    CustomReminder reminder;
    reminder.id = QString::number(clock->nowMicros());
    reminder.title = title;
    reminder.datetime = *when;
    reminder.repeat = repeat;
    reminder.notificationId = NotificationService::customReminderId(clock->nowMs());
    reminder.active = true;
    // Stored under its own id before scheduling starts. The record also holds the notification id
    // passed to the scheduler, which ties the two together.
    Box<CustomReminder>(*objects, BoxNames::CustomReminders).put(reminder.id, reminder);

    const int id = reminder.notificationId;
    const QDateTime at = *when;
    auto scheduling = notifications->scheduleCustomReminder(id, repeat, at, title);
    co_await std::move(scheduling);

    ordered_json result = ordered_json::object();
    result["success"] = true;
    result["title"] = str(title);
    // As the model sent it, so the model recognises its own request.
    result["datetime"] = str(timeText);
    result["repeat"] = str(repeat);
    co_return encode(result);
}

}  // namespace

namespace tools {

// Accepts a bare date, or a date and time separated by "T" or a space, with or without an offset.
// The result is expressed in the given zone; text that can't be read gives nullopt.
std::optional<QDateTime> parseModelDateTime(const QString& text, const QTimeZone& zone) {
    QString t = text.trimmed();
    // Ten characters is the length of yyyy-MM-dd, so such text is read as a date alone and means
    // midnight at its start. Anything else of that length is rejected.
    if (t.size() == 10) {
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        return QDateTime(date, QTime(0, 0), zone);
    }
    // Turns "2025-03-04 08:30" into the ISO form with "T" at index 10. The size test keeps at(10)
    // within the text.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' ')) t[10] = QLatin1Char('T');
    const QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid()) return std::nullopt;
    // Without an offset, Qt takes the text as the system's local time. The date and time are
    // therefore placed in the given zone unconverted, so 08:30 stays 08:30 even if the system runs
    // in another zone.
    if (parsed.timeSpec() == Qt::LocalTime) {
        const QDateTime local(parsed.date(), parsed.time(), zone);
        if (!local.isValid()) return std::nullopt;
        return local;
    }
    // Text with "Z" or an offset names a fixed instant, so it is converted: 08:30Z becomes 16:30
    // in a zone eight hours ahead.
    return parsed.toTimeZone(zone);
}

std::optional<QDateTime> firstReminderTime(const QDateTime& requested, const QString& repeat,
                                           const QDateTime& now) {
    // A time that is not yet past is returned unchanged, seconds included, whatever the repeat
    // mode. Only past times are moved forward below.
    if (requested >= now) return requested;
    const QTimeZone zone = now.timeZone();
    // Hours and minutes are read as they stand in requested and reused in now's zone, so both
    // arguments should be in the same zone. Seconds are dropped: 08:30:45 becomes 08:30.
    const QTime timeOfDay(requested.time().hour(), requested.time().minute());
    // Whole calendar days, so the reminder keeps its wall-clock time across a daylight-saving change.
    if (repeat == QLatin1String("daily")) {
        QDateTime at(now.date(), timeOfDay, zone);
        // With 08:30 requested, a call at 08:00 gives today and a call at 09:00 gives tomorrow.
        if (at < now) at = QDateTime(now.date().addDays(1), timeOfDay, zone);
        return at;
    }
    if (repeat == QLatin1String("weekly")) {
        // Days until the requested weekday, 0 to 6. The remainder of a negative number is negative
        // in C++, hence the added 7: Monday (1) requested on Thursday (4) gives -3, then 4, which
        // is next Monday.
        const int days = ((requested.date().dayOfWeek() - now.date().dayOfWeek()) % 7 + 7) % 7;
        QDateTime at(now.date().addDays(days), timeOfDay, zone);
        // Takes effect when the weekday is today (days is 0) but the time has passed; the reminder
        // then moves a full week on.
        if (at < now) at = QDateTime(now.date().addDays(days + 7), timeOfDay, zone);
        return at;
    }
    // A past time with any other repeat value, "none" included, has no next occurrence.
    return std::nullopt;
}

}  // namespace tools

std::vector<FunctionDefinition> createDrinkTools(UserProvider& user) {
    ordered_json properties = ordered_json::object();
    properties["ml"] = param("integer", "喝水量，单位毫升");
    properties["type"] = param("string", "饮品类型图标，如 💧 水、☕ 咖啡、🍵 茶等");
    properties["desc"] = param("string", "饮品描述，如 温水、咖啡、绿茶等");
    // The lambda captures this pointer by value and is not a coroutine itself; it passes pointer
    // and arguments by value into one. The coroutine keeps its own copies, so a running call
    // doesn't depend on the lambda still existing. The other create functions follow the same
    // pattern.
    UserProvider* u = &user;
    return {FunctionDefinition{
        QStringLiteral("add_drink"),
        QStringLiteral("在用户明确要记录本次饮水、且能确定毫升数（或明确说一杯/一瓶等可换算）时调用。"
                       "禁止因消息里单独出现数字就调用；意图不清时先文字确认，不要调用本工具。"),
        schema(std::move(properties), {"ml"}),
        [u](ordered_json args) { return addDrink(u, std::move(args)); },
    }};
}

std::vector<FunctionDefinition> createProfileTools(UserProvider& user) {
    UserProvider* u = &user;
    ordered_json goalProperties = ordered_json::object();
    goalProperties["goal_ml"] = param("integer", "新的每日饮水目标，单位毫升");
    // The two query tools have an empty schema, and their lambdas drop whatever arguments arrive.
    return {
        FunctionDefinition{QStringLiteral("get_today_progress"), QStringLiteral("查询今日饮水进度"), schema(),
                           [u](ordered_json) { return todayProgress(u); }},
        FunctionDefinition{QStringLiteral("get_user_profile"), QStringLiteral("查询用户基本信息和健康数据"),
                           schema(), [u](ordered_json) { return userProfile(u); }},
        FunctionDefinition{
            QStringLiteral("update_daily_goal"),
            QStringLiteral("仅在用户明确要修改「每日饮水目标」时调用。勿因闲聊中出现的数字就修改目标。"),
            schema(std::move(goalProperties), {"goal_ml"}),
            [u](ordered_json args) { return updateDailyGoal(u, std::move(args)); },
        },
    };
}

std::vector<FunctionDefinition> createWeatherTools(UserProvider& user) {
    UserProvider* u = &user;
    return {
        FunctionDefinition{QStringLiteral("get_weather"), QStringLiteral("获取用户当前位置的天气数据"),
                           schema(), [u](ordered_json) { return weather(u); }},
        FunctionDefinition{QStringLiteral("get_daily_recommendation"),
                           QStringLiteral("获取 AI 基于天气和用户信息计算的每日饮水推荐量（只读）"), schema(),
                           [u](ordered_json) { return dailyRecommendation(u); }},
    };
}

std::vector<FunctionDefinition> createMemoryTools(MemoryService& memory, const Clock& clock) {
    ordered_json properties = ordered_json::object();
    properties["content"] = param("string", "要保存的信息内容");
    properties["category"] =
        enumParam("string", {"health", "preference", "habit", "event"},
                  "信息类别：health=健康数据, preference=偏好, habit=习惯, event=待关注事件");
    // Not in the required list below, since saveHealthNote supplies a default.
    properties["importance"] = param("integer", "重要性 1-5，默认 3");
    MemoryService* m = &memory;
    const Clock* c = &clock;
    return {FunctionDefinition{
        QStringLiteral("save_health_note"),
        QStringLiteral("将用户明确陈述的可归档健康信息、偏好或习惯写入长期记忆。"
                       "勿保存闲聊碎片或不确定内容；未明确同意归档时不要调用。"),
        schema(std::move(properties), {"content", "category"}),
        [m, c](ordered_json args) { return saveHealthNote(m, c, std::move(args)); },
    }};
}

std::vector<FunctionDefinition> createReminderTools(ObjectStore& objects, NotificationService& notifications,
                                                    const Clock& clock) {
    ordered_json properties = ordered_json::object();
    properties["title"] = param("string", "提醒内容");
    properties["datetime"] = param("string", "提醒时间，ISO 8601 格式");
    // Optional for the model: setReminder reads a missing repeat as "none". The other two values
    // must match the strings firstReminderTime compares against.
    properties["repeat"] = enumParam("string", {"none", "daily", "weekly"}, "重复模式，默认 none");
    ObjectStore* o = &objects;
    NotificationService* n = &notifications;
    const Clock* c = &clock;
    return {FunctionDefinition{
        QStringLiteral("set_reminder"),
        QStringLiteral("在用户明确需要定时提醒（体检、吃药、某时刻喝水等）时调用。"
                       "勿把随意数字或闲聊当作提醒时间；时间或意图不清时先文字确认，不要调用。"),
        schema(std::move(properties), {"title", "datetime"}),
        [o, n, c](ordered_json args) { return setReminder(o, n, c, std::move(args)); },
    }};
}

}  // namespace tidelo
