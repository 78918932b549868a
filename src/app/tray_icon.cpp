#include "app/tray_icon.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>

#include "app/menu_bar_item.h"
#include "platform/app_identity.h"
#include "platform/clock.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "services/reminder_actions.h"
#include "services/reminder_hold.h"
#include "storage/preference_store.h"
#include "utils/background_tasks.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// Writes each pixel as the bytes A, R, G, B whatever the machine's own byte order: 0xFF336699
// becomes FF 33 66 99. A null image gives a 0 by 0 pixmap without bytes.
SniIconPixmap toPixmap(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    SniIconPixmap pixmap{argb.width(), argb.height(), {}};
    // Four bytes a pixel, so 22 by 22 takes 1936 bytes. The width is widened first so that the
    // product is not computed in int.
    pixmap.bytes.resize(qsizetype(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4) qToBigEndian(line[x], out);
    }
    return pixmap;
}

TrayMenuEntry entry(int id, const QString& label, bool enabled = true) { return {id, label, enabled, false, {}}; }

TrayMenuEntry separator(int id) { return {id, {}, true, true, {}}; }

// Turns an entry and its children into the properties a menu host understands. A separator carries
// only its type, and "children-display" is set only where there is a submenu to open.
DBusMenuLayout toLayout(const TrayMenuEntry& entry) {
    DBusMenuLayout layout{entry.id, {}, {}};
    if (entry.separator) {
        layout.properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        return layout;
    }
    layout.properties.insert(QStringLiteral("label"), entry.label);
    layout.properties.insert(QStringLiteral("enabled"), entry.enabled);
    if (!entry.children.isEmpty())
        layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    for (const TrayMenuEntry& child : entry.children) layout.children.append(toLayout(child));
    return layout;
}

// Searches depth first and returns a pointer into the tree it was given, or null for an unknown
// id. Callers therefore keep the tree in a local variable for as long as they use the result.
const DBusMenuLayout* findEntry(const DBusMenuLayout& layout, int id) {
    if (layout.id == id) return &layout;
    for (const DBusMenuLayout& child : layout.children) {
        if (const DBusMenuLayout* found = findEntry(child, id)) return found;
    }
    return nullptr;
}

}  // namespace

// ---- the item

StatusNotifierItemObject::StatusNotifierItemObject(TrayIcon& tray) : tray_(tray) {}

QString StatusNotifierItemObject::title() const { return QStringLiteral("润汀记"); }

QString StatusNotifierItemObject::iconName() const {
    // The installed theme icon by name, which the host draws at its own size and in its own
    // style; the pixmaps stand in where the app runs uninstalled (a host that finds no icon of
    // the name may show nothing at all).
    static const bool installed =
        !QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(identity::kIconName))
             .isEmpty();
    return installed ? identity::kIconName : QString();
}

SniIconPixmapList StatusNotifierItemObject::iconPixmap() const { return tray_.pixmaps(); }

SniToolTip StatusNotifierItemObject::toolTip() const {
    const QString held = tray_.holdText();
    return {QString(), tray_.pixmaps(), QStringLiteral("润汀记"),
            held.isEmpty() ? tray_.progressText() : tray_.progressText() + u'\n' + held};
}

void StatusNotifierItemObject::Activate(int /*x*/, int /*y*/) { tray_.iconClicked(); }
void StatusNotifierItemObject::SecondaryActivate(int /*x*/, int /*y*/) { tray_.iconClicked(); }
// Nothing to do here, since the menu's content is served by DBusMenuObject.
void StatusNotifierItemObject::ContextMenu(int /*x*/, int /*y*/) {}
void StatusNotifierItemObject::Scroll(int /*delta*/, const QString& /*orientation*/) {}

// ---- the menu

DBusMenuObject::DBusMenuObject(TrayIcon& tray) : tray_(tray) {}

