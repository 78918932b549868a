#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

#include "providers/user_provider.h"

class QNetworkAccessManager;

namespace tidelo {

class AppCore;
class BackendApiService;
class BackgroundTasks;
class ChatStorageService;
class Clock;
class Database;
class DebugService;
class DrinkSyncService;
class HeartProvider;
class HomeController;
class MemoryService;
class NotificationService;
class ObjectStore;
class PlanController;
class PlanProvider;
class PlazaProvider;
class PreferenceStore;
class ReminderHold;
class SecureStore;

// The application object behind the window: it runs the start-up sequence behind the loading
// page and then says which route comes first. It does not follow the UserProvider afterwards:
// leaving onboarding happens only through the "/home" route.
//
// With the core it is the window's composition root: the providers the shell's tabs share (the
// plan, the care circle, the challenges) and the controllers of the home and plan tabs are built
// here once, for as long as the app runs, and handed to the shell by name; the chat and
// community pages' controllers are built here with each page (see given()).
class TideloApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app object is created once by the composition root")
    Q_MOC_INCLUDE("features/home/home_controller.h")
    Q_MOC_INCLUDE("features/plan/plan_controller.h")
    Q_MOC_INCLUDE("features/plan/providers/plan_provider.h")
    Q_MOC_INCLUDE("features/community/providers/heart_provider.h")
    Q_MOC_INCLUDE("features/community/providers/plaza_provider.h")
    Q_MOC_INCLUDE("service_types.h")
    // True from creation until the start-up sequence has ended, successfully or not.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // "/home" when the loaded profile finished onboarding, "/onboarding" otherwise; "" while loading.
    Q_PROPERTY(QString initialRoute READ initialRoute NOTIFY loadingChanged)
    // Why the stored state could not be read at start-up (Chinese, for the user); "" otherwise.
    // The window then explains it instead of showing an empty day that the next tap would store.
    Q_PROPERTY(QString startUpError READ startUpError NOTIFY loadingChanged)
    // The process's objects by name, each handed to the screens whose controllers use it (the
    // route table in Main.qml and the shell's tab list name which).
    Q_PROPERTY(tidelo::UserProvider* userProvider READ userProvider CONSTANT)
    Q_PROPERTY(tidelo::HomeController* homeController READ homeController CONSTANT)
    Q_PROPERTY(tidelo::PlanProvider* planProvider READ planProvider CONSTANT)
    Q_PROPERTY(tidelo::PlanController* planController READ planController CONSTANT)
    Q_PROPERTY(tidelo::HeartProvider* heartProvider READ heartProvider CONSTANT)
    Q_PROPERTY(tidelo::PlazaProvider* plazaProvider READ plazaProvider CONSTANT)
    Q_PROPERTY(QString dataDir READ dataDir CONSTANT)
    Q_PROPERTY(tidelo::Clock* clock READ clock CONSTANT)
    Q_PROPERTY(tidelo::BackgroundTasks* tasks READ tasks CONSTANT)
    Q_PROPERTY(tidelo::Database* database READ database CONSTANT)
    Q_PROPERTY(tidelo::PreferenceStore* prefs READ prefs CONSTANT)
    Q_PROPERTY(tidelo::ObjectStore* objects READ objects CONSTANT)
    Q_PROPERTY(tidelo::SecureStore* secureStore READ secureStore CONSTANT)
    Q_PROPERTY(QNetworkAccessManager* network READ network CONSTANT)
    Q_PROPERTY(tidelo::BackendApiService* backendApi READ backendApi CONSTANT)
    Q_PROPERTY(tidelo::DrinkSyncService* drinkSync READ drinkSync CONSTANT)
    Q_PROPERTY(tidelo::MemoryService* memory READ memory CONSTANT)
    Q_PROPERTY(tidelo::ChatStorageService* chatStorage READ chatStorage CONSTANT)
    Q_PROPERTY(tidelo::NotificationService* notifications READ notifications CONSTANT)
    Q_PROPERTY(tidelo::DebugService* debugService READ debugService CONSTANT)
    // Where this process holds reminders while the person is away; null where it does not.
    Q_PROPERTY(tidelo::ReminderHold* reminderHold READ reminderHold CONSTANT)

public:
    explicit TideloApp(AppCore& core, QObject* parent = nullptr);
    ~TideloApp() override;

