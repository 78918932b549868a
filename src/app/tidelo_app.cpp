/*
 * Ties the window to the core: it builds the shared providers and controllers, hands objects to
 * screens by name, and turns the result of start-up into a route or an error text. start()
 * launches runStartUp() as a background task; when that ends, loading, route and error are
 * published through one loadingChanged signal. After that, reloadFromStore() refreshes the user
 * first and then signals the plan and heart providers to read their own state. Page requests wait
 * in a single slot until the shell takes them. The core is held by reference and must outlive this
 * object.
 */
#include "app/tidelo_app.h"

#include <QPointer>
#include <utility>

#include "app_core.h"
#include "features/chat/chat_controller.h"
#include "features/community/community_controller.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/home/home_controller.h"
#include "features/plan/plan_controller.h"
#include "features/plan/providers/plan_provider.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

// planView_ takes *plan_, so plan_ has to be built first; the member order in the class, not the
// order of this list, guarantees that.
TideloApp::TideloApp(AppCore& core, QObject* parent)
    : QObject(parent),
      core_(core),
      home_(std::make_unique<HomeController>(core.user())),
      plan_(std::make_unique<PlanProvider>(PlanProvider::servicesOf(core))),
      heart_(std::make_unique<HeartProvider>(core.prefs(), core.backendApi(), core.notifications(),
                                             core.clock())),
      plaza_(std::make_unique<PlazaProvider>(core.user(), core.prefs())),
      planView_(std::make_unique<PlanController>(core.user(), *plan_)) {
    // Another process's tick, plan, contact or nudge shows here without a restart.
    connect(this, &TideloApp::changedElsewhere, plan_.get(), [this] { plan_->reloadFromStore(); });
    // The provider is the connection's context object, so the connection ends with it and the
    // lambda cannot run on a destroyed provider.
    connect(this, &TideloApp::changedElsewhere, heart_.get(), [this] { heart_->reloadFromStore(); });
}

// Defaulted here rather than in the header because the unique_ptr members need the complete
// controller and provider types, which the header only forward-declares.
TideloApp::~TideloApp() = default;

void TideloApp::shellBuilt() {
    // The load is handed to the core's task runner and not awaited, so the shell does not wait for
    // the plan.
    core_.tasks().start(plan_->loadTodayPlan(), QStringLiteral("PlanProvider: today's plan load"));
}

UserProvider* TideloApp::userProvider() const { return &core_.user(); }
// Two names get a fresh controller parented to the owner; any other name is looked up among this
// object's properties.
QVariantMap TideloApp::given(const QStringList& names, QObject* page) {
    QVariantMap objects;
    for (const QString& name : names) {
        // Without a holder a page's own object lives as long as the app object.
        QObject* owner = page ? page : this;
        if (name == QLatin1String("communityController")) {
            objects.insert(name, QVariant::fromValue<QObject*>(
                                     new CommunityController(core_.user(), *heart_, *plaza_, owner)));
            continue;
        }
        if (name == QLatin1String("chatController")) {
            objects.insert(name, QVariant::fromValue<QObject*>(
                                     new ChatController(ChatController::servicesOf(core_), owner)));
            continue;
        }
        // property() finds a Q_PROPERTY by its name, so renaming one also means changing the QML
        // lists that ask for it. An unknown name yields an invalid value, which is logged and
        // still put in the map. A null reminderHold is a valid value holding a null pointer and is
        // not logged.
        const QVariant value = property(name.toUtf8().constData());
        if (!value.isValid()) log::line(QStringLiteral("App: no object named %1 to give").arg(name));
        objects.insert(name, value);
    }
    return objects;
}

QString TideloApp::dataDir() const {
    return core_.dataDir();
}
Clock* TideloApp::clock() const {
    return &core_.clock();
}
BackgroundTasks* TideloApp::tasks() const {
    return &core_.tasks();
}
Database* TideloApp::database() const {
    return &core_.database();
}
PreferenceStore* TideloApp::prefs() const {
    return &core_.prefs();
}
ObjectStore* TideloApp::objects() const {
    return &core_.objects();
}
SecureStore* TideloApp::secureStore() const {
    return &core_.secureStore();
}
QNetworkAccessManager* TideloApp::network() const {
    return &core_.network();
}
BackendApiService* TideloApp::backendApi() const {
    return &core_.backendApi();
}
DrinkSyncService* TideloApp::drinkSync() const {
    return &core_.drinkSync();
}
MemoryService* TideloApp::memory() const {
    return &core_.memory();
}
ChatStorageService* TideloApp::chatStorage() const {
    return &core_.chatStorage();
}
NotificationService* TideloApp::notifications() const {
    return &core_.notifications();
}
DebugService* TideloApp::debugService() const {
    return &core_.debug();
}