namespace {

// The properties asked for (all of them when none is named). That an entry has a submenu is
// always said: a host that is not told warns and may not open it.
QVariantMap only(const QVariantMap& properties, const QStringList& names) {
    if (names.isEmpty()) return properties;
    QVariantMap out;
    const QString submenu = QStringLiteral("children-display");
    if (properties.contains(submenu)) out.insert(submenu, properties.value(submenu));
    for (const QString& name : names) {
        if (properties.contains(name)) out.insert(name, properties.value(name));
    }
    return out;
}

// `layout` cut to `depth` levels of children (-1: all) with only the properties asked for. An
// entry with children says so even where they are cut off, so the host knows to ask for them.
DBusMenuLayout trimmed(const DBusMenuLayout& layout, int depth, const QStringList& names) {
    DBusMenuLayout out{layout.id, only(layout.properties, names), {}};
    if (layout.id == TrayIcon::kRoot || !layout.children.isEmpty())
        out.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    if (depth != 0) {
        for (const DBusMenuLayout& child : layout.children)
            out.children.append(trimmed(child, depth - 1, names));
    }
    return out;
}

void collectItems(const DBusMenuLayout& layout, const QStringList& names, DBusMenuItemList& out) {
    out.append({layout.id, only(layout.properties, names)});
    for (const DBusMenuLayout& child : layout.children) collectItems(child, names, out);
}

}  // namespace

uint DBusMenuObject::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                               DBusMenuLayout& layout) {
    const DBusMenuLayout whole = tray_.layout();
    const DBusMenuLayout* found = findEntry(whole, parentId);
    layout = trimmed(found ? *found : DBusMenuLayout{parentId, {}, {}}, recursionDepth, propertyNames);
    return tray_.revision();
}

DBusMenuItemList DBusMenuObject::GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames) {
    const DBusMenuLayout whole = tray_.layout();
    DBusMenuItemList items;
    if (ids.isEmpty()) {
        // No ids: every entry.
        collectItems(whole, propertyNames, items);
        return items;
    }
    for (int id : ids) {
        if (const DBusMenuLayout* found = findEntry(whole, id))
            items.append({id, only(found->properties, propertyNames)});
    }
    return items;
}

QDBusVariant DBusMenuObject::GetProperty(int id, const QString& name) {
    const DBusMenuLayout whole = tray_.layout();
    const DBusMenuLayout* found = findEntry(whole, id);
    return QDBusVariant(found ? found->properties.value(name) : QVariant());
}

void DBusMenuObject::Event(int id, const QString& eventId, const QDBusVariant& /*data*/, uint /*timestamp*/) {
    if (eventId == QLatin1String("clicked"))
        tray_.menuClicked(id);
    else
        tray_.menuEvent(id, eventId);
}

QList<int> DBusMenuObject::EventGroup(const DBusMenuEventList& events) {
    const DBusMenuLayout whole = tray_.layout();
    QList<int> idErrors;
    QList<int> clicked;
    for (const DBusMenuEvent& event : events) {
        if (!findEntry(whole, event.id)) {
            idErrors.append(event.id);
        } else if (event.eventId == QLatin1String("clicked")) {
            clicked.append(event.id);
        } else {
            tray_.menuEvent(event.id, event.eventId);
        }
    }
    if (!events.isEmpty() && idErrors.size() == events.size() && calledFromDBus()) {
        sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("No menu entry with these ids"));
        return idErrors;
    }
    // Acted on after the layout was read: a click may change the menu (a pause, a drink).
    for (int id : clicked) tray_.menuClicked(id);
    return idErrors;
}

bool DBusMenuObject::AboutToShow(int id) {
    // The next reminder may have moved since the menu was last built.
    if (id == TrayIcon::kRoot) tray_.refreshNextReminder();
    // False means that the host need not fetch the layout again before showing it. The refresh
    // started above finishes later and announces a changed line through LayoutUpdated.
    return false;
}

