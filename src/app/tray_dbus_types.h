#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The wire types of the freedesktop tray (StatusNotifierItem) and of its menu (dbusmenu), for
// QtDBus. Registered once with registerTrayDBusTypes().
namespace tidelo {

// One size of the icon: ARGB32, in network byte order. (iiay)
struct SniIconPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;
};
using SniIconPixmapList = QList<SniIconPixmap>;

// (sa(iiay)ss)
struct SniToolTip {
    QString iconName;
    SniIconPixmapList icon;
    QString title;
    QString description;
};

// A menu entry and, recursively, its children. (ia{sv}av)
struct DBusMenuLayout {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayout> children;
};

// An entry's properties alone. (ia{sv})
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

// The properties an entry no longer has. (ias)
struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

// One event of a group the host sends at once (EventGroup). (isvu)
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniIconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& toolTip);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& layout);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& layout);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& item);
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event);

void registerTrayDBusTypes();

}  // namespace tidelo

Q_DECLARE_METATYPE(tidelo::SniIconPixmap)
Q_DECLARE_METATYPE(tidelo::SniToolTip)
Q_DECLARE_METATYPE(tidelo::DBusMenuLayout)
Q_DECLARE_METATYPE(tidelo::DBusMenuItem)
Q_DECLARE_METATYPE(tidelo::DBusMenuItemKeys)
Q_DECLARE_METATYPE(tidelo::DBusMenuEvent)
