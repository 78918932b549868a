/*
 * Follows D-Bus signals to tell when the user is away or wants quiet: screen locked, machine
 * asleep, Do Not Disturb on, or no input for a set time. start() subscribes on the system and
 * session buses, then asks for the current values, because a signal tells only of later changes.
 * Replies and signals arrive through the event loop and end in report() under a source name, with
 * an empty reason set once that source's reason is over. A failed read changes no state, so a
 * desktop that offers only some of these services still works with those. A service watcher asks
 * again when a service appears later.
 */
#include "platform/linux_presence_monitor.h"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <functional>

#include "platform/clock.h"
#include "utils/log.h"

namespace tidelo {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// This name, like the GNOME saver, notification and Mutter ones below, serves both as the service
// to call and as the interface on it. The portal differs: its service name and its settings
// interface are two constants.
const QString kSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString kGnomeSaverPath = QStringLiteral("/org/gnome/ScreenSaver");
const QString kNotifications = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
// A notification server of its own kind pauses through a property of its own interface.
const QString kDunst = QStringLiteral("org.dunstproject.cmd0");
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kBannersGroup = QStringLiteral("org.gnome.desktop.notifications");
const QString kBannersKey = QStringLiteral("show-banners");
const QString kMutterIdle = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kMutterIdlePath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");

// A call that never starts a service (a session without a screen saver gets none started by us).
QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    // The D-Bus signature follows from the C++ type inside each QVariant, so callers must pass the
    // exact width: uint for a process id, quint64 for milliseconds. A plain int would give another
    // signature, which the service may refuse.
    message.setArguments(arguments);
    message.setAutoStartService(false);
    return message;
}

// Sends `message` and hands the reply to `done` on the event loop, unless `owner` is gone.
void ask(QDBusConnection& bus, const QDBusMessage& message, QObject* owner,
         std::function<void(const QDBusMessage&)> done) {
    // The watcher is a child of `owner` and the connection has `owner` as its context, so
    // destroying the owner drops the pending reply. After 5000 ms without an answer the call
    // finishes with an error message, so `done` still runs.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000), owner);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [watcher, done = std::move(done)] {
        // Deleted later, not at once, because this runs inside the watcher's own signal and the
        // next line still reads from it.
        watcher->deleteLater();
        done(watcher->reply());
    });
}

// Errors and timeouts come back as messages of another type, and a reply may carry no arguments.
// Callers check this before they take constFirst(), which needs a non-empty list.
bool isReply(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// A property's value from a Get reply (a variant inside a variant).
QVariant propertyValue(const QDBusMessage& reply) {
    QVariant value = reply.arguments().constFirst();
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

// The portal answers Read with the value wrapped once or twice, depending on its version.
QVariant unwrap(QVariant value) {
    // Each pass takes off one layer: true wrapped twice needs two passes, and the third finds a
    // plain bool and stops. The bound keeps an oddly nested value from being followed further.
    for (int i = 0; i < 3 && value.canConvert<QDBusVariant>(); ++i)
        value = value.value<QDBusVariant>().variant();
    // A value Qt has not demarshalled yet arrives as a QDBusArgument, and the variant inside it
    // has to be read out by hand.
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        QDBusVariant inner;
        argument >> inner;
        value = inner.variant();
    }
    return value;
}

}  // namespace

// Only stores the connections; nothing is subscribed or asked before start().
LinuxPresenceMonitor::LinuxPresenceMonitor(Clock& clock, QDBusConnection systemBus,
                                           QDBusConnection sessionBus, QObject* parent)
    : PresenceMonitor(parent),
      clock_(clock),
      system_(std::move(systemBus)),
      session_(std::move(sessionBus)) {}

// Takes the idle watches back from the monitor while the session connection member still exists.
LinuxPresenceMonitor::~LinuxPresenceMonitor() {
    stopIdleMonitor();
}