QList<int> DBusMenuObject::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    idErrors.clear();
    const DBusMenuLayout whole = tray_.layout();
    for (int id : ids) {
        if (!findEntry(whole, id)) idErrors.append(id);
    }
    if (ids.contains(TrayIcon::kRoot)) tray_.refreshNextReminder();
    // Nothing to fetch again now: a change that follows is announced by LayoutUpdated.
    return {};
}

// ---- the tray icon

TrayIcon::TrayIcon(FrontServices services, Hooks hooks, QList<QImage> icons, QDBusConnection bus,
                   QObject* parent)
    : QObject(parent),
      services_(services),
      hooks_(std::move(hooks)),
      bus_(std::move(bus)),
      item_(*this),
      menu_(*this),
      serviceName_(
          QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid())) {
    registerTrayDBusTypes();
    for (const QImage& icon : icons) pixmaps_.append(toPixmap(icon));
    icons_ = std::move(icons);
    nextReminderText_ = QStringLiteral("没有待发送的提醒");
    UserProvider& user = services_.user;
    connect(&user, &UserProvider::intakeChanged, this, &TrayIcon::changed);
    connect(&user, &UserProvider::profileChanged, this, &TrayIcon::changed);
    connect(&user, &UserProvider::presetsChanged, this, &TrayIcon::changed);
    // The schedule changes in the settings, the plan and the command line; a minute is soon enough
    // for a line in a menu, which is read again when it opens anyway.
    refresh_.setSingleShot(true);
    refresh_.setInterval(std::chrono::minutes(1));
    connect(&refresh_, &QTimer::timeout, this, &TrayIcon::refreshNextReminder);
}

// Withdraws the two objects while they still exist, since members are destroyed only after this
// body. Without a successful export there is nothing to withdraw.
TrayIcon::~TrayIcon() {
    if (!exported_) return;
    bus_.unregisterObject(kItemPath);
    bus_.unregisterObject(kMenuPath);
    bus_.unregisterService(serviceName_);
}

// Returns false when the tray cannot be exported; the refresh timer then stays off and changed()
// sends nothing over the bus.
bool TrayIcon::start() {
#ifdef Q_OS_MACOS
    // The menu bar takes the place of a tray host on the session bus.
    menuBarItem_ = std::make_unique<MenuBarItem>(*this);
#else
    if (!bus_.isConnected()) {
        log::line(QStringLiteral("Tray: no session bus"));
        return false;
    }
    const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties;
    // The objects are registered before the service name, so whoever sees the name appear finds
    // them in place.
    if (!bus_.registerObject(kItemPath, &item_, exported) || !bus_.registerObject(kMenuPath, &menu_, exported) ||
        !bus_.registerService(serviceName_)) {
        log::line(QStringLiteral("Tray: cannot export the tray item: %1").arg(bus_.lastError().message()));
        // Any of the three steps may have failed, so both paths are withdrawn to leave nothing
        // half exported.
        bus_.unregisterObject(kItemPath);
        bus_.unregisterObject(kMenuPath);
        return false;
    }
    exported_ = true;
    // A panel that starts (or restarts) after the app has a new watcher: register again with it.
    watcher_.setConnection(bus_);
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForRegistration);
    watcher_.addWatchedService(kWatcherService);
    connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayIcon::registerWithWatcher);
    // The signal above reports only later registrations; a watcher that already runs has to be
    // told directly.
    registerWithWatcher();
#endif
    // From here on readNextReminder() may restart the timer, which is single-shot and needs a new
    // start after each read.
    shown_ = true;
    refresh_.start();
    refreshNextReminder();
    return true;
}

