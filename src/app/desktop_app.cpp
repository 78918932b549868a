#include "app/desktop_app.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QTranslator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_bus_service.h"
#include "app/background_notice.h"
#include "app/quit_signals.h"
#include "app/single_instance.h"
#include "app/tidelo_app.h"
#include "app/tray_icon.h"
#include "app/window_state.h"
#include "app/x11_presence_source.h"
#include "app_core.h"
#include "common/theme/app_fonts.h"
#include "features/community/providers/heart_provider.h"
#include "platform/app_folders.h"
#include "platform/autostart.h"
#include "platform/clock.h"
#include "platform/notification_actions.h"
#include "platform/presence_monitor.h"
#include "services/reminder_actions.h"
#include "services/reminder_hold.h"
#include "state/store_watcher.h"
#include "storage/store_backups.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

QCoro::Task<void> receiveNudges(HeartProvider* inbox, TideloApp* app) {
    // Awaited as a statement of its own: g++ 12 mishandles the task's temporary inside a condition.
    const int received = co_await inbox->pollNudges();
    if (received > 0) app->reloadFromStore();
}

}  // namespace

namespace {

struct WindowOptions {
    QString dataDir;
    bool selfTest = false;
    // Started at login: run the reminders with no window until one is asked for.
    bool background = false;
    QString error;
};

WindowOptions parseWindowOptions(int argc, char** argv) {
    WindowOptions options;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--self-test") == 0) {
            options.selfTest = true;
        } else if (std::strcmp(arg, "--background") == 0) {
            options.background = true;
        } else if (std::strcmp(arg, "--data-dir") == 0) {
            if (i + 1 >= argc) {
                options.error = QStringLiteral("--data-dir 需要一个值");
                return options;
            }
            options.dataDir = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strncmp(arg, "--data-dir=", 11) == 0) {
            options.dataDir = QString::fromLocal8Bit(arg + 11);
        } else {
            options.error = QStringLiteral("未知参数：%1").arg(QString::fromLocal8Bit(arg));
            return options;
        }
    }
    return options;
}

// Calls back when the user closes the window (which then hides, the app going on).
class CloseWatcher : public QObject {
public:
    CloseWatcher(QObject* parent, std::function<void()> onClose) : QObject(parent), onClose_(std::move(onClose)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) onClose_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClose_;
};

// Milliseconds since this process started: from the kernel's start time where there is one
// (so loading the libraries counts), else since the first call.
qint64 msSinceProcessStart() {
    static QElapsedTimer sinceFirstCall = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
#ifdef __linux__
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Field 22 (start time in clock ticks since boot) counts from after the ")" of field 2.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        const long ticks = sysconf(_SC_CLK_TCK);
        timespec now{};
        if (fields.size() > 19 && ticks > 0 && clock_gettime(CLOCK_BOOTTIME, &now) == 0) {
            const double started = fields.at(19).toDouble() / double(ticks);
            const double elapsed = double(now.tv_sec) + double(now.tv_nsec) / 1e9 - started;
            if (elapsed >= 0) return qint64(elapsed * 1000);
        }
    }
#endif
    return sinceFirstCall.elapsed();
}

#ifdef Q_OS_LINUX
// Replaces this process with a fresh run of its own program (same PID); returns only when that
// failed. Only the standard streams go over: every other descriptor is closed by the exec.
void execOwnProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        // A kernel older than the flag: one descriptor at a time.
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            const int own = ::dirfd(fds);
            while (const dirent* entry = ::readdir(fds)) {
                const int fd = std::atoi(entry->d_name);
                if (fd > 2 && fd != own) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
            ::closedir(fds);
        }
    }
    // The mask is inherited: the next run must see SIGTERM and SIGINT as this one did.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
}
#endif

