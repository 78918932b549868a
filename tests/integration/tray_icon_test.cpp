/*
 * Drives a real tray icon over a private D-Bus session bus, playing the desktop's part from the
 * same thread. The first test registers the icon with a fake watcher, reads its tooltip and menu
 * as a host would, then clicks entries and checks the effect on the app core, the stored
 * preferences and the three callbacks. The second repeats the exchange with the group calls and
 * listens for the menu's change signals. Requests go through one blocking helper that keeps the
 * event loop turning, and results that may arrive later are polled for a bounded time. Both tests
 * are skipped where no bus can be started.
 */
#include "app/tray_icon.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QImage>

#include "services/reminder_actions.h"
#include "support/coro.h"
#include "support/fake_notification_server.h"
#include "support/temp_core.h"

using namespace tidelo;
using namespace std::chrono_literals;

namespace {

// The desktop's tray host as far as an app sees it: the StatusNotifierWatcher, which is told the
// bus name of each new tray item.
class FakeWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
public:
    explicit FakeWatcher(test::PrivateSessionBus& bus) : bus_(bus.connect()) {}
    bool start() {
        // The object goes up before the name is claimed, so whoever sees the name appear already
        // finds something to call at that path. ExportAllSlots is what makes the public slot below
        // callable over the bus.
        return bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAllSlots) &&
               bus_.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    // One entry per registration, in order of arrival and with repeats kept, so comparing it with
    // a one-element list also shows that the icon registered just once.
    QStringList items;

public slots:
    void RegisterStatusNotifierItem(const QString& service) { items << service; }

private:
    QDBusConnection bus_;
};

// Sends one method call and waits up to 5 seconds for the reply. BlockWithGui keeps the event loop
// running meanwhile; the icon under test lives in this same thread, so a plain block would stop it
// from answering. A failure or timeout comes back as an error message, so callers check the
// reply's type before unpacking it.
QDBusMessage call(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::BlockWithGui, 5000);
}

// Polls up to 200 times with a 10 ms spin between tries, so about two seconds plus whatever `done`
// itself takes. The condition is evaluated once more for the return value even after it has held,
// so it must be repeatable and free of side effects.
template <typename F>
bool eventually(F done) {
    for (int i = 0; i < 200 && !done(); ++i) test::spin(10ms);
    return done();
}

