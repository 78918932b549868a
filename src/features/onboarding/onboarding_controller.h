#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "providers/user_provider.h"

namespace tidelo {

class BackgroundTasks;
class NotificationService;

// The first-run questionnaire behind OnboardingScreen: the answers of the four steps, the texts
// derived from them, and the finish that writes the complete profile. Nothing is stored before
// the finish, so quitting midway leaves the profile as it was.
class OnboardingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What the finish works on, each set once by the screen that builds it.
    Q_PROPERTY(tidelo::UserProvider* userProvider MEMBER userProvider_ REQUIRED)
    Q_PROPERTY(tidelo::NotificationService* notifications MEMBER notifications_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    // 0 to 3; only ever moves forward.
    Q_PROPERTY(int stepIndex READ stepIndex NOTIFY stepIndexChanged)
    Q_PROPERTY(QString nickname READ nickname WRITE setNickname NOTIFY changed)
    Q_PROPERTY(QString gender READ gender WRITE setGender NOTIFY changed)
    Q_PROPERTY(QString activityLevel READ activityLevel WRITE setActivityLevel NOTIFY changed)
    // kg; setting it also sets the goal to the weight-derived goal.
    Q_PROPERTY(double weight READ weight WRITE setWeight NOTIFY changed)
    Q_PROPERTY(int goalMl READ goalMl WRITE setGoalMl NOTIFY changed)
    Q_PROPERTY(QString wakeTime READ wakeTime WRITE setWakeTime NOTIFY changed)
    Q_PROPERTY(QString bedTime READ bedTime WRITE setBedTime NOTIFY changed)
    Q_PROPERTY(int reminderIntervalMin READ reminderIntervalMin WRITE setReminderIntervalMin NOTIFY changed)
    // The interval chip that is selected ("2 小时" for an interval outside the list).
    Q_PROPERTY(QString intervalLabel READ intervalLabel NOTIFY changed)
    // "根据你的体重推荐 {round(weight × 35)}ml" (not clamped, unlike the goal).
    Q_PROPERTY(QString recommendationText READ recommendationText NOTIFY changed)
    // goal / 4000 within 0..1, for the goal step's ring.
    Q_PROPERTY(double goalProgress READ goalProgress NOTIFY changed)
    // "07:00 ~ 23:00 · 每1.5 小时一次"
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    // True while the last step waits for the permission answer and the scheduling.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QStringList genderOptions READ genderOptions CONSTANT)
    Q_PROPERTY(QStringList activityOptions READ activityOptions CONSTANT)
    Q_PROPERTY(QStringList intervalOptions READ intervalOptions CONSTANT)

public:
    explicit OnboardingController(QObject* parent = nullptr);
    OnboardingController(UserProvider& user, NotificationService& notifications, BackgroundTasks& tasks,
                         QObject* parent = nullptr);

    UserProvider* userProvider() const { return userProvider_; }

    int stepIndex() const { return stepIndex_; }
    QString nickname() const { return nickname_; }
    void setNickname(const QString& value);
    QString gender() const { return gender_; }
    void setGender(const QString& value);
    QString activityLevel() const { return activityLevel_; }
    void setActivityLevel(const QString& value);
    double weight() const { return weight_; }
    void setWeight(double kg);
    int goalMl() const { return goalMl_; }
    void setGoalMl(int ml);
    QString wakeTime() const { return wakeTime_; }
    void setWakeTime(const QString& value);
    QString bedTime() const { return bedTime_; }
    void setBedTime(const QString& value);
    int reminderIntervalMin() const { return reminderIntervalMin_; }
    void setReminderIntervalMin(int minutes);
    QString intervalLabel() const { return intervalLabelFor(reminderIntervalMin_); }
    QString recommendationText() const;
    double goalProgress() const;
    QString previewText() const;
    bool busy() const { return busy_; }

    QStringList genderOptions() const;
    QStringList activityOptions() const;
    QStringList intervalOptions() const;

    // The weight-derived goal: round(kg × 35) within 1500..4000.
    static int goalForWeight(double kg);
    // Interval chips: "30 分钟" 30, "1 小时" 60, "1.5 小时" 90, "2 小时" 120; any other label 120.
    static int minutesForIntervalLabel(const QString& label);
    // The chip of an interval; "2 小时" for a value not in the list.
    static QString intervalLabelFor(int minutes);

    // Selects the interval of a chip label.
    Q_INVOKABLE void selectInterval(const QString& label);
    // The buttons of the first three steps: the next step, or the finish after the last one.
    Q_INVOKABLE void nextStep();
    // "开启通知，开始使用": asks for permission, schedules the reminders when granted, then
    // finishes. A refusal or failure does not stop the finish.
    Q_INVOKABLE void enableNotificationsAndFinish();
    // "稍后再说" (and the finish of every path): saves the complete profile and emits finished().
    Q_INVOKABLE void finishOnboarding();

    // The profile the finish writes, from the current answers.
    UserProfile buildProfile() const;

    // The coroutine behind enableNotificationsAndFinish, for callers that wait for it.
    QCoro::Task<void> runEnableNotificationsAndFinish();

signals:
    void stepIndexChanged();
    void changed();
    void busyChanged();
    // The profile has been handed to the UserProvider: the screen replaces itself with "/home".
    void finished();

private:
    void setBusy(bool busy);

    UserProvider* userProvider_ = nullptr;
    NotificationService* notifications_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    int stepIndex_ = 0;
    QString nickname_;
    QString gender_ = QStringLiteral("男");
    QString activityLevel_ = QStringLiteral("久坐");
    double weight_ = 65.0;
    int goalMl_ = goalForWeight(65.0);
    QString wakeTime_ = QStringLiteral("07:00");
    QString bedTime_ = QStringLiteral("23:00");
    int reminderIntervalMin_ = 90;
    bool busy_ = false;
    bool finished_ = false;
};

}  // namespace tidelo