int runDesktopAppOnce(int argc, char** argv, bool& startAgain) {
    const WindowOptions options = parseWindowOptions(argc, argv);
    if (!options.error.isEmpty()) {
        QTextStream(stderr) << "tidelo: " << options.error << "\n";
        return 2;
    }
    // The self-test needs no display: it renders into memory.
    if (options.selfTest) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The QML engine compiles a JavaScript function to machine code once it has run three times
    // (Qt's default). Building the first screen runs each binding of a list's rows or a calendar's
    // cells once per row or cell, so some eighty were compiled, each into executable memory mapped
    // for it, to run a few times more at most (3 % of the time to the first frame here). A
    // function that runs a hundred times is compiled still. A threshold set by the person stands.
    if (!qEnvironmentVariableIsSet("QV4_JIT_CALL_THRESHOLD")) qputenv("QV4_JIT_CALL_THRESHOLD", "100");
#if !defined(Q_OS_MACOS)
    // Without a display Qt would abort with advice to reinstall; say what is wrong and what works.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool needsDisplay = platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    if (needsDisplay && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        QTextStream(stderr) << "tidelo: 桌面应用需要图形显示（没有 DISPLAY 或 WAYLAND_DISPLAY）；"
                               "无需显示也能用的有：命令行命令（tidelo help 列出全部）和 tidelo --self-test\n";
        return 1;
    }
#endif

#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    // The file dialogs are the desktop's own through the portal where one is installed (the
    // session bus starts it on demand; without one the portal theme only left a pending call
    // behind at a quick exit); a theme the person chose stands.
    if (!options.selfTest && !qEnvironmentVariableIsSet("QT_QPA_PLATFORMTHEME") &&
        !QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                QStringLiteral("dbus-1/services/org.freedesktop.portal.Desktop.service"))
             .isEmpty())
        qputenv("QT_QPA_PLATFORMTHEME", "xdgdesktopportal");
#endif

    QGuiApplication app(argc, argv);
    // Qt's own texts in Chinese (the built-in file dialog's buttons and labels, where no
    // platform dialog is available).
    for (const QString& catalogue : {QStringLiteral("qtbase"), QStringLiteral("qtdeclarative")}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QLocale(QLocale::Chinese, QLocale::China), catalogue, QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }
    // The desktop file name ties the windows to the installed launcher.
    QGuiApplication::setDesktopFileName(QStringLiteral("tidelo"));

    // One app per data folder: a second start shows the running app's window and ends. The smoke
    // run is a separate check and neither claims nor asks for anything.
    const QString dataDir = AppCore::resolveDataDir(options.dataDir);
    SingleInstance instance(dataDir);
    if (!options.selfTest && QDir().mkpath(dataDir)) {
        switch (instance.claim(!options.background)) {
            case SingleInstance::Claim::primary:
                break;
            case SingleInstance::Claim::handedOver:
                return 0;
            case SingleInstance::Claim::unreachable:
                QTextStream(stderr) << "tidelo: 润汀记已在运行，但没有响应打开窗口的请求\n";
                return 1;
        }
    }

    // The window's QML is compiled on Qt Quick's type loader thread. Started now, it compiles
    // the window while this thread sets up the fonts and opens the store (a start at login
    // builds no window, and compiles nothing until one is asked for).
    std::unique_ptr<QQmlApplicationEngine> engine;
    std::unique_ptr<QQmlComponent> mainComponent;
    const auto loadMainComponent = [&](QQmlComponent::CompilationMode mode) {
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        // A component rather than load(), which would install a file selector: it looks for
        // "+selector" variants (the app has none) of every file and import the engine loads, a
        // twentieth of the first frame's work.
        mainComponent = std::make_unique<QQmlComponent>(engine.get(), QUrl(QStringLiteral("qrc:/Tidelo/Main.qml")), mode);
    };
    if (options.selfTest || !options.background) loadMainComponent(QQmlComponent::Asynchronous);
    AppFonts::install();

    std::unique_ptr<AppCore> core;
    try {
        // The app delivers due reminders itself while it runs; a command only edits the schedule,
        // and so does the smoke run, which must not pop up reminders from the folder it checks.
        // Network work (sign-in, sync, the position and forecasts) waits for the first screen
        // (see its first frame below); the smoke run never lets it go, so a check run in CI sends
        // nothing and asks for no position.
        core = std::make_unique<AppCore>(
            AppCoreOptions{.dataDir = options.dataDir, .deliverNotifications = !options.selfTest, .holdNetwork = true});
    } catch (...) {
        // The store cannot be opened (no room, no permission, a newer app's database): there is
        // nothing to show without it, so say why and stop.
        const QString message = describeException(std::current_exception());
        log::line(QStringLiteral("Init error: %1").arg(message));
        QTextStream(stderr) << "tidelo: " << message << "\n";
        if (options.selfTest) return 1;
        // Started from the desktop there is no terminal: say it in a window, then stop.
        QQmlApplicationEngine errorEngine;
        errorEngine.addImportPath(QStringLiteral("qrc:/"));
        errorEngine.setInitialProperties({{QStringLiteral("message"), message}});
        errorEngine.load(QUrl(QStringLiteral("qrc:/Tidelo/StartupErrorWindow.qml")));
        if (!errorEngine.rootObjects().isEmpty()) app.exec();
        return 1;
    }

