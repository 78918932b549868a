/*
 * Carries one day's drinking plan from the stored record, or from a fresh model answer, to its
 * ticks and reminders. A load shows the stored plan if there is one and otherwise fetches the
 * weather, which goes into the prompt together with the person's inputs. The answer is streamed,
 * parsed, stored under its date and shown, and the slot actions then work on that shown plan. The
 * steps meet in shared members such as status_, todayPlan_, weather_ and errorMessage_. One
 * signal, changed(), covers every property, so related members are written before it is emitted.
 */
#include "features/plan/providers/plan_provider.h"

#include <QJsonDocument>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "ai/ai_service.h"
#include "app_core.h"
#include "features/plan/utils/plan_prompt_builder.h"
#include "features/plan/utils/plan_view_logic.h"
#include "models/json_fields.h"
#include "net/http_error.h"
#include "platform/clock.h"
#include "platform/notification_backend.h"
#include "providers/user_provider.h"
#include "services/location_service.h"
#include "services/notification_service.h"
#include "services/weather_service.h"
#include "storage/boxes.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"
#include "utils/network_gate.h"

namespace tidelo {

using nlohmann::ordered_json;

// ---- the controller -----------------------------------------------------------------------------

const QStringList& PlanProvider::activityTypes() {
    // Built on the first call and handed out by reference afterwards. setActivityType does not
    // check its argument against this list; the initial value of activityType_ is the first entry.
    static const QStringList types{QStringLiteral("久坐"), QStringLiteral("步行"), QStringLiteral("中等运动"),
                                   QStringLiteral("高强度运动")};
    return types;
}

QString PlanProvider::statusName(PlanStatus status) {
    switch (status) {
        case PlanStatus::idle: return QStringLiteral("idle");
        case PlanStatus::loadingPlan: return QStringLiteral("loadingPlan");
        case PlanStatus::loadingWeather: return QStringLiteral("loadingWeather");
        case PlanStatus::inputReady: return QStringLiteral("inputReady");
        case PlanStatus::weatherError: return QStringLiteral("weatherError");
        case PlanStatus::generating: return QStringLiteral("generating");
        case PlanStatus::hasPlan: return QStringLiteral("hasPlan");
        case PlanStatus::parseError: return QStringLiteral("parseError");
    }
    // Every enumerator returns above, so only a value cast from outside the enum gets here. Having
    // no default case lets the compiler warn when a new status has no name yet.
    return QString();
}

// Apart from ai, which sourcesOf fills, the members are references into the core, so the core must
// outlive any provider built from them.
PlanProvider::Services PlanProvider::servicesOf(AppCore& core) {
    return Services{.user = core.user(),
                    .clock = core.clock(),
                    .database = core.database(),
                    .objects = core.objects(),
                    .tasks = core.tasks(),
                    .networkGate = core.networkGate(),
                    .location = core.location(),
                    .weather = core.weather(),
                    .notifications = core.notifications(),
                    .ai = AiService::sourcesOf(core)};
}

PlanProvider::PlanProvider(Services services, QObject* parent)
    : QObject(parent),
      services_(services),
      user_(services.user),
      plans_(services.objects, BoxNames::TodayPlans) {}

PlanProvider::~PlanProvider() = default;

// Worked out on each call, so the first call after midnight already yields the new day's key.
// generatePlan formats plan.date with the same function, which is what lets a stored plan be found
// again here.
QString PlanProvider::_todayKey() const {
    return UserProvider::formatDate(services_.clock.today());
}

// An empty override means "not set", so clearing it brings the profile's time back.
QString PlanProvider::effectiveWakeTime() const {
    return wakeTimeOverride_.isEmpty() ? user_.profile().wakeTime : wakeTimeOverride_;
}

// Emits even when the status stays the same. Callers rely on this as the notification for the
// other members they have just written, so those writes must come before the call.
void PlanProvider::_setStatus(PlanStatus status) {
    status_ = status;
    emit changed();
}

void PlanProvider::setActivityType(const QString& type) {
    activityType_ = type;
    emit changed();
}

void PlanProvider::setWakeTimeOverride(const QString& time) {
    wakeTimeOverride_ = time;
    emit changed();
}

void PlanProvider::setInputExpanded(bool expanded) {
    inputExpanded_ = expanded;
    emit changed();
}

// ---- loading ------------------------------------------------------------------------------------

std::optional<TodayPlan> PlanProvider::_readTodayPlan() const {
    try {
        // No record gives nullopt silently, while a record that throws in get() or checkReadable()
        // gives nullopt with a log line. Callers treat both as a day without a plan.
        std::optional<TodayPlan> stored = plans_.get(_todayKey());
        // Its slot lists are read here, once, so that no later property read of the screen can
        // meet a damaged one.
        if (stored) stored->checkReadable();
        return stored;
    } catch (...) {
        // A record this version cannot read is left in the box; the tab offers a new plan, and
        // storing that one replaces it.
        log::line(QStringLiteral("Error loading today plan: %1").arg(describeException(std::current_exception())));
        return std::nullopt;
    }
}

bool PlanProvider::reloadFromStore() {
    // A load, a forecast or a generation in flight decides for itself what to show.
    switch (status_) {
    case PlanStatus::loadingPlan:
    case PlanStatus::loadingWeather:
    case PlanStatus::generating:
        return false;
    default:
        break;
    }
    std::optional<TodayPlan> stored = _readTodayPlan();
    // The plan on screen stays when the store has nothing readable for today, and an equal record
    // causes no signal. If no plan is shown yet, any stored one counts as a change.
    if (!stored || (todayPlan_ && *todayPlan_ == *stored)) return false;
    todayPlan_ = std::move(stored);
    inputExpanded_ = false;
    _setStatus(PlanStatus::hasPlan);
    return true;
}

QCoro::Task<void> PlanProvider::loadTodayPlan() {
    QPointer<PlanProvider> self(this);
    _setStatus(PlanStatus::loadingPlan);
    std::optional<TodayPlan> stored = _readTodayPlan();
    // A stored plan ends the load before any network work, so weather_ can still be empty while a
    // plan is shown.
    if (stored) {
        todayPlan_ = std::move(stored);
        inputExpanded_ = false;
        _setStatus(PlanStatus::hasPlan);
        co_return;
    }
    NetworkGate& gate = services_.networkGate;
    if (!gate.isOpen()) {
        // The forecast is network work: the tab shows it loading until the process lets it go.
        _setStatus(PlanStatus::loadingWeather);
        // This coroutine has ended by the time the gate opens, so nobody is left to await the
        // weather load; the background tasks take it over under a name for their log.
        gate.whenOpen(this, [this] {
            services_.tasks.start(loadWeatherByGps(), QStringLiteral("PlanProvider: weather load"));
        });
        co_return;
    }
    co_await loadWeatherByGps();
}

namespace {

// What the weather card says when the forecast could not be had: a weather service that cannot
// be reached (or answers with an error) is said to be so, rather than blaming the person's
// location or the city they typed; `otherwise` is for the rest (no such city, no position).
QString weatherFailureText(const std::exception_ptr& error, const QString& otherwise) {
    // An exception_ptr reveals its type only by being thrown again, so the catch clauses do the
    // sorting. The pointer must not be null, as rethrow_exception requires a real exception.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError&) {
        return QStringLiteral("无法连接天气服务，请检查网络后重试");
    } catch (...) {
        return otherwise;
    }
}

}  // namespace

