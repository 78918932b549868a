#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QDateTime>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "providers/user_provider.h"

namespace tidelo {

class BackgroundTasks;
class Clock;
class NotificationService;

// The settings page's working copy of seven profile values (weight, goal, reminder style,
// reminders on, wake-up time, bedtime, interval), the save with its reminder rescheduling, the
// test reminder and the version block's tap series that opens the debug page.
//
// Edits stay in the working copy until save(). When the profile changes elsewhere (goal adoption,
// the assistant's tools) while the working copy holds no unsaved edit, the working copy follows
// it, so a later save never writes an older value back over a change the user did not make here.
class SettingsController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("service_types.h")
    // What it works on, each set once by the page that builds it.
    Q_PROPERTY(tidelo::UserProvider* userProvider MEMBER userProvider_ REQUIRED)
    Q_PROPERTY(tidelo::NotificationService* notifications MEMBER notifications_ REQUIRED)
    Q_PROPERTY(tidelo::Clock* clock MEMBER clock_ REQUIRED)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks MEMBER tasks_ REQUIRED)
    Q_PROPERTY(double weight READ weight WRITE setWeight NOTIFY changed)
    Q_PROPERTY(int goalMl READ goalMl WRITE setGoalMl NOTIFY changed)
    Q_PROPERTY(QString reminderStyle READ reminderStyle WRITE setReminderStyle NOTIFY changed)
    Q_PROPERTY(bool remindersOn READ remindersOn WRITE setRemindersOn NOTIFY changed)
    Q_PROPERTY(QString wakeTime READ wakeTime WRITE setWakeTime NOTIFY changed)
    Q_PROPERTY(QString bedTime READ bedTime WRITE setBedTime NOTIFY changed)
    Q_PROPERTY(int intervalMin READ intervalMin WRITE setIntervalMin NOTIFY changed)
    // Where the sliders stand: the working value clamped to the slider's range. The badges show
    // the true value, so a stored goal of 4500 ml reads "4500ml" on a slider at its right end.
    Q_PROPERTY(double goalSliderValue READ goalSliderValue NOTIFY changed)
    Q_PROPERTY(double weightSliderValue READ weightSliderValue NOTIFY changed)
    Q_PROPERTY(QString goalBadge READ goalBadge NOTIFY changed)
    Q_PROPERTY(QString weightBadge READ weightBadge NOTIFY changed)
    // "30分钟", "1小时", "1.5小时", "2小时" (the last for any other interval).
    Q_PROPERTY(QString intervalText READ intervalText NOTIFY changed)
    // The interval chips in order: {label, minutes}.
    Q_PROPERTY(QVariantList intervalChoices READ intervalChoices CONSTANT)
    // "将在 07:00 ~ 23:00 间每1.5小时提醒"
    Q_PROPERTY(QString infoText READ infoText NOTIFY changed)
    // The working copy differs from the profile.
    Q_PROPERTY(bool hasUnsavedEdits READ hasUnsavedEdits NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(int versionTapCount READ versionTapCount NOTIFY versionTapCountChanged)

public:
    static constexpr int kGoalMin = 1500;
    static constexpr int kGoalMax = 4000;
    static constexpr double kWeightMin = 40;
    static constexpr double kWeightMax = 120;
    static constexpr int kTapsToOpenDebug = 5;

    explicit SettingsController(QObject* parent = nullptr);
    SettingsController(UserProvider& user, NotificationService& notifications, Clock& clock,
                       BackgroundTasks& tasks, QObject* parent = nullptr);

    void classBegin() override {}
    void componentComplete() override { start(); }

    UserProvider* userProvider() const { return userProvider_; }

    double weight() const { return weight_; }
    // Also sets the goal to the weight's recommended goal.
    void setWeight(double kg);
    int goalMl() const { return goalMl_; }
    void setGoalMl(int ml);
    QString reminderStyle() const { return reminderStyle_; }
    void setReminderStyle(const QString& style);
    bool remindersOn() const { return remindersOn_; }
    void setRemindersOn(bool on);
    QString wakeTime() const { return wakeTime_; }
    void setWakeTime(const QString& time);
    QString bedTime() const { return bedTime_; }
    void setBedTime(const QString& time);
    int intervalMin() const { return intervalMin_; }
    void setIntervalMin(int minutes);

    double goalSliderValue() const;
    double weightSliderValue() const;
    QString goalBadge() const;
    QString weightBadge() const;
    QString intervalText() const { return intervalTextFor(intervalMin_); }
    QString infoText() const;
    bool hasUnsavedEdits() const;
    bool saving() const { return saving_; }
    int versionTapCount() const { return tapCount_; }

    static QString intervalTextFor(int minutes);
    static QVariantList intervalChoices();

    // "保存设置": writes the working copy into the profile, then schedules (reminders on and
    // permission granted) or cancels (reminders off) the reminders; emits saved() at the end.
    Q_INVOKABLE void save();
    // "触发喝水提醒" with the working reminder style (saved or not); testNotificationFailed follows
    // when it could not be shown.
    Q_INVOKABLE void showTestNotification();
    // One tap on the version block; true (and openDebugRequested()) on the tap that completes a
    // series of five taps each less than four seconds after the one before.
    Q_INVOKABLE bool versionTapped();
    // Refills the working copy from the profile, dropping unsaved edits.
    Q_INVOKABLE void reloadFromProfile();

    QCoro::Task<void> runSave();
    QCoro::Task<void> runTestNotification();

signals:
    void changed();
    void savingChanged();
    void versionTapCountChanged();
    // The save has run to its end (the profile is stored, the reminders handled or the failure
    // logged): the page shows "设置已保存 ✓".
    void saved();
    void openDebugRequested();
    // The test reminder was not shown (no notification server answered, or it refused); the page
    // shows `message` in an error toast.
    void testNotificationFailed(const QString& message);

private:
    // Follows the profile from now on.
    void start();
    void onProfileChanged();
    void setSaving(bool saving);

    UserProvider* userProvider_ = nullptr;
    NotificationService* notifications_ = nullptr;
    Clock* clock_ = nullptr;
    BackgroundTasks* tasks_ = nullptr;
    double weight_ = 65.0;
    int goalMl_ = 2300;
    QString reminderStyle_ = QStringLiteral("温柔");
    bool remindersOn_ = true;
    QString wakeTime_ = QStringLiteral("07:00");
    QString bedTime_ = QStringLiteral("23:00");
    int intervalMin_ = 90;
    // The profile values the working copy was last filled from (the page follows changes made
    // elsewhere only while nothing was edited since).
    UserProfile base_;
    bool saving_ = false;
    int tapCount_ = 0;
    std::optional<QDateTime> lastTap_;
};

}  // namespace tidelo