TEST(TrayIcon, RegistersWithTheWatcherAndItsMenuLogsAPresetPausesAndQuits) {
    // Locals are destroyed in reverse order, so the bus, declared first, outlives the watcher, the
    // core and the icon that use it. Keep the icon below the core it draws on.
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    FakeWatcher watcher(bus);
    ASSERT_TRUE(watcher.start());
    test::TempCore t;  // 2026-03-05 09:00 in Shanghai
    AppCore& core = *t.core;
    test::await(core.notifications().init());
    test::await(core.user().loadProfile());
    // 14:00 is five hours after the fixture's clock, so this reminder is still to come and gives
    // the menu its next-reminder line.
    test::await(core.notifications().scheduleCustomReminder(100001, QStringLiteral("none"),
                                                            QDateTime(QDate(2026, 3, 5), QTime(14, 0), QTimeZone("Asia/Shanghai")), QStringLiteral("喝水")));

    int toggles = 0, shows = 0, quits = 0;
    QImage icon(22, 22, QImage::Format_ARGB32);
    icon.fill(QColor(0x29, 0xB6, 0xF6));
    // The callbacks are positional: toggle, show, quit. The end of the test fires each through a
    // different request and checks its own counter.
    TrayIcon tray(FrontServices::of(core), {[&] { ++toggles; }, [&] { ++shows; }, [&] { ++quits; }}, {icon},
                  bus.connect());
    ASSERT_TRUE(tray.start());
    // The watcher's slot runs only when this thread's event loop turns, hence the wait.
    ASSERT_TRUE(eventually([&] { return !watcher.items.isEmpty(); }));
    EXPECT_EQ(watcher.items, QStringList{tray.serviceName()});

    // What the host reads: the tooltip with today's progress, the icon, the menu.
    QDBusConnection host = bus.connect();
    // Fetches the property afresh on each use. The reply wraps the structure in a variant, which
    // is unpacked by hand; an error reply leaves a default tooltip, so the expectations fail
    // instead of the unpacking.
    const auto toolTip = [&] {
        const QDBusMessage reply = call(host, tray.serviceName(), QStringLiteral("/StatusNotifierItem"),
                                        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                        {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("ToolTip")});
        SniToolTip tip;
        if (reply.type() == QDBusMessage::ReplyMessage)
            reply.arguments().constFirst().value<QDBusVariant>().variant().value<QDBusArgument>() >> tip;
        return tip;
    };
    const int goal = core.user().dailyGoalMl();
    EXPECT_EQ(toolTip().description, QStringLiteral("今日 0 / %1 ml").arg(goal));
    ASSERT_EQ(toolTip().icon.size(), 1);
    EXPECT_EQ(toolTip().icon[0].width, 22);
    EXPECT_EQ(toolTip().icon[0].bytes.size(), 22 * 22 * 4);
    // The image stores native 32-bit words, which on a little-endian machine lie in memory as f6
    // b6 29 ff. The expected order therefore shows that the bytes were converted for the bus.
    EXPECT_EQ(toolTip().icon[0].bytes.left(4), QByteArray::fromHex("ff29b6f6"));  // ARGB, big-endian

    // Asks for the root (0), at unlimited depth (-1), with no property filter. The reply holds a
    // revision and then the layout; anything else gives an empty layout, which lets polling
    // callers simply try again.
    const auto menu = [&] {
        const QDBusMessage reply = call(host, tray.serviceName(), QStringLiteral("/MenuBar"),
                                        QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"),
                                        {0, -1, QStringList()});
        DBusMenuLayout layout;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            reply.arguments().at(1).value<QDBusArgument>() >> layout;
        return layout;
    };
    // An entry without a label gives an empty string instead of being dropped, so positions here
    // match those in `layout.children`.
    const auto labels = [](const DBusMenuLayout& layout) {
        QStringList all;
        for (const auto& child : layout.children) all << child.properties.value(QStringLiteral("label")).toString();
        return all;
    };
    // The arguments are the entry's id, the event type, an unused data variant and a timestamp of
    // 0, which must be unsigned to fit the method's signature.
    const auto click = [&](int id) {
        call(host, tray.serviceName(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
             QStringLiteral("Event"),
             {id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    };
    ASSERT_TRUE(eventually([&] { return labels(menu()).contains(QStringLiteral("下次提醒 14:00")); }))
        << labels(menu()).join(u'|').toStdString();
    // This snapshot also supplies the id for the click below: index 3 is the 500 ml preset, after
    // the progress line, an unlabelled entry and the 250 ml preset.
    const DBusMenuLayout layout = menu();
    EXPECT_EQ(labels(layout),
              (QStringList{QStringLiteral("今日 0 / %1 ml").arg(goal), QString(), QStringLiteral("💧 水杯 250ml"),
                           QStringLiteral("🥤 大杯 500ml"), QStringLiteral("☕ 咖啡 300ml"), QString(),
                           QStringLiteral("下次提醒 14:00"), QStringLiteral("暂停提醒"), QString(),
                           QStringLiteral("打开窗口"), QStringLiteral("退出")}));

    // A preset logs a drink, as on the home tab; the tooltip follows.
    click(layout.children.at(3).id);
    ASSERT_TRUE(eventually([&] { return core.user().todayMl() == 500; }));
    EXPECT_EQ(toolTip().description, QStringLiteral("今日 500 / %1 ml").arg(goal));
    EXPECT_EQ(core.user().logs().front().description, QStringLiteral("大杯"));

    // Pausing for an hour holds reminders back until 10:00 and offers to resume.
    click(TrayIcon::kPauseHour);
    // 09:00 plus one hour, in milliseconds since the epoch. It is read without polling, so the
    // pause must be stored by the time the click returns.
    ASSERT_EQ(core.prefs().getInt(ReminderActions::kPausedUntilKey),
              QDateTime(QDate(2026, 3, 5), QTime(10, 0), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch());
    ASSERT_TRUE(eventually([&] { return labels(menu()).contains(QStringLiteral("恢复提醒")); }));
    EXPECT_TRUE(labels(menu()).contains(QStringLiteral("提醒已暂停至 10:00，下次提醒 14:00")))
        << labels(menu()).join(u'|').toStdString();
    click(TrayIcon::kResume);
    // Resuming has to remove the key altogether; a stored zero would still count as a value here.
    EXPECT_FALSE(core.prefs().getInt(ReminderActions::kPausedUntilKey).has_value());

    call(host, tray.serviceName(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
         QStringLiteral("Activate"), {0, 0});
    click(TrayIcon::kOpen);
    click(TrayIcon::kQuit);
    // Exact counts also show that the earlier preset, pause and resume clicks triggered none of
    // these callbacks.
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(quits, 1);
}

// Receives the menu's change signals, as a panel does.
class MenuSignals : public QObject {
    Q_OBJECT
public:
    QList<uint> revisions;
    DBusMenuItemList updated;
public slots:
    void layoutUpdated(uint revision, int /*parent*/) { revisions << revision; }
    // Takes the whole message so that the list of changed entries, its first argument, can be
    // unpacked by hand.
    void propertiesUpdated(const QDBusMessage& message) {
        message.arguments().at(0).value<QDBusArgument>() >> updated;
    }
};

// The calls a current panel makes (the group forms of the menu protocol, property filters, the
// change signals), in the order it makes them when the menu opens and an entry is clicked.
TEST(TrayIcon, ItsMenuAnswersTheGroupCallsAndSignalsOfACurrentPanel) {
    test::PrivateSessionBus bus;
    if (!bus.start()) GTEST_SKIP() << "dbus-daemon could not be started";
    test::TempCore t;
    AppCore& core = *t.core;
    test::await(core.user().loadProfile());
    QImage icon(22, 22, QImage::Format_ARGB32);
    icon.fill(Qt::blue);
    int quits = 0;
    TrayIcon tray(FrontServices::of(core), {{}, {}, [&] { ++quits; }}, {icon}, bus.connect());
    // This test starts no watcher, so start() must succeed without one; the host calls below
    // address the icon by its service name.
    ASSERT_TRUE(tray.start());
    QDBusConnection host = bus.connect();
    const QString menuPath = QStringLiteral("/MenuBar"), iface = QStringLiteral("com.canonical.dbusmenu");
    const auto menuCall = [&](const QString& method, const QVariantList& args) {
        return call(host, tray.serviceName(), menuPath, iface, method, args);
    };
    MenuSignals signals_;
    // Subscribed before anything is clicked, because D-Bus does not replay signals to late
    // listeners.
    ASSERT_TRUE(host.connect(tray.serviceName(), menuPath, iface, QStringLiteral("LayoutUpdated"), &signals_,
                             SLOT(layoutUpdated(uint, int))));
    ASSERT_TRUE(host.connect(tray.serviceName(), menuPath, iface, QStringLiteral("ItemsPropertiesUpdated"),
                             &signals_, SLOT(propertiesUpdated(QDBusMessage))));

    // Every method and signal of the interface is there.
    const QString xml =
        call(host, tray.serviceName(), menuPath, QStringLiteral("org.freedesktop.DBus.Introspectable"),
             QStringLiteral("Introspect"), {})
            .arguments()
            .value(0)
            .toString();
    for (const char* name :
         {"GetLayout", "GetGroupProperties", "GetProperty", "Event", "EventGroup", "AboutToShow",
          "AboutToShowGroup", "LayoutUpdated", "ItemsPropertiesUpdated", "ItemActivationRequested"})
        EXPECT_TRUE(xml.contains(QStringLiteral("name=\"%1\"").arg(QLatin1String(name)))) << name;

    // Opening: about-to-show for the root (an unknown id is reported back), then the layout one
    // level deep with only the properties asked for; the submenu says it has children.
    QDBusMessage reply =
        menuCall(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0, 999})});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().at(1)), QList<int>{999});
    reply = menuCall(QStringLiteral("GetLayout"), {0, 1, QStringList{QStringLiteral("label")}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    DBusMenuLayout layout;
    reply.arguments().at(1).value<QDBusArgument>() >> layout;
    ASSERT_GE(layout.children.size(), 8);
    for (const DBusMenuLayout& child : layout.children) {
        EXPECT_TRUE(child.children.isEmpty()) << child.id;
        if (child.id == TrayIcon::kPause) {
            EXPECT_EQ(child.properties.value(QStringLiteral("children-display")).toString(),
                      QStringLiteral("submenu"));
        } else {
            // The expected list is cut to the number of properties received: none matches an empty
            // list, one must be "label", and two would be compared with a single name and fail.
            EXPECT_EQ(child.properties.keys(),
                      QStringList{QStringLiteral("label")}.mid(0, child.properties.size()))
                << child.id;
        }
    }

    // Properties of a group, and of every entry when no id is named.
    reply = menuCall(QStringLiteral("GetGroupProperties"),
                     {QVariant::fromValue(QList<int>{TrayIcon::kPresetFirst, TrayIcon::kQuit}),
                      QStringList{QStringLiteral("label")}});
    DBusMenuItemList items;
    reply.arguments().at(0).value<QDBusArgument>() >> items;
    // The checks by index also require the answers in the order in which the ids were asked for.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].properties, (QVariantMap{{QStringLiteral("label"), QStringLiteral("💧 水杯 250ml")}}));
    EXPECT_EQ(items[1].properties, (QVariantMap{{QStringLiteral("label"), QStringLiteral("退出")}}));
    reply =
        menuCall(QStringLiteral("GetGroupProperties"), {QVariant::fromValue(QList<int>{}), QStringList{}});
    items.clear();
    reply.arguments().at(0).value<QDBusArgument>() >> items;
    EXPECT_GE(items.size(), 13);  // the root, 10 lines, the pause's two choices

    // A click as a group of events: the cup is recorded, the unknown id comes back, and the host
    // is told the menu changed (a newer revision, the progress line's new label).
    const auto event = [](int id) {
        return DBusMenuEvent{id, QStringLiteral("clicked"), QDBusVariant(0), 0u};
    };
    // Taken before the click, so that only a signal with a later revision satisfies the wait
    // below.
    const uint before = tray.revision();
    reply = menuCall(QStringLiteral("EventGroup"),
                     {QVariant::fromValue(DBusMenuEventList{event(TrayIcon::kPresetFirst), event(999)})});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(qdbus_cast<QList<int>>(reply.arguments().at(0)), QList<int>{999});
    ASSERT_TRUE(eventually([&] { return core.user().todayMl() == 250; }));
    ASSERT_TRUE(
        eventually([&] { return !signals_.revisions.isEmpty() && signals_.revisions.last() > before; }));
    // The progress entry may arrive among other changed ones, so the list is searched. Matching
    // only the start of the label keeps the check independent of the profile's goal.
    ASSERT_TRUE(eventually([&] {
        return std::any_of(signals_.updated.begin(), signals_.updated.end(), [&](const DBusMenuItem& item) {
            return item.id == TrayIcon::kProgress && item.properties.value(QStringLiteral("label"))
                                                         .toString()
                                                         .startsWith(QStringLiteral("今日 250 / "));
        });
    }));

    // A group that names no entry at all is an error; quitting from a group works.
    reply = menuCall(QStringLiteral("EventGroup"), {QVariant::fromValue(DBusMenuEventList{event(999)})});
    // Unlike the mixed group above, which got a normal reply listing 999, a group with no known id
    // must fail as a whole.
    EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
    menuCall(QStringLiteral("EventGroup"), {QVariant::fromValue(DBusMenuEventList{event(TrayIcon::kQuit)})});
    EXPECT_EQ(quits, 1);
}

}  // namespace

#include "tray_icon_test.moc"
