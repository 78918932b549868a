#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "ai/ai_service.h"
#include "features/plan/models/plan_time_slot.h"
#include "features/plan/models/today_plan.h"
#include "features/plan/utils/plan_answer.h"
#include "models/weather_data.h"
#include "storage/object_store.h"

namespace tidelo {

class AppCore;
class BackgroundTasks;
class Clock;
class Database;
class LocationService;
class NetworkGate;
class NotificationService;
class ObjectStore;
class WeatherService;
class UserProvider;

// The controller of the plan tab: today's stored plan, the inputs for a new one (activity, note,
// wake-up time, the weather and its place), the AI generation, and the slot actions (tick, untick,
// reminders, adopting the total as the goal, discarding). The main shell creates one; the command
// line makes its own. Every change of state is announced by changed().
class PlanProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(PlanStatus status READ status NOTIFY changed)
    Q_PROPERTY(QString activityType READ activityType WRITE setActivityType NOTIFY changed)
    // Set by the input field on every keystroke without a notification.
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(QString wakeTimeOverride READ wakeTimeOverride WRITE setWakeTimeOverride NOTIFY changed)
    Q_PROPERTY(QString effectiveWakeTime READ effectiveWakeTime NOTIFY changed)
    // null until a weather load named a place
    Q_PROPERTY(QVariant cityName READ cityNameVariant NOTIFY changed)
    // null without weather; else {temperature, apparentTemp, humidity, uvIndexMax, weatherCode, description}
    Q_PROPERTY(QVariant weather READ weatherVariant NOTIFY changed)
    Q_PROPERTY(QString streamingText READ streamingText NOTIFY changed)
    Q_PROPERTY(QVariant errorMessage READ errorMessageVariant NOTIFY changed)
    Q_PROPERTY(bool inputExpanded READ inputExpanded WRITE setInputExpanded NOTIFY changed)
    Q_PROPERTY(bool hasTodayPlan READ hasTodayPlan NOTIFY changed)
    // null without a plan; else the record's JSON form with each slot's "completed" flag added
    Q_PROPERTY(QVariant todayPlan READ todayPlanVariant NOTIFY changed)

public:
    enum class PlanStatus { idle, loadingPlan, loadingWeather, inputReady, weatherError, generating, hasPlan, parseError };
    Q_ENUM(PlanStatus)

    // Plan slot reminders use 1000 + the slot's index. The first twenty ids are the block the
    // notification service cancels for plans; the ids after it, up to the care block, belong to
    // plans too, so a plan of any realistic length keeps one id per slot.
    static constexpr int kSlotReminderFirstId = 1000;
    static constexpr int kSlotReminderLastId = 7999;

    static const QStringList& activityTypes();  // 久坐, 步行, 中等运动, 高强度运动
    static QString statusName(PlanStatus status);

    struct Services {
        UserProvider& user;
        Clock& clock;
        Database& database;
        ObjectStore& objects;
        BackgroundTasks& tasks;
        NetworkGate& networkGate;
        LocationService& location;
        WeatherService& weather;
        NotificationService& notifications;
        // Where the AI route for a new plan is read from.
        AiService::Sources ai;
    };
    // The core's own (the command line, the app, the tests).
    static Services servicesOf(AppCore& core);
    explicit PlanProvider(Services services, QObject* parent = nullptr);
    ~PlanProvider() override;

    // --- state -------------------------------------------------------------------------------
    PlanStatus status() const { return status_; }
    const QString& activityType() const { return activityType_; }
    const QString& note() const { return note_; }
    const QString& wakeTimeOverride() const { return wakeTimeOverride_; }
    // The override when set, else the profile's wake-up time.
    QString effectiveWakeTime() const;
    const std::optional<WeatherData>& weather() const { return weather_; }
    const std::optional<QString>& cityName() const { return cityName_; }
    const QString& streamingText() const { return streamingText_; }
    const std::optional<TodayPlan>& todayPlan() const { return todayPlan_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    bool inputExpanded() const { return inputExpanded_; }
    bool hasTodayPlan() const { return todayPlan_.has_value(); }

    // --- inputs --------------------------------------------------------------------------------
    void setActivityType(const QString& type);
    void setWakeTimeOverride(const QString& time);
    void setInputExpanded(bool expanded);
    // No notification: the field that types it already shows it.
    void setNote(const QString& note) { note_ = note; }

    // --- operations ----------------------------------------------------------------------------
    // Today's stored plan, or (without one) the weather by position for a new one.
    QCoro::Task<void> loadTodayPlan();
    // Takes over today's plan as stored when another process changed it (a tick or a new plan
    // from the command line); nothing while a load or a generation runs here, or when nothing
    // differs. True when the plan shown changed.
    bool reloadFromStore();
    // Weather at the device's position (the default place when there is none). Never throws.
    QCoro::Task<void> loadWeatherByGps();
    // Weather of a city by name (trimmed, not empty). Never throws.
    QCoro::Task<void> loadWeatherByCity(QString city);
    // Asks the model for today's plan, collecting its answer in streamingText, and stores it.
    // Ends in hasPlan or parseError (with errorMessage). Never throws.
    QCoro::Task<void> generatePlan();
    // Records the slot's drink in today's intake, then marks the slot ticked. Store errors fail it.
    QCoro::Task<void> logSlotDrink(PlanTimeSlot slot);
    // Removes the tick (the recorded drink stays). Store errors fail it.
    QCoro::Task<void> unlogSlot(QString time);
    // Replaces the plan's slot reminders with one for each slot still ahead today; returns how
    // many were scheduled. Never throws.
    QCoro::Task<int> scheduleSlotReminders();
    // Makes the plan's total the daily goal.
    QCoro::Task<void> adoptAsGoal();
    // Discards today's plan (its reminders stay). Store errors fail it.
    void reset();

    // --- property readers ----------------------------------------------------------------------
    QVariant cityNameVariant() const;
    QVariant weatherVariant() const;
    QVariant errorMessageVariant() const;
    QVariant todayPlanVariant() const;

signals:
    void changed();

private:
    QString _todayKey() const;
    // Today's stored plan, checked readable; nullopt when there is none or it cannot be read (logged).
    std::optional<TodayPlan> _readTodayPlan() const;
    void _setStatus(PlanStatus status);
    // Ends a failed generation: parseError with the message.
    void _generationFailed(const QString& message);
    // Applies `change` to today's ticked slots as stored and keeps the result.
    void _changeCompleted(const std::function<void(QStringList&)>& change);
    QCoro::Task<void> _cancelSlotReminders();

    Services services_;
    UserProvider& user_;
    Box<TodayPlan> plans_;

    PlanStatus status_ = PlanStatus::idle;
    QString activityType_ = QStringLiteral("久坐");
    QString note_;
    QString wakeTimeOverride_;
    std::optional<WeatherData> weather_;
    std::optional<QString> cityName_;
    QString streamingText_;
    std::optional<TodayPlan> todayPlan_;
    std::optional<QString> errorMessage_;
    bool inputExpanded_ = true;
};

}  // namespace tidelo