#if !defined(Q_OS_MACOS)
    // An autostart entry of an earlier version may name the window's program where it was.
    if (!options.selfTest) Autostart::repairEntry(Autostart::loginProgram(QCoreApplication::applicationFilePath()));
#endif

    // Where the person is: reminders due while they are away or busy wait for their return. Declared
    // before the reminder buttons, which hold on to the hold: those go first at the end.
    std::unique_ptr<PresenceMonitor> presence;
    std::unique_ptr<X11PresenceSource> x11Presence;
    std::unique_ptr<ReminderHold> reminderHold;
    // The buttons on reminders and the goal-met check, where this process shows the reminders.
    std::unique_ptr<ReminderActions> reminderActions;
    if (auto* actions = dynamic_cast<NotificationActions*>(&core->notificationBackend()); actions && !options.selfTest) {
        reminderActions = std::make_unique<ReminderActions>(*actions, core->notificationBackend(), core->notifications(),
                                                            core->user(), core->prefs(), core->clock(), core->tasks());
        reminderActions->install();
    }
    if (reminderActions) {
#ifdef Q_OS_MACOS
        presence = createMacPresenceMonitor(core->clock());
#else
        presence = createPlatformPresenceMonitor(core->clock());
#endif
        reminderHold = std::make_unique<ReminderHold>(*presence, core->notificationBackend(), core->notifications(),
                                                      core->user(), core->prefs(), core->clock(), core->tasks(),
                                                      ReminderHold::Options{.watchClock = true});
        reminderActions->setHold(reminderHold.get());
        reminderHold->start();
        presence->start();
        if (QGuiApplication::platformName() == QLatin1String("xcb")) x11Presence = X11PresenceSource::create(*presence);
    }

    TideloApp tideloApp(*core);
    tideloApp.setReminderHold(reminderHold.get());

    // The command line and other processes change the same store: what the window shows is read
    // again when they commit, and when the window comes back to the front.
    StoreWatcher storeWatcher(core->database());
    QObject::connect(&storeWatcher, &StoreWatcher::changedElsewhere, &tideloApp, [&] {
        tideloApp.reloadFromStore();
        // The command line may have changed the reminder switches.
        if (reminderHold) reminderHold->settingsChanged();
    });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &storeWatcher, [&](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) storeWatcher.check();
    });
    WindowState windowState(core->stateDir());
    // The start-up sequence first: it usually ends at once (everything it reads is local), and a
    // window built after it shows the first screen straight away, with no loading page made. With
    // a window, the periodic reminders are laid out once its first screen is on show (below):
    // nothing on it depends on them.
    const bool remindersAfterFirstScreen = options.selfTest || !options.background;
    tideloApp.start(/*scheduleReminders=*/!remindersAfterFirstScreen);

    // Nudges others sent through an own server arrive here as notifications: at start, when the
    // window comes to the front, and once a minute while the app runs (HeartProvider asks nothing
    // while there is no contact or no session). What came is shown by the window's own provider
    // through the reload after another writer.
    HeartProvider& nudgeInbox = *tideloApp.heartProvider();
    QTimer nudgeTimer;
    nudgeTimer.setInterval(qEnvironmentVariableIsSet("TIDELO_NUDGE_POLL_MS")
                               ? qEnvironmentVariableIntValue("TIDELO_NUDGE_POLL_MS")
                               : 60 * 1000);
    qint64 lastNudgePoll = 0;
    const auto pollNudges = [&](bool soonAgainOk) {
        const qint64 now = core->clock().now().toMSecsSinceEpoch();
        if (!soonAgainOk && lastNudgePoll != 0 && now - lastNudgePoll < 10 * 1000) return;
        lastNudgePoll = now;
        core->tasks().start(receiveNudges(&nudgeInbox, &tideloApp), QStringLiteral("App: nudges"));
    };
    if (!options.selfTest) {
        QObject::connect(&nudgeTimer, &QTimer::timeout, &app, [&] { pollNudges(true); });
        QObject::connect(&app, &QGuiApplication::applicationStateChanged, &nudgeTimer, [&](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) pollNudges(false);
        });
        nudgeTimer.start();
        pollNudges(true);
    }

    // The window is one way into an app that lives on: closing it leaves the reminders running
    // (Ctrl+Q or the tray's "退出" end the app). A start at login builds no window until one is
    // asked for, so the scene costs nothing while nobody looks.
    if (!options.selfTest) QGuiApplication::setQuitOnLastWindowClosed(false);
    std::unique_ptr<QObject> root;  // the window, built from Main.qml; gone before its engine
    QPointer<QQuickWindow> window;
    // Quitting (Ctrl+Q, the tray's "退出", SIGTERM or SIGINT) ends the app, not only its window:
    // the window closes without the close-to-background notice, and the reminders stop until
    // the next start. The event loop is left directly: QCoreApplication::quit() would first ask
    // each window to close, which the app takes for a close to the background.
    bool quitting = false;
    const auto quitApp = [&] {
        if (quitting) return;
        quitting = true;
        log::line(QStringLiteral("App: quit"));
        if (window) window->close();
        QCoreApplication::exit(0);
    };
    QuitSignals quitSignals(quitApp);
    // A window hidden for a while gives back what it took: a process that mostly waits for the
    // next reminder should not hold the screens' memory. Released in place, the scene still
    // leaves the render loop, the GL driver's threads (they stay until the display connection
    // closes) and a heap the window fragmented, tens of MiB; so on Linux the app then runs itself
    // again as started at login (exec: the same PID and arguments plus --background). The store,
    // the schedule and the preferences carry everything over; the tray item goes away and comes
    // back once, under the same name. Both wait until nothing is under way that they would cut
    // short. The window is built again when next shown.
    std::unique_ptr<TrayIcon> tray;  // built with the first screen, below
    QTimer releaseScene;
    releaseScene.setSingleShot(true);
    releaseScene.setInterval(qEnvironmentVariableIsSet("TIDELO_RELEASE_SCENE_MS")
                                 ? qEnvironmentVariableIntValue("TIDELO_RELEASE_SCENE_MS")
                                 : 10 * 60 * 1000);
    // While something is under way, looked at again after the same delay (a minute at most).
    QTimer releaseRetry;
    releaseRetry.setSingleShot(true);
    releaseRetry.setInterval(std::min(releaseScene.interval(), 60 * 1000));
    QString lastBusy;
    const auto busyWith = [&]() -> QString {
        if (core->tasks().running() > 0) return QStringLiteral("work started in the background");
        // A sync, an upload, a chat answer streaming into the hidden window.
        const auto replies = core->network().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        if (std::any_of(replies.begin(), replies.end(), [](QNetworkReply* reply) { return !reply->isFinished(); }))
            return QStringLiteral("a network request");
        if (reminderHold && reminderHold->heldCount() > 0) return QStringLiteral("reminders held for the return");
        if (const auto* actions = dynamic_cast<NotificationActions*>(&core->notificationBackend());
            actions && actions->awaitsAnswer())
            return QStringLiteral("a reminder waiting for an answer");
        if (tray && tray->menuOpen()) return QStringLiteral("the tray menu is open");
        return {};
    };
    const auto giveBackWindow = [&] {
        if (!window || window->isVisible() || quitting) return;
        if (const QString busy = busyWith(); !busy.isEmpty()) {
            if (busy != lastBusy)
                log::line(QStringLiteral("App: giving the hidden window back waits: %1").arg(busy));
            lastBusy = busy;
            releaseRetry.start();
            return;
        }
        lastBusy.clear();
        log::line(QStringLiteral("App: the hidden window's scene is released"));
        root.reset();
        engine.reset();
#ifdef __GLIBC__
        malloc_trim(0);
#endif
#ifdef Q_OS_LINUX
        log::line(QStringLiteral("App: starting again in the background to give the window's memory back"));
        startAgain = true;
        QCoreApplication::exit(0);
#endif
    };
    QObject::connect(&releaseScene, &QTimer::timeout, &app, giveBackWindow);
    QObject::connect(&releaseRetry, &QTimer::timeout, &app, giveBackWindow);
    const auto buildWindow = [&]() -> QQuickWindow* {
        if (window) return window;
        if (!mainComponent) loadMainComponent(QQmlComponent::PreferSynchronous);
        // Waits for the compilation started at the top, if it is still going.
        if (mainComponent->isLoading()) mainComponent->loadUrl(mainComponent->url(), QQmlComponent::PreferSynchronous);
        const std::unique_ptr<QQmlComponent> component = std::move(mainComponent);
        if (component->isReady())
            root.reset(component->createWithInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&tideloApp)}}));
        for (const QQmlError& error : component->errors()) log::line(QStringLiteral("QML: %1").arg(error.toString()));
        window = qobject_cast<QQuickWindow*>(root.get());
        if (!window) {
            root.reset();
            engine.reset();
            return nullptr;
        }
        // Qt.quit() from the window (Ctrl+Q, the start-up error page's button).
        QObject::connect(engine.get(), &QQmlEngine::quit, &app, quitApp, Qt::QueuedConnection);
        if (!options.selfTest) {
            windowState.restore(window);
            QObject::connect(window, &QWindow::visibleChanged, &releaseScene,
                             [&releaseScene, &releaseRetry](bool visible) {
                                 releaseRetry.stop();
                                 if (visible)
                                     releaseScene.stop();
                                 else
                                     releaseScene.start();
                             });
            window->installEventFilter(new CloseWatcher(window, [&core, &quitting] {
                if (!quitting) BackgroundNotice::afterWindowClosed(*core);
            }));
        }
        return window;
    };
    const auto showWindow = [&] {
        QQuickWindow* shown = buildWindow();
        if (!shown) {
            log::line(QStringLiteral("App: the window could not be built"));
            return;
        }
        if (shown->visibility() == QWindow::Minimized) shown->showNormal();
        shown->show();
        shown->raise();
        shown->requestActivate();
    };

    // From outside, the window comes on a given page: a click on a notification opens it on the
    // home tab, a script may ask for any (the D-Bus interface).
    const auto showWindowOn = [&](const QString& page) {
        if (!page.isEmpty()) {
            log::line(QStringLiteral("App: the window on the %1 page").arg(page));
            tideloApp.requestPage(page);
        }
        showWindow();
    };
    if (reminderActions) reminderActions->setOpenHandler([&] { showWindowOn(QStringLiteral("home")); });
    std::unique_ptr<AppBusService> busService;
    if (!options.selfTest) {
        busService = std::make_unique<AppBusService>(FrontServices::of(*core),
                                                     AppBusService::Hooks{.showWindow = showWindowOn});
        // The well-known name stands for the person's own data folder.
        busService->start(folders::isDefaultDataDir(dataDir));
    }

    // The app's drop on the windows, the task switcher and the tray, where the desktop has a tray
    // host (a plain session without one still has the background process, and starting the app
    // again brings the window back). Drawing the icon loads the SVG renderer, so this waits for
    // the first screen; the smoke run needs neither.
    const auto startDesktopPresence = [&] {
        if (options.selfTest || tray) return;
        const QIcon icon(QStringLiteral(":/assets/images/tidelo-icon.svg"));
        QGuiApplication::setWindowIcon(icon);
        QList<QImage> icons;
        for (int side : {22, 32, 48, 64}) icons.append(icon.pixmap(side, side).toImage());
        tray = std::make_unique<TrayIcon>(FrontServices::of(*core),
                                          TrayIcon::Hooks{.toggleWindow =
                                                              [&] {
                                                                  if (window && window->isVisible())
                                                                      window->hide();
                                                                  else
                                                                      showWindow();
                                                              },
                                                          .showWindow = showWindow,
                                                          .quit = quitApp},
                                          icons);
        tray->setReminderHold(reminderHold.get());
        tray->start();
    };

    std::optional<int> selfTestStatus;
    if (options.selfTest) {
        if (!buildWindow()) {
            QTextStream(stderr) << "tidelo: the window could not be built\n";
            return 1;
        }
        // Done once the start-up sequence has ended and a frame with its first screen is out.
        QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
            if (selfTestStatus || tideloApp.loading()) return;
            if (!tideloApp.startUpError().isEmpty()) {
                selfTestStatus = 1;
                QTextStream(stderr) << "self-test: " << tideloApp.startUpError() << "\n";
                QTimer::singleShot(0, &app, [] { QCoreApplication::exit(1); });
                return;
            }
            const QString route = window->property("currentRoute").toString();
            if (route.isEmpty()) return;
            selfTestStatus = 0;
            QTextStream(stdout) << "self-test: first screen " << route << " rendered " << msSinceProcessStart()
                                << " ms after process start\n";
            // At once: what the window does after its first frame (the other tabs, the stack of
            // routes) is not the first screen's, and the check is done.
            QCoreApplication::exit(0);
        });
        QTimer::singleShot(60'000, &app, [&] {
            if (selfTestStatus) return;
            selfTestStatus = 1;
            QTextStream(stderr) << "self-test: no first screen after 60 s\n";
            QCoreApplication::exit(1);
        });
        // Keep drawing until the first screen is up: the offscreen platform only draws on request.
        QObject::connect(window, &QQuickWindow::afterAnimating, window, [window] { window->update(); });
        window->show();
    } else {
        // The day's first start keeps a copy of the store, a little after start-up (a copy of a
        // large store takes a moment) and on the event loop, between frames.
        QTimer::singleShot(options.background ? 5000 : 3000, &app, [&core] {
            try {
                StoreBackups(core->database(), core->dataDir(), core->clock()).dailyBackup();
            } catch (...) {
                log::line(
                    QStringLiteral("[Backup] Daily backup failed: %1").arg(describeException(std::current_exception())));
            }
        });
        QObject::connect(&instance, &SingleInstance::activationRequested, &app, showWindow);
        // Sign-in, sync and forecasts start once the first screen (not the loading page) is on
        // show, so nothing of theirs stands in front of it and a slow network never holds it up;
        // started without a window, once the start-up has ended.
        if (!options.background) {
            if (!buildWindow()) {
                QTextStream(stderr) << "tidelo: the window could not be built\n";
                return 1;
            }
            auto firstScreen = std::make_shared<QMetaObject::Connection>();
            *firstScreen = QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&, firstScreen] {
                if (tideloApp.loading()) return;
                QObject::disconnect(*firstScreen);
                if (core->initError().isEmpty())
                    core->tasks().start(core->scheduleProfileReminders(), QStringLiteral("Reminder schedule"));
                core->networkGate().open();
                startDesktopPresence();
            });
            window->show();
        } else {
            log::line(QStringLiteral("App: started in the background, no window"));
            startDesktopPresence();
            if (!tideloApp.loading())
                core->networkGate().open();
            else
                QObject::connect(&tideloApp, &TideloApp::loadingChanged, &app, [&tideloApp, &core] {
                    if (!tideloApp.loading()) core->networkGate().open();
                });
        }
    }

    const int status = app.exec();
    // Writes started without waiting still finish before the store closes.
    if (core->tasks().running() > 0) {
        QEventLoop wait;
        QObject::connect(&core->tasks(), &BackgroundTasks::idle, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        wait.exec();
    }
    return selfTestStatus.value_or(status);
}

}  // namespace

int runDesktopApp(int argc, char** argv) {
    msSinceProcessStart();
    // As given: Qt takes its own options out of argv.
    std::vector<std::string> arguments(argv, argv + argc);
    bool startAgain = false;
    int status = runDesktopAppOnce(argc, argv, startAgain);
    while (startAgain) {
        if (std::find(arguments.begin() + 1, arguments.end(), "--background") == arguments.end())
            arguments.emplace_back("--background");
#ifdef Q_OS_LINUX
        execOwnProgram(arguments);
        log::line(QStringLiteral("App: cannot start again: %1; going on in this process")
                      .arg(QString::fromLocal8Bit(std::strerror(errno))));
#endif
        // The same run in place: the window's memory stays, the reminders go on.
        std::vector<char*> again;
        for (std::string& argument : arguments) again.push_back(argument.data());
        again.push_back(nullptr);
        startAgain = false;
        status = runDesktopAppOnce(int(arguments.size()), again.data(), startAgain);
    }
    return status;
}

}  // namespace tidelo