void TrayIcon::registerWithWatcher() {
    // A new watcher is a new host: no menu of the old one stays open.
    menuOpen_ = false;
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService,
                                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << serviceName_;
    // Not awaited: a missing watcher (no tray on this desktop) is an answer too.
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [answer] {
        if (answer->isError())
            log::line(QStringLiteral("Tray: no tray host took the icon: %1").arg(answer->error().message()));
        else
            log::line(QStringLiteral("Tray: icon registered with the tray host"));
        answer->deleteLater();
    });
}

QString TrayIcon::progressText() const {
    const UserProvider& user = services_.user;
    return QStringLiteral("今日 %1 / %2 ml").arg(user.todayMl()).arg(user.dailyGoalMl());
}

QList<TrayMenuEntry> TrayIcon::menuEntries() const {
    QList<TrayMenuEntry> menu;
    menu.append(entry(kProgress, progressText(), false));
    menu.append(separator(kSeparatorPresets));
    const QList<DrinkPreset> presets = services_.user.drinkPresets();
    for (int i = 0; i < presets.size(); ++i) {
        const DrinkPreset& preset = presets.at(i);
        menu.append(entry(kPresetFirst + i, QStringLiteral("%1 %2 %3ml").arg(preset.icon, preset.name).arg(preset.ml)));
    }
    menu.append(separator(kSeparatorReminders));
    if (const QString held = holdText(); !held.isEmpty()) menu.append(entry(kHoldStatus, held, false));
    menu.append(entry(kNextReminder, nextReminderText_, false));
    const QDateTime paused = ReminderActions::pausedUntil(services_.prefs, services_.clock.now());
    if (paused.isValid()) {
        menu.append(entry(kResume, QStringLiteral("恢复提醒")));
    } else {
        TrayMenuEntry pause = entry(kPause, QStringLiteral("暂停提醒"));
        pause.children.append(entry(kPauseHour, QStringLiteral("1 小时")));
        pause.children.append(entry(kPauseTomorrow, QStringLiteral("直到明天")));
        menu.append(pause);
    }
    menu.append(separator(kSeparatorWindow));
    menu.append(entry(kOpen, QStringLiteral("打开窗口")));
    menu.append(entry(kQuit, QStringLiteral("退出")));
    return menu;
}

DBusMenuLayout TrayIcon::layout() const {
    DBusMenuLayout root{kRoot, {}, {}};
    for (const TrayMenuEntry& item : menuEntries()) root.children.append(toLayout(item));
    return root;
}

void TrayIcon::menuEvent(int id, const QString& eventId) {
    // The host says when it opens and closes the menu; "opened" without "closed" also comes from a
    // host that went away with the menu open, which its restart (a new watcher) ends.
    if (id != kRoot) return;
    if (eventId == QLatin1String("opened"))
        menuOpen_ = true;
    else if (eventId == QLatin1String("closed"))
        menuOpen_ = false;
}

void TrayIcon::iconClicked() {
    // A hook that was not set leaves the click without effect; the menu's window and quit entries
    // follow the same rule.
    if (hooks_.toggleWindow) hooks_.toggleWindow();
}

void TrayIcon::menuClicked(int id) {
    const QList<DrinkPreset> presets = services_.user.drinkPresets();
    if (id >= kPresetFirst && id < kPresetFirst + presets.size()) {
        const DrinkPreset preset = presets.at(id - kPresetFirst);
        // The same call as a tap on the preset on the home tab: stored, then uploaded or queued.
        services_.tasks.start(services_.user.addDrink(preset.ml, preset.name, preset.icon),
                              QStringLiteral("Tray: addDrink"));
        return;
    }
    const QDateTime now = services_.clock.now().toTimeZone(services_.notifications.timeZone());
    switch (id) {
        case kPauseHour:
            pauseUntil(now.addSecs(3600));
            break;
        case kPauseTomorrow:
            pauseUntil(QDateTime(now.date().addDays(1), QTime(0, 0), now.timeZone()));
            break;
        case kResume:
            pauseUntil({});
            break;
        case kOpen:
            if (hooks_.showWindow) hooks_.showWindow();
            break;
        case kQuit:
            if (hooks_.quit) hooks_.quit();
            break;
        default:
            break;
    }
}