    // The objects of those names (each one of the properties above), to build a screen with:
    // its required properties are named after them. A page's own objects are built anew for
    // each call, owned by `page` (the object that holds the page and goes with it):
    // "chatController" and "communityController".
    Q_INVOKABLE QVariantMap given(const QStringList& names, QObject* page = nullptr);
    // Set by the desktop app before the window is built.
    void setReminderHold(ReminderHold* hold) { reminderHold_ = hold; }
    ReminderHold* reminderHold() const { return reminderHold_; }
    QString dataDir() const;
    Clock* clock() const;
    BackgroundTasks* tasks() const;
    Database* database() const;
    PreferenceStore* prefs() const;
    ObjectStore* objects() const;
    SecureStore* secureStore() const;
    QNetworkAccessManager* network() const;
    BackendApiService* backendApi() const;
    DrinkSyncService* drinkSync() const;
    MemoryService* memory() const;
    ChatStorageService* chatStorage() const;
    NotificationService* notifications() const;
    DebugService* debugService() const;
    HomeController* homeController() const { return home_.get(); }
    PlanProvider* planProvider() const { return plan_.get(); }
    PlanController* planController() const { return planView_.get(); }
    HeartProvider* heartProvider() const { return heart_.get(); }
    PlazaProvider* plazaProvider() const { return plaza_.get(); }
    // Called by each shell the window builds: today's plan is read (or its forecast fetched)
    // as the shell comes up.
    Q_INVOKABLE void shellBuilt();

    // Starts the start-up sequence without waiting for it, so the first frame shows the loading
    // page. Call once.
    Q_INVOKABLE void start();
    // The same, with the periodic reminders left out when `scheduleReminders` is false (the
    // window lays them out after its first frame, which shows nothing of them).
    void start(bool scheduleReminders);

    bool loading() const { return loading_; }
    QString initialRoute() const { return initialRoute_; }
    QString startUpError() const { return startUpError_; }
    // Reads the user's state again after another process changed the store (not while loading,
    // and not after a failed start-up). Never throws: a failure is logged.
    void reloadFromStore();
    UserProvider* userProvider() const;

    // The pages by the names other programs use for them (the D-Bus interface): the tabs home,
    // plan, chat, community and settings, then history (the history screen over the home tab).
    static const QStringList& pageNames();
    // The shell's tab of a page name; -1 for history or another name.
    Q_INVOKABLE int tabOf(const QString& page) const;
    // Asks the window to show a page (from a notification or the D-Bus interface); a window built
    // later takes the request when its shell is built. Names not in pageNames() are ignored.
    void requestPage(const QString& page);
    // The page asked for and not yet shown ("": none); the request is used up.
    Q_INVOKABLE QString takeRequestedPage();

signals:
    void loadingChanged();
    void pageRequested();
    // Another process committed to the store and the user's state was read again: the features
    // that keep stored state of their own (the plan, the care circle) read theirs again.
    void changedElsewhere();

private:
    QCoro::Task<void> runStartUp(bool scheduleReminders);

    AppCore& core_;
    std::unique_ptr<HomeController> home_;
    std::unique_ptr<PlanProvider> plan_;
    std::unique_ptr<HeartProvider> heart_;
    std::unique_ptr<PlazaProvider> plaza_;
    // After the providers they are built on, so they go first.
    std::unique_ptr<PlanController> planView_;
    ReminderHold* reminderHold_ = nullptr;
    bool loading_ = true;
    bool started_ = false;
    QString initialRoute_;
    QString startUpError_;
    QString requestedPage_;
};

}  // namespace tidelo