const QStringList& TideloApp::pageNames() {
    // The shell's tabs in its order (MainShell.qml), then the routes shown over it.
    static const QStringList names = {QStringLiteral("home"),     QStringLiteral("plan"),
                                      QStringLiteral("chat"),     QStringLiteral("community"),
                                      QStringLiteral("settings"), QStringLiteral("history")};
    return names;
}

int TideloApp::tabOf(const QString& page) const {
    const int index = int(pageNames().indexOf(page));
    // Tabs hold positions 0 to 4 of pageNames(): "settings" gives 4, "history" is at 5 and gives
    // -1, and an unknown name is already -1 from indexOf(). A new tab needs this 5 raised and its
    // name placed before "history".
    return index < 5 ? index : -1;
}

void TideloApp::requestPage(const QString& page) {
    if (!pageNames().contains(page)) return;
    // Stored before the signal, so a directly connected slot can take it at once. A second request
    // before that replaces the first.
    requestedPage_ = page;
    emit pageRequested();
}

QString TideloApp::takeRequestedPage() { return std::exchange(requestedPage_, QString()); }

void TideloApp::start() { start(true); }

void TideloApp::start(bool scheduleReminders) {
    if (started_) return;
    // Set before the task starts, so a repeated call returns above even while start-up is still
    // running.
    started_ = true;
    core_.tasks().start(runStartUp(scheduleReminders), QStringLiteral("Start-up"));
}

QCoro::Task<void> TideloApp::runStartUp(bool scheduleReminders) {
    // The object may be destroyed while the coroutine is suspended in startUp(); the check after
    // the await comes before any member is touched again.
    QPointer<TideloApp> self(this);
    try {
        // Logs its own failures ("Init error: ...") and never throws; this is a last guard so
        // that nothing can keep the loading page up.
        AppCore::StartUpOptions options;
        options.scheduleReminders = scheduleReminders;
        co_await core_.startUp(options);
    } catch (...) {
        log::line(QStringLiteral("Init error: %1").arg(describeException(std::current_exception())));
    }
    if (!self) co_return;
    // Nothing is announced yet: loading, route and error share one notify signal, emitted at the
    // end once all three are settled.
    loading_ = false;
    if (core_.initError().isEmpty()) {
        // Started normally.
    } else if (!core_.stateError().isEmpty()) {
        startUpError_ = QStringLiteral("无法读取已保存的数据：%1").arg(core_.stateError());
    } else {
        // An earlier step failed (and was logged); the day is still shown as stored.
        try {
            // If this read succeeds, startUpError_ stays empty and the app goes on with the stored
            // day despite the failed step.
            core_.user().reloadFromStore();
        } catch (...) {
            startUpError_ =
                QStringLiteral("无法读取已保存的数据：%1").arg(describeException(std::current_exception()));
        }
    }
    // Also set when startUpError_ is filled, so the route is never empty once loading has ended.
    initialRoute_ = core_.user().onboardingCompleted() ? QStringLiteral("/home") : QStringLiteral("/onboarding");
    emit loadingChanged();
}

void TideloApp::reloadFromStore() {
    // While loading, start-up itself is still reading the state; after a state error, the error
    // text stays and no reload replaces it.
    if (loading_ || !startUpError_.isEmpty()) return;
    try {
        if (core_.user().reloadFromStore()) log::line(QStringLiteral("App: reloaded the state changed by another process"));
        // Emitted whether or not the user's state had changed, because the plan or care circle may
        // have changed alone. If the user's reload throws, the signal is skipped.
        emit changedElsewhere();
    } catch (...) {
        log::line(QStringLiteral("App: reload failed: %1").arg(describeException(std::current_exception())));
    }
}

}  // namespace tidelo