QCoro::Task<void> PlanProvider::loadWeatherByGps() {
    QPointer<PlanProvider> self(this);
    _setStatus(PlanStatus::loadingWeather);
    // Services of the core, which outlives every controller.
    LocationService& location = services_.location;
    WeatherService& weatherService = services_.weather;
    try {
        const Location here = co_await location.getCurrentLocation();
        WeatherData weather = co_await weatherService.getWeather(here.lat, here.lon);
        // The controller can be destroyed while a request is running, and `this` would then dangle
        // in the coroutine frame. So self is tested after a wait and before the next member is
        // written; the two service references above stay usable without it.
        if (!self) co_return;
        weather_ = std::move(weather);
        // The default position has a fixed name, which saves the reverse lookup. A real position
        // for which the lookup returns no name is shown as 当前位置, so a successful load leaves
        // cityName_ set.
        if (here.isDefault) {
            cityName_ = QStringLiteral("北京");
        } else {
            const std::optional<QString> place = co_await weatherService.reverseGeocode(here.lat, here.lon);
            if (!self) co_return;
            cityName_ = place.value_or(QStringLiteral("当前位置"));
        }
        _setStatus(PlanStatus::inputReady);
    } catch (...) {
        log::line(QStringLiteral("Error loading weather: %1").arg(describeException(std::current_exception())));
        if (!self) co_return;
        // Status and message are both in place before the one signal, so the screen cannot pair
        // the error state with an earlier text.
        status_ = PlanStatus::weatherError;
        errorMessage_ =
            weatherFailureText(std::current_exception(), QStringLiteral("定位失败，请手动输入城市名"));
        emit changed();
    }
}

