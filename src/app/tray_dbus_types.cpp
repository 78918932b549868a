/*
 * Converts the tray and menu structs to and from D-Bus arguments, and registers them so that
 * QtDBus can find these operators. Each pair of operators writes and reads the same fields in the
 * same order, since D-Bus structures carry no field names. registerTrayDBusTypes() has to run
 * before a value of these types crosses the bus; TrayIcon's constructor calls it before start()
 * exports the objects.
 */
#include "app/tray_dbus_types.h"

#include <QDBusMetaType>
#include <QDBusVariant>

namespace tidelo {

QDBusArgument& operator<<(QDBusArgument& arg, const SniIconPixmap& pixmap) {
    arg.beginStructure();
    // The order and C++ types of the fields make up the signature (iiay); swapping width and
    // height would keep the signature and silently exchange the two values.
    arg << pixmap.width << pixmap.height << pixmap.bytes;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniIconPixmap& pixmap) {
    arg.beginStructure();
    arg >> pixmap.width >> pixmap.height >> pixmap.bytes;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& toolTip) {
    arg.beginStructure();
    // The icon goes out as an array of pixmap structures, each written by the operator above. An
    // empty list still writes an empty array, so the signature stays the same.
    arg << toolTip.iconName << toolTip.icon << toolTip.title << toolTip.description;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& toolTip) {
    arg.beginStructure();
    arg >> toolTip.iconName >> toolTip.icon >> toolTip.title >> toolTip.description;
    arg.endStructure();
    return arg;
}

// Writes a whole menu tree: an entry with two children becomes its id, its properties and an array
// of two variants, and each child is written by this same operator when its variant is marshalled.
// Wrapping the children in variants keeps the signature finite although the type contains itself.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayout& layout) {
    arg.beginStructure();
    arg << layout.id << layout.properties;
    // The children go as variants, each holding a layout of the same shape.
    arg.beginArray(qMetaTypeId<QDBusVariant>());
    for (const DBusMenuLayout& child : layout.children) arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayout& layout) {
    arg.beginStructure();
    arg >> layout.id >> layout.properties;
    // The caller may pass a layout that already has children; without this the ones read would be
    // added to them.
    layout.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        DBusMenuLayout childLayout;
        const QVariant value = child.variant();
        // A structure inside a variant that came over the bus arrives as a QDBusArgument not yet
        // decoded, so it is read here by recursion. A variant that already holds a DBusMenuLayout
        // takes the other branch, where any other content gives a default layout with id 0.
        if (value.canConvert<QDBusArgument>()) {
            value.value<QDBusArgument>() >> childLayout;
        } else {
            childLayout = value.value<DBusMenuLayout>();
        }
        layout.children.append(childLayout);
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& item) {
    arg.beginStructure();
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& item) {
    arg.beginStructure();
    // Here the properties are a list of names, written as "as", where DBusMenuItem writes a map of
    // names and values.
    arg << item.id << item.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& item) {
    arg.beginStructure();
    arg >> item.id >> item.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& event) {
    arg.beginStructure();
    // The data is a QDBusVariant, so it is marshalled as "v" and its content may have any type;
    // the unsigned timestamp gives the "u".
    arg << event.id << event.eventId << event.data << event.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& event) {
    arg.beginStructure();
    arg >> event.id >> event.eventId >> event.data >> event.timestamp;
    arg.endStructure();
    return arg;
}

void registerTrayDBusTypes() {
    // The static's initialiser runs once per process, even with several threads calling, so later
    // calls do nothing.
    static const bool registered = [] {
        qDBusRegisterMetaType<SniIconPixmap>();
        // A list is a type of its own to QtDBus and is registered beside its element type.
        qDBusRegisterMetaType<SniIconPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayout>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        // The slots and signals name the lists by these aliases, which QtDBus looks up by name.
        qRegisterMetaType<DBusMenuItemList>("tidelo::DBusMenuItemList");
        qRegisterMetaType<DBusMenuItemKeysList>("tidelo::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("tidelo::DBusMenuEventList");
        return true;
    }();
    (void)registered;
}

}  // namespace tidelo