void TrayIcon::pauseUntil(const QDateTime& until) {
    try {
        if (until.isValid()) {
            services_.prefs.setInt(ReminderActions::kPausedUntilKey, until.toMSecsSinceEpoch());
            log::line(QStringLiteral("Tray: reminders paused until %1").arg(until.toString(Qt::ISODate)));
        } else {
            services_.prefs.remove(ReminderActions::kPausedUntilKey);
            log::line(QStringLiteral("Tray: reminders resumed"));
        }
    } catch (...) {
        log::line(QStringLiteral("Tray: cannot store the pause: %1").arg(describeException(std::current_exception())));
    }
    refreshNextReminder();
}

void TrayIcon::setReminderHold(ReminderHold* hold) {
    if (hold_) disconnect(hold_, nullptr, this, nullptr);
    hold_ = hold;
    if (hold_) connect(hold_, &ReminderHold::changed, this, &TrayIcon::changed);
    changed();
}

QString TrayIcon::holdText() const {
    const QString reason = hold_ ? ReminderHold::reasonText(hold_->activeReasons()) : QString();
    return reason.isEmpty() ? QString() : QStringLiteral("提醒已暂停：") + reason;
}

void TrayIcon::refreshNextReminder() {
    services_.tasks.start(readNextReminder(), QStringLiteral("Tray: next reminder"));
}

QCoro::Task<void> TrayIcon::readNextReminder() {
    QPointer<TrayIcon> self(this);
    const std::vector<PendingNotification> pending = co_await services_.notifications.pending();
    if (!self) co_return;
    const QDateTime now = services_.clock.now().toTimeZone(services_.notifications.timeZone());
    const QDateTime paused = ReminderActions::pausedUntil(services_.prefs, now);
    QString text = QStringLiteral("没有待发送的提醒");
    // Read again a moment after the reminder shown here has fired, or within the minute.
    qint64 untilNext = 60'000;
    for (const PendingNotification& item : pending) {
        if (!ReminderActions::isReminder(item.request.id)) continue;
        if (paused.isValid() && item.nextFire < paused) continue;
        untilNext = std::clamp<qint64>(now.msecsTo(item.nextFire) + 1000, 1000, untilNext);
        const QDateTime at = item.nextFire.toTimeZone(now.timeZone());
        const qint64 days = now.date().daysTo(at.date());
        const QString day = days == 0   ? QString()
                            : days == 1 ? QStringLiteral("明天 ")
                                        : at.toString(QStringLiteral("M月d日 "));
        text = QStringLiteral("下次提醒 %1%2").arg(day, at.toString(QStringLiteral("HH:mm")));
        break;
    }
    if (paused.isValid()) {
        text = QStringLiteral("提醒已暂停至 %1").arg(paused.toString(QStringLiteral("HH:mm"))) +
               (text.startsWith(QStringLiteral("下次")) ? QStringLiteral("，") + text : QString());
    }
    if (shown_) refresh_.start(std::chrono::milliseconds(untilNext));
    if (text != nextReminderText_) {
        nextReminderText_ = text;
        changed();
    }
}

void TrayIcon::changed() {
    ++revision_;
    emit displayChanged();
    if (!exported_) return;
    emit item_.NewToolTip();
    // The lines that change most (progress, next reminder) as properties, and the whole menu, for
    // hosts that follow only one of the two.
    DBusMenuItemList lines;
    const DBusMenuLayout whole = layout();
    for (int id : {int(kProgress), int(kNextReminder)}) {
        if (const DBusMenuLayout* found = findEntry(whole, id)) lines.append({id, found->properties});
    }
    emit menu_.ItemsPropertiesUpdated(lines, {});
    emit menu_.LayoutUpdated(revision_, kRoot);
}

}  // namespace tidelo
