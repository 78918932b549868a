#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QImage>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/front_services.h"
#include "app/tray_dbus_types.h"

namespace tidelo {

class MenuBarItem;
class ReminderHold;
class TrayIcon;

// One entry of the tray's menu, whoever draws it: the freedesktop menu on the session bus, or the
// macOS menu bar.
struct TrayMenuEntry {
    int id = 0;
    QString label;
    bool enabled = true;
    bool separator = false;
    QList<TrayMenuEntry> children;  // a submenu
};

// The tray item as the desktop's tray host sees it (org.kde.StatusNotifierItem): the icon, the
// title and tooltip with today's progress, and a click that shows or hides the window.
class StatusNotifierItemObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(tidelo::SniIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(tidelo::SniIconPixmapList OverlayIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(tidelo::SniIconPixmapList AttentionIconPixmap READ noPixmap)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(tidelo::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    explicit StatusNotifierItemObject(TrayIcon& tray);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("tidelo"); }
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString iconName() const;
    SniIconPixmapList iconPixmap() const;
    QString emptyText() const { return {}; }
    SniIconPixmapList noPixmap() const { return {}; }
    SniToolTip toolTip() const;
    bool itemIsMenu() const { return false; }
    QDBusObjectPath menu() const { return QDBusObjectPath(QStringLiteral("/MenuBar")); }

public slots:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

signals:
    void NewTitle();
    void NewIcon();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    TrayIcon& tray_;
};

// The tray's menu as the host asks for it (com.canonical.dbusmenu, version 3), the whole of the
// current interface: the layout to any depth with the properties asked for, a group of entries'
// properties, single and grouped events and about-to-show calls (the group forms are what
// current panels use), and the signals that tell the host when the menu changed.
class DBusMenuObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuObject(TrayIcon& tray);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public slots:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, tidelo::DBusMenuLayout& layout);
    tidelo::DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    // Returns the ids that name no entry; an error when none of them does.
    QList<int> EventGroup(const tidelo::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const tidelo::DBusMenuItemList& updatedProps,
                                const tidelo::DBusMenuItemKeysList& removedProps);
    void ItemActivationRequested(int id, uint timestamp);

private:
    TrayIcon& tray_;
};

// The app's tray icon on a freedesktop desktop: a StatusNotifierItem of our own with its menu,
// registered with the session's StatusNotifierWatcher (again whenever a watcher appears, as when
// the panel restarts). Without a watcher nothing shows and nothing else changes: the app still
// runs in the background, and starting it again brings the window back. On macOS the same menu
// hangs from an item in the menu bar (MenuBarItem) instead.
//
// The menu: today's progress, the cup presets (a click records one, as on the home tab), the
// next reminder's time, pausing reminders for an hour or until tomorrow, opening the window and
// quitting.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> toggleWindow;  // a click on the icon
        std::function<void()> showWindow;    // "打开窗口"
        std::function<void()> quit;          // "退出"
    };
    enum MenuId {
        kRoot = 0,
        kProgress = 1,
        kNextReminder = 2,
        kPause = 3,
        kPauseHour = 4,
        kPauseTomorrow = 5,
        kResume = 6,
        kOpen = 7,
        kQuit = 8,
        kSeparatorPresets = 10,
        kSeparatorReminders = 11,
        kSeparatorWindow = 12,
        kHoldStatus = 13,
        kPresetFirst = 100,
    };

    // `icons`: the icon in the sizes the host may pick from.
    TrayIcon(FrontServices services, Hooks hooks, QList<QImage> icons,
             QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~TrayIcon() override;

    // Exports the item and its menu and asks the watcher to show it (on macOS: puts the item in
    // the menu bar). False without a session bus.
    bool start();
    const QString& serviceName() const { return serviceName_; }

    // "今日 1250 / 2275 ml"
    QString progressText() const;
    QString nextReminderText() const { return nextReminderText_; }
    // The menu as it is now.
    QList<TrayMenuEntry> menuEntries() const;
    // The same menu in the freedesktop form.
    DBusMenuLayout layout() const;
    const QList<QImage>& icons() const { return icons_; }
    const SniIconPixmapList& pixmaps() const { return pixmaps_; }
    // What a click on menu entry `id` does.
    void menuClicked(int id);
    // Any other event the host reports on an entry ("opened", "closed", "hovered").
    void menuEvent(int id, const QString& eventId);
    // The host has the menu on screen (between its "opened" and "closed" of the root).
    bool menuOpen() const { return menuOpen_; }
    void iconClicked();
    // Reads the next reminder's time again (the menu shows it).
    void refreshNextReminder();
    // Shows why reminders are held ("提醒已暂停：屏幕已锁定") above the next reminder's time.
    void setReminderHold(ReminderHold* hold);
    // Empty while reminders are not held.
    QString holdText() const;
    quint32 revision() const { return revision_; }

signals:
    // Today's progress, the cups or the next reminder changed: what the tray shows is stale.
    void displayChanged();

private:
    QCoro::Task<void> readNextReminder();
    void registerWithWatcher();
    void changed();
    void pauseUntil(const QDateTime& until);

    FrontServices services_;
    Hooks hooks_;
    QDBusConnection bus_;
    QList<QImage> icons_;
    SniIconPixmapList pixmaps_;
    StatusNotifierItemObject item_;
    DBusMenuObject menu_;
    QDBusServiceWatcher watcher_;
    QTimer refresh_;
    QString serviceName_;
    QString nextReminderText_;
    ReminderHold* hold_ = nullptr;
    quint32 revision_ = 1;
    bool exported_ = false;  // on the session bus
    bool shown_ = false;     // anywhere
    bool menuOpen_ = false;
#ifdef Q_OS_MACOS
    std::unique_ptr<MenuBarItem> menuBarItem_;
#endif
};

}  // namespace tidelo