// Meant to be called once, as a second call would connect the lambda handlers again and run them
// twice per event. The two buses are independent: without the system bus the session part still
// runs, and the other way round.
void LinuxPresenceMonitor::start() {
    if (system_.isConnected()) {
        system_.connect(kLogin, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"), this,
                        SLOT(onPrepareForSleep(bool)));
        findSession();
    } else {
        log::line(QStringLiteral("Presence: no system bus, so no lock or sleep signals from logind"));
    }
    if (!session_.isConnected()) {
        log::line(QStringLiteral("Presence: no session bus"));
        return;
    }
    // Whoever owns these names sends them; no service filter, so a screen saver that starts later
    // is heard too.
    session_.connect(QString(), kSaverPath, kSaver, QStringLiteral("ActiveChanged"), this,
                     SLOT(onScreenSaverActive(bool)));
    // The same interface heard at a second object path. Both go to one slot and so to one source
    // name, so a saver that signals on both paths does not count as two.
    session_.connect(QString(), QStringLiteral("/ScreenSaver"), kSaver, QStringLiteral("ActiveChanged"), this,
                     SLOT(onScreenSaverActive(bool)));
    session_.connect(QString(), kGnomeSaverPath, kGnomeSaver, QStringLiteral("ActiveChanged"), this,
                     SLOT(onGnomeScreenSaverActive(bool)));
    session_.connect(QString(), kNotificationsPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                     SLOT(onNotificationsPropertiesChanged(QString, QVariantMap, QStringList)));
    session_.connect(QString(), kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), this,
                     SLOT(onPortalSettingChanged(QString, QString, QDBusVariant)));
    session_.connect(QString(), kMutterIdlePath, kMutterIdle, QStringLiteral("WatchFired"), this,
                     SLOT(onIdleWatchFired(uint)));

    // Services that come (a notification server started on demand) or go (a restarted shell).
    watcher_.setConnection(session_);
    // An owner change covers a name that appears, one that vanishes, and one that passes straight
    // from one process to another.
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher_.setWatchedServices({kSaver, kGnomeSaver, kNotifications, kPortal, kMutterIdle});
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString& name, const QString& /*old*/, const QString& owner) {
                // An empty new owner means the name has left the bus. A direct handover has a
                // non-empty owner and is treated like an arrival, so the new process is asked for
                // its state.
                const bool gone = owner.isEmpty();
                if (name == kSaver) {
                    if (gone)
                        onScreenSaverActive(false);
                    else
                        readScreenSavers();
                } else if (name == kGnomeSaver) {
                    if (gone)
                        onGnomeScreenSaverActive(false);
                    else
                        readScreenSavers();
                } else if (name == kNotifications) {
                    if (gone)
                        setDoNotDisturb(QStringLiteral("notifications"), false);
                    else
                        readNotificationServer();
                } else if (name == kPortal) {
                    if (gone)
                        setDoNotDisturb(QStringLiteral("banners"), false);
                    else
                        readBanners();
                } else if (name == kMutterIdle) {
                    // Done for an arrival too: the stored watch ids were given out by the previous
                    // owner and mean nothing to a new one. It also clears mutter_, so the next
                    // successful reply announces idle detection again.
                    stopIdleMonitor();
                    if (!gone) startIdleMonitor();
                }
            });
    // The signals are connected by now, so a change that happens between subscribing and reading
    // is not lost.
    readScreenSavers();
    readNotificationServer();
    readBanners();
    startIdleMonitor();
    connect(this, &PresenceMonitor::idleMinutesChanged, this, [this] {
        if (!mutter_) return;
        // A watch of the old length is dropped and one of the new length set.
        if (idleWatch_)
            session_.asyncCall(
                call(kMutterIdle, kMutterIdlePath, kMutterIdle, QStringLiteral("RemoveWatch"), {idleWatch_}));
        idleWatch_ = 0;
        if (!idle_) addIdleWatch();
    });
}

// ---- logind

void LinuxPresenceMonitor::findSession() {
    // The session path is known only once a reply is in, so the second lookup is nested in the
    // first one's reply, and followSession() runs from whichever succeeds.
    ask(system_,
        call(kLogin, kLoginPath, kLoginManager, QStringLiteral("GetSessionByPID"), {uint(::getpid())}), this,
        [this](const QDBusMessage& reply) {
            if (isReply(reply)) {
                followSession(reply.arguments().constFirst().value<QDBusObjectPath>().path());
                return;
            }
            // Started outside the session's processes (a user service): the session named in the
            // environment, else the one logind takes for this user.
            const QString id = qEnvironmentVariable("XDG_SESSION_ID", QStringLiteral("auto"));
            ask(system_, call(kLogin, kLoginPath, kLoginManager, QStringLiteral("GetSession"), {id}), this,
                [this](const QDBusMessage& second) {
                    if (isReply(second)) {
                        followSession(second.arguments().constFirst().value<QDBusObjectPath>().path());
                    } else {
                        log::line(QStringLiteral("Presence: logind knows no session of ours: %1")
                                      .arg(second.errorMessage()));
                    }
                });
        });
}