// The city is taken by value because the coroutine needs it after its waits, for cityName_ and for
// the error text, when a caller's string may be gone.
QCoro::Task<void> PlanProvider::loadWeatherByCity(QString city) {
    QPointer<PlanProvider> self(this);
    _setStatus(PlanStatus::loadingWeather);
    WeatherService& weatherService = services_.weather;
    try {
        const GeoPoint point = co_await weatherService.geocodeCity(city);
        WeatherData weather = co_await weatherService.getWeather(point.lat, point.lon);
        if (!self) co_return;
        weather_ = std::move(weather);
        cityName_ = city;
        status_ = PlanStatus::inputReady;
    } catch (...) {
        log::line(QStringLiteral("Error loading weather: %1").arg(describeException(std::current_exception())));
        if (!self) co_return;
        status_ = PlanStatus::weatherError;
        errorMessage_ = weatherFailureText(std::current_exception(),
                                           QStringLiteral("找不到城市\"%1\"，请重新输入").arg(city));
    }
    // Reached by success and failure alike, both having tested self after their last wait.
    emit changed();
}

// ---- generation ---------------------------------------------------------------------------------

void PlanProvider::_generationFailed(const QString& message) {
    status_ = PlanStatus::parseError;
    errorMessage_ = message;
    emit changed();
}

QCoro::Task<void> PlanProvider::generatePlan() {
    QPointer<PlanProvider> self(this);
    status_ = PlanStatus::generating;
    // The previous run's text and error go before the signal, so the screen starts this run blank.
    // todayPlan_ is left alone: an earlier plan survives if this run fails.
    streamingText_.clear();
    errorMessage_.reset();
    emit changed();

    try {
        // Each plan has its own client, closed when the answer is in.
        auto opening = AiService::open(services_.ai);
        const std::unique_ptr<AiService> service = co_await std::move(opening);
        if (!self) co_return;

        // The inputs are read once the service is open, so a note edited during that wait still
        // gets in. City and weather may both be empty here, and the builder takes them as
        // optionals.
        const QString userMessage = PlanPromptBuilder::build(
            activityType_, cityName_, note_, user_, effectiveWakeTime(), weather_, services_.clock.now());
        ordered_json messages = ordered_json::array();
        messages.push_back({{"role", "system"}, {"content", PlanPromptBuilder::systemText().toStdString()}});
        messages.push_back({{"role", "user"}, {"content", userMessage.toStdString()}});

        // Finished tool calls and the end marker carry nothing for a plan.
        auto answering = collectAnswer(*service, std::move(messages), ordered_json::array(), this,
                                       [this](const QString& soFar) {
                                           // The callback's text replaces the old one instead of
                                           // being appended, as it holds the answer from its
                                           // start. The finished value is also what gets parsed
                                           // below.
                                           streamingText_ = soFar;
                                           emit changed();
                                       });
        const std::optional<CollectedAnswer> answer = co_await std::move(answering);
        if (!answer) co_return;
        service->dispose();
        const std::optional<QString>& aiError = answer->error;

        // The order of the three checks matters: a request that broke off may have left partial
        // text behind, so its error is reported before the text is judged as blank or unreadable.
        if (aiError) {
            _generationFailed(QStringLiteral("AI 请求失败：") + *aiError);
            co_return;
        }
        if (streamingText_.trimmed().isEmpty()) {
            status_ = PlanStatus::parseError;
            errorMessage_ = QStringLiteral("模型未返回内容，请重试（可查看控制台 PlanProvider 日志）");
            log::line(QStringLiteral("PlanProvider.generatePlan: streamingText empty"));
            emit changed();
            co_return;
        }
        const std::optional<TodayPlanParsed> parsed = readPlanAnswer(streamingText_);
        if (!parsed) {
            _generationFailed(QStringLiteral("AI 返回格式异常，请重试（终端会打印原始片段便于排查）"));
            co_return;
        }

        // One clock reading serves both the date and generatedAt, so they cannot fall on different
        // days. It is taken after the answer: a run begun at 23:59 and answered at 00:01 is stored
        // under the new day.
        const QDateTime now = services_.clock.now();
        TodayPlan plan;
        plan.date = UserProvider::formatDate(now.date());
        plan.summary = parsed->summary;
        plan.totalMl = parsed->totalMl;
        plan.slotsJson = TodayPlan::slotsToJson(parsed->timeSlots);
        plan.activityType = activityType_;
        plan.temperature = weather_ ? std::optional<double>(weather_->temperature) : std::nullopt;
        plan.cityName = cityName_;
        plan.generatedAt = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // An empty JSON list: a new plan starts without ticks, even when it replaces one from the
        // same day that had some.
        plan.completedSlotsJson = QStringLiteral("[]");

        // Stored first, shown second. If put() throws, the catch below reports the failure and
        // todayPlan_ still holds the earlier plan. The put must also precede the move, which
        // empties `plan`.
        plans_.put(plan.date, plan);
        todayPlan_ = std::move(plan);
        inputExpanded_ = false;
        _setStatus(PlanStatus::hasPlan);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (!self) co_return;
        _generationFailed(QStringLiteral("生成失败：") + error);
    }
}

// ---- slot actions -------------------------------------------------------------------------------

QCoro::Task<void> PlanProvider::logSlotDrink(PlanTimeSlot slot) {
    if (!todayPlan_) co_return;
    QPointer<PlanProvider> self(this);
    const int ml = slot.ml;
    const QString description = slot.note;
    const QString icon = QStringLiteral("💧");
    // The drink is stored before the tick, so an addDrink that throws leaves the slot unticked.
    co_await user_.addDrink(ml, description, icon);
    // The plan of this moment: a reset while the drink was stored leaves nothing to mark.
    if (!self || !todayPlan_) co_return;
    _changeCompleted([&](QStringList& completed) {
        // Ticks are kept by slot time, without duplicates. A time already present leaves the list
        // unchanged, and _changeCompleted then skips the write.
        if (!completed.contains(slot.time)) completed.append(slot.time);
    });
}

QCoro::Task<void> PlanProvider::unlogSlot(QString time) {
    if (!todayPlan_) co_return;
    // Removing one entry is enough because logSlotDrink never adds a time twice. A time that is
    // not ticked changes nothing.
    _changeCompleted([&](QStringList& completed) { completed.removeOne(time); });
}

// Requires todayPlan_ to be set; both callers test it first. `change` runs inside the transaction,
// so it should only edit the list it is given.
void PlanProvider::_changeCompleted(const std::function<void(QStringList&)>& change) {
    // On the plan as stored now, so a tick from another process (or window) is kept.
    std::optional<TodayPlan> updated;
    services_.database.transaction([&] {
        // Looked up by the shown plan's own date, not by _todayKey(), so a plan still on screen
        // after midnight gets its ticks in its own record.
        const std::optional<TodayPlan> stored = plans_.get(todayPlan_->date);
        if (!stored) return;
        QStringList completed = stored->completedSlots();
        const QStringList before = completed;
        change(completed);
        // Nothing to write, but the stored record is still taken over. If another process ticked
        // 09:00 and this call ticks 09:00 too, the screen picks up that tick without a second
        // write.
        if (completed == before) {
            updated = stored;
            return;
        }
        updated = stored->copyWithCompleted(completed);
        plans_.put(updated->date, *updated);
    });
    // The record has gone from the store, so the shown plan is left as it is and no signal is
    // sent.
    if (!updated) return;
    todayPlan_ = std::move(updated);
    emit changed();
}

QCoro::Task<void> PlanProvider::_cancelSlotReminders() {
    NotificationService& notifications = services_.notifications;
    // Each cancellation has its own try, so a failure in the first does not skip the second, and
    // neither keeps scheduleSlotReminders from going on.
    try {
        co_await notifications.cancelPlanReminders();
    } catch (...) {
        log::line(QStringLiteral("Error cancelling plan reminders: %1")
                      .arg(describeException(std::current_exception())));
    }
    // A longer plan scheduled some of its slots past the first twenty ids; whatever of those is
    // still pending goes too, so a new run never leaves an earlier plan's reminder behind.
    try {
        const int first = NotificationService::kPlanLastId + 1;
        const int last = kSlotReminderLastId;
        co_await notifications.cancelPendingInRange(first, last);
    } catch (...) {
        log::line(QStringLiteral("Error cancelling plan reminders: %1")
                      .arg(describeException(std::current_exception())));
    }
}