void LinuxPresenceMonitor::followSession(const QString& path) {
    sessionPath_ = path;
    // The last path segment names the session: /org/freedesktop/login1/session/_32 gives _32.
    noteOffered(QStringLiteral("logind session %1").arg(path.section(u'/', -1)));
    system_.connect(kLogin, path, kLoginSession, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
    system_.connect(kLogin, path, kLoginSession, QStringLiteral("Unlock"), this, SLOT(onSessionUnlock()));
    system_.connect(kLogin, path, kProperties, QStringLiteral("PropertiesChanged"), this,
                    SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    // Covers a session that is already locked when we start, for which no Lock signal will come.
    // It shares the source name with the Lock and Unlock slots, so they all speak for one state.
    ask(system_,
        call(kLogin, path, kProperties, QStringLiteral("Get"), {kLoginSession, QStringLiteral("LockedHint")}),
        this, [this](const QDBusMessage& reply) {
            if (isReply(reply)) setLocked(QStringLiteral("logind"), propertyValue(reply).toBool());
        });
}

// logind sends true just before the machine sleeps and false after it wakes.
void LinuxPresenceMonitor::onPrepareForSleep(bool sleeping) {
    if (sleeping) {
        asleepSince_ = clock_.now();
        report(QStringLiteral("sleep"), PauseReason::asleep);
        return;
    }
    // Asleep from 23:00 to 07:00 gives 28800 seconds. A wake-up with no sleep seen before it
    // counts as 0.
    const qint64 seconds = asleepSince_ ? asleepSince_->secsTo(clock_.now()) : 0;
    asleepSince_.reset();
    // The sleep reason is withdrawn first, so it is already gone when the end of sleep is
    // reported.
    report(QStringLiteral("sleep"), {});
    // If the clock was set back during the sleep the difference is negative, say -120, and is
    // passed on as 0.
    reportSleepEnded(std::max<qint64>(seconds, 0));
}

void LinuxPresenceMonitor::onSessionLock() {
    setLocked(QStringLiteral("logind"), true);
}

void LinuxPresenceMonitor::onSessionUnlock() {
    setLocked(QStringLiteral("logind"), false);
}

void LinuxPresenceMonitor::onSessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                      const QStringList& /*invalidated*/) {
    // PropertiesChanged is sent for every interface of the object, and only the session's own is
    // wanted.
    if (interface != kLoginSession) return;
    const auto hint = changed.find(QStringLiteral("LockedHint"));
    // A change of some other property comes without LockedHint and must leave the lock state
    // alone, not read as unlocked.
    if (hint != changed.end()) setLocked(QStringLiteral("logind"), hint->toBool());
}

// ---- screen savers

void LinuxPresenceMonitor::readScreenSavers() {
    const std::pair<QString, QString> savers[] = {{kSaver, kSaverPath}, {kGnomeSaver, kGnomeSaverPath}};
    for (const auto& [name, path] : savers) {
        // `name` is copied into the lambda because the array it refers to is gone by the time the
        // reply arrives.
        ask(session_, call(name, path, name, QStringLiteral("GetActive")), this,
            [this, name = name](const QDBusMessage& reply) {
                // A saver that is not running answers with an error, as our calls do not start it.
                // It is then not noted as offered.
                if (!isReply(reply)) return;
                noteOffered(name);
                if (name == kSaver)
                    onScreenSaverActive(reply.arguments().constFirst().toBool());
                else
                    onGnomeScreenSaverActive(reply.arguments().constFirst().toBool());
            });
    }
}

void LinuxPresenceMonitor::onScreenSaverActive(bool active) {
    setLocked(QStringLiteral("screensaver"), active);
}

void LinuxPresenceMonitor::onGnomeScreenSaverActive(bool active) {
    setLocked(QStringLiteral("gnome-screensaver"), active);
}

void LinuxPresenceMonitor::setLocked(const QString& source, bool locked) {
    report(source, locked ? PauseReasons(PauseReason::locked) : PauseReasons());
}

// ---- Do Not Disturb

void LinuxPresenceMonitor::readNotificationServer() {
    // Both properties are asked of whichever server owns the notification name. A server without
    // that interface or property answers with an error and is skipped.
    const std::pair<QString, QString> flags[] = {{kNotifications, QStringLiteral("Inhibited")},
                                                 {kDunst, QStringLiteral("paused")}};
    for (const auto& [interface, property] : flags) {
        ask(session_,
            call(kNotifications, kNotificationsPath, kProperties, QStringLiteral("Get"),
                 {interface, property}),
            this, [this, interface = interface, property = property](const QDBusMessage& reply) {
                if (!isReply(reply)) return;
                noteOffered(QStringLiteral("notification server %1").arg(property));
                setDoNotDisturb(QStringLiteral("notifications ") + property, propertyValue(reply).toBool());
            });
    }
}

void LinuxPresenceMonitor::onNotificationsPropertiesChanged(const QString& interface,
                                                            const QVariantMap& changed,
                                                            const QStringList& /*invalidated*/) {
    // Picks the one property that matters for the interface. Any other interface gives an empty
    // string and is ignored. The source name is built as in readNotificationServer(), so the first
    // read and later changes speak for the same source.
    const QString property = interface == kNotifications ? QStringLiteral("Inhibited")
                             : interface == kDunst       ? QStringLiteral("paused")
                                                         : QString();
    if (property.isEmpty()) return;
    const auto value = changed.find(property);
    if (value != changed.end()) setDoNotDisturb(QStringLiteral("notifications ") + property, value->toBool());
}

void LinuxPresenceMonitor::readBanners() {
    ask(session_,
        call(kPortal, kPortalPath, kPortalSettings, QStringLiteral("Read"), {kBannersGroup, kBannersKey}),
        this, [this](const QDBusMessage& reply) {
            if (!isReply(reply)) return;
            const QVariant value = unwrap(reply.arguments().constFirst());
            // The setting is inverted below, so a value of another type that converts to false
            // would switch Do Not Disturb on. Only a real bool is accepted.
            if (value.typeId() != QMetaType::Bool) return;
            noteOffered(QStringLiteral("GNOME notification banners setting"));
            setDoNotDisturb(QStringLiteral("banners"), !value.toBool());
        });
}

void LinuxPresenceMonitor::onPortalSettingChanged(const QString& group, const QString& key,
                                                  const QDBusVariant& value) {
    // The portal sends this signal for other settings too, so both group and key must match.
    if (group != kBannersGroup || key != kBannersKey) return;
    const QVariant shown = unwrap(value.variant());
    if (shown.typeId() == QMetaType::Bool) setDoNotDisturb(QStringLiteral("banners"), !shown.toBool());
}

void LinuxPresenceMonitor::setDoNotDisturb(const QString& source, bool on) {
    report(source, on ? PauseReasons(PauseReason::doNotDisturb) : PauseReasons());
}

// ---- GNOME's idle monitor

void LinuxPresenceMonitor::startIdleMonitor() {
    // A first watch tells whether the monitor is there at all.
    addIdleWatch();
}

void LinuxPresenceMonitor::stopIdleMonitor() {
    // Zero means no watch is set. Each id is cleared whether or not the removal could be sent, and
    // the reply is not waited for.
    for (uint* watch : {&idleWatch_, &activeWatch_}) {
        if (*watch && session_.isConnected())
            session_.asyncCall(
                call(kMutterIdle, kMutterIdlePath, kMutterIdle, QStringLiteral("RemoveWatch"), {*watch}));
        *watch = 0;
    }
    // The loss of idle detection is reported only if it was announced before, which addIdleWatch()
    // does on its first successful reply.
    if (mutter_) reportIdleDetection(QStringLiteral("mutter"), false);
    mutter_ = false;
    // Without this an idle pause would outlast the monitor, since no user-active signal could come
    // to end it.
    setIdle(false);
}

void LinuxPresenceMonitor::addIdleWatch() {
    // Widened before multiplying, both to avoid overflow and because the monitor takes a 64-bit
    // unsigned number: 5 minutes become 300000 ms.
    const quint64 ms = quint64(idleMinutes()) * 60'000;
    ask(session_, call(kMutterIdle, kMutterIdlePath, kMutterIdle, QStringLiteral("AddIdleWatch"), {ms}), this,
        [this](const QDBusMessage& reply) {
            if (!isReply(reply)) return;
            // Runs for the first successful watch only; later ones, set when the idle length
            // changes, just replace the id.
            if (!mutter_) {
                mutter_ = true;
                noteOffered(QStringLiteral("GNOME idle monitor"));
                reportIdleDetection(QStringLiteral("mutter"), true);
            }
            idleWatch_ = reply.arguments().constFirst().toUInt();
        });
}

void LinuxPresenceMonitor::addActiveWatch() {
    ask(session_, call(kMutterIdle, kMutterIdlePath, kMutterIdle, QStringLiteral("AddUserActiveWatch")), this,
        [this](const QDBusMessage& reply) {
            if (isReply(reply)) activeWatch_ = reply.arguments().constFirst().toUInt();
        });
}

void LinuxPresenceMonitor::onIdleWatchFired(uint id) {
    // Both fields hold 0 while no watch is set, so an id of 0 would otherwise match an empty
    // field.
    if (id == 0) return;
    // idleWatch_ is kept after it fires, so the same watch can report the next idle spell. An id
    // that matches neither field is ignored.
    if (id == idleWatch_) {
        setIdle(true);
        // The monitor drops a user-active watch once it fires; one is set each time.
        addActiveWatch();
    } else if (id == activeWatch_) {
        activeWatch_ = 0;
        setIdle(false);
    }
}

void LinuxPresenceMonitor::setIdle(bool idle) {
    idle_ = idle;
    report(QStringLiteral("mutter"), idle ? PauseReasons(PauseReason::idle) : PauseReasons());
}

}  // namespace tidelo