QCoro::Task<int> PlanProvider::scheduleSlotReminders() {
    if (!todayPlan_) co_return 0;
    // The plan as it is now; ticks during the run do not change which slots get reminders.
    const QList<PlanTimeSlot> slotList = todayPlan_->timeSlots();
    NotificationService& notifications = services_.notifications;
    co_await _cancelSlotReminders();

    const QDateTime now = services_.clock.now();
    int count = 0;
    for (qsizetype i = 0; i < slotList.size(); ++i) {
        const PlanTimeSlot& slot = slotList[i];
        QDateTime when;
        try {
            when = plan::slotDateTime(slot.time, now);
        } catch (...) {
            log::line(QStringLiteral("Error parsing slot time \"%1\": %2")
                          .arg(slot.time, describeException(std::current_exception())));
            continue;
        }
        // A slot exactly at the current moment counts as gone: at 10:00:00 the 10:00 slot gets no
        // reminder, the 10:01 slot does.
        if (when <= now) continue;
        // The highest usable index is 7999 - 1000 = 6999. Slot 6999 gets id 7999; slot 7000 is
        // logged and skipped, as its id would leave the range that _cancelSlotReminders clears.
        if (i > kSlotReminderLastId - kSlotReminderFirstId) {
            log::line(QStringLiteral("Error scheduling reminder for slot %1: no reminder id left for slot %2")
                          .arg(slot.time, QString::number(i)));
            continue;
        }
        // The id follows the slot's index in the whole plan, past slots included. If slots 0 to 2
        // are over, the first reminder still has id 1003.
        const int id = kSlotReminderFirstId + int(i);
        const QString repeat = QStringLiteral("none");
        // One pass over the pattern: a chained arg() would read a "%1" in the model's note as a
        // placeholder of its own.
        const QString body = QStringLiteral("%1（%2ml）").arg(slot.note, QString::number(slot.ml));
        bool scheduled = false;
        try {
            co_await notifications.scheduleCustomReminder(id, repeat, when, body);
            scheduled = true;
        } catch (...) {
            log::line(QStringLiteral("Error scheduling reminder for slot %1: %2")
                          .arg(slot.time, describeException(std::current_exception())));
        }
        if (scheduled) ++count;
    }
    co_return count;
}

QCoro::Task<void> PlanProvider::adoptAsGoal() {
    if (!todayPlan_) co_return;
    QPointer<PlanProvider> self(this);
    // The profile in memory changes before the save, which writes that same profile. The signal
    // waits until the save has succeeded.
    user_.profile().dailyGoalMl = todayPlan_->totalMl;
    co_await user_.saveProfile();
    if (!self) co_return;
    emit changed();
}

// The stored record goes first, so a store error leaves the shown state untouched. Weather, city,
// activity, note and wake-up time are kept, ready for another generatePlan.
void PlanProvider::reset() {
    plans_.remove(_todayKey());
    todayPlan_.reset();
    streamingText_.clear();
    errorMessage_.reset();
    inputExpanded_ = true;
    _setStatus(PlanStatus::inputReady);
}

// ---- property readers ---------------------------------------------------------------------------

QVariant PlanProvider::cityNameVariant() const { return cityName_ ? QVariant(*cityName_) : QVariant(); }

QVariant PlanProvider::errorMessageVariant() const {
    return errorMessage_ ? QVariant(*errorMessage_) : QVariant();
}

// The keys are the names QML reads, so renaming one here breaks the weather card without a compile
// error.
QVariant PlanProvider::weatherVariant() const {
    if (!weather_) return QVariant();
    return QVariantMap{
        {QStringLiteral("temperature"), weather_->temperature},
        {QStringLiteral("apparentTemp"), weather_->apparentTemp},
        {QStringLiteral("humidity"), weather_->humidity},
        {QStringLiteral("uvIndexMax"), weather_->uvIndexMax},
        {QStringLiteral("weatherCode"), weather_->weatherCode},
        {QStringLiteral("description"), weather_->weatherDescription()},
    };
}

QVariant PlanProvider::todayPlanVariant() const {
    if (!todayPlan_) return QVariant();
    // Read by the screen: nothing may be thrown from here into the QML engine.
    try {
        ordered_json json = todayPlan_->toJson();
        const QStringList& completed = todayPlan_->completedSlots();
        // The loop edits the slots inside `json` by reference. Ticks are matched by the time text
        // exactly as written, so "9:00" does not match a tick for "09:00".
        for (auto& slot : json["slots"])
            slot["completed"] = completed.contains(QString::fromStdString(slot["time"].get<std::string>()));
        // Writing the JSON out and parsing it with Qt turns the nlohmann tree into the nested maps
        // and lists QML can read.
        return QJsonDocument::fromJson(QByteArray::fromStdString(json.dump())).toVariant();
    } catch (...) {
        log::line(
            QStringLiteral("Error reading today plan: %1").arg(describeException(std::current_exception())));
        return QVariant();
    }
}

}  // namespace tidelo
