// What other programs on the session bus send the app: the tray host's calls on the tray menu
// (com.canonical.dbusmenu: layout and property queries, events, about-to-show) and on the tray
// item (org.kde.StatusNotifierItem: clicks, scrolls), and the notification server's button presses
// as they reach ReminderActions (the button's key, on a notification of any id). Each call is made
// with its arguments as Qt D-Bus unmarshals them, on a tray that is not exported.
//
// Checked besides "no crash": the menu's ids are unique and every query for one finds it; an
// event that is not "clicked", a click on an id the menu does not have (the pause entries aside:
// a host may click them in the layout it had before the pause changed it), and a press with an
// unknown key change nothing (no drink, no pause, no window or quit, nothing scheduled); a click
// on a cup or a "喝了一杯" press adds exactly one drink; "稍后提醒" schedules the reminder in its
// snooze slot 15 minutes ahead.
//
// Input: a sequence of calls, each one byte choosing it, then its arguments (numbers four bytes,
// texts a length byte and that many bytes, or one of the names the hosts really send).

#include <QImage>
#include <QSet>
#include <stdexcept>

#include "app/tray_icon.h"
#include "fuzz_support.h"
#include "providers/user_provider.h"
#include "services/notification_service.h"
#include "services/reminder_actions.h"
#include "state/intake_store.h"
#include "storage/preference_store.h"

using namespace tidelo;
using tidelo::fuzz::Input;

namespace {

// The backend's side of the buttons, as the freedesktop backend keeps it: the handler the
// reminder actions install.
class PressedButtons final : public NotificationActions {
public:
    void setActions(ButtonsFor buttons, ActionHandler handler) override {
        buttons_ = std::move(buttons);
        handler_ = std::move(handler);
    }
    void setDeliveryFilter(DeliveryFilter filter) override { filter_ = std::move(filter); }

    ButtonsFor buttons_;
    ActionHandler handler_;
    DeliveryFilter filter_;
};

int number(Input& in) {
    // Mostly the ids a menu has; now and then anything at all.
    const uint8_t kind = in.byte();
    if (kind < 200) return int(kind % 16) + (kind >= 100 ? TrayIcon::kPresetFirst - 8 : 0);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | in.byte();
    return int(value);
}

QString text(Input& in, std::initializer_list<const char*> known) {
    const uint8_t choice = in.byte();
    if (choice < known.size() * 32) return QString::fromUtf8(*(known.begin() + choice % known.size()));
    return QString::fromUtf8(in.take(in.byte()));
}

QList<int> numbers(Input& in) {
    QList<int> out;
    for (int n = in.byte() % 8; n > 0; --n) out.append(number(in));
    return out;
}

QStringList names(Input& in) {
    QStringList out;
    for (int n = in.byte() % 4; n > 0; --n)
        out.append(text(in, {"label", "enabled", "type", "children-display", "icon-name", "visible"}));
    return out;
}

void collectIds(const DBusMenuLayout& layout, QList<int>& ids) {
    ids.append(layout.id);
    for (const DBusMenuLayout& child : layout.children) collectIds(child, ids);
}

struct Observed {
    int todayMl;
    int drinks;
    std::optional<qint64> pausedUntil;
    int shows, quits, toggles;
    std::map<int, NotificationRequest> scheduled;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tidelo::fuzz::ensureApp();
    AppCore& core = tidelo::fuzz::recycledCore(200);
    core.user().reloadFromStore();
    auto& backend = dynamic_cast<RecordingNotificationBackend&>(core.notificationBackend());

    int shows = 0, quits = 0, toggles = 0;
    TrayIcon tray(
        FrontServices::of(core),
        TrayIcon::Hooks{
            .toggleWindow = [&] { ++toggles; }, .showWindow = [&] { ++shows; }, .quit = [&] { ++quits; }},
        {QImage(4, 4, QImage::Format_ARGB32)}, QDBusConnection(QStringLiteral("tidelo-fuzz-no-bus")));
    DBusMenuObject menu(tray);
    StatusNotifierItemObject item(tray);
    PressedButtons buttons;
    ReminderActions actions(buttons, core.notificationBackend(), core.notifications(), core.user(), core.prefs(),
                            core.clock(), core.tasks());
    actions.install();

    const auto settle = [&] { tidelo::fuzz::run(core.tasks().whenIdle()); };
    const auto observe = [&] {
        settle();
        return Observed{core.user().todayMl(),
                        int(core.user().logs().size()),
                        core.prefs().getInt(ReminderActions::kPausedUntilKey),
                        shows,
                        quits,
                        toggles,
                        backend.scheduled()};
    };
    const auto same = [](const Observed& a, const Observed& b) {
        return a.todayMl == b.todayMl && a.drinks == b.drinks && a.pausedUntil == b.pausedUntil &&
               a.shows == b.shows && a.quits == b.quits && a.toggles == b.toggles &&
               a.scheduled.size() == b.scheduled.size();
    };
    const auto addedOneDrink = [](const Observed& before, const Observed& after, int ml) {
        return after.drinks == before.drinks + 1 &&
               after.todayMl == std::min(before.todayMl + ml, int(IntakeStore::kMaxDayMl));
    };

    Input in(data, size);
    for (int calls = 0; !in.empty() && calls < 64; ++calls) {
        const Observed before = observe();
        switch (in.byte() % 9) {
            case 0: {  // Event
                const int id = number(in);
                const QString eventId = text(in, {"clicked", "hovered", "opened", "closed"});
                const QDBusVariant payload(QVariant(text(in, {""})));
                QList<int> ids;
                collectIds(tray.layout(), ids);
                const QList<DrinkPreset> presets = core.user().drinkPresets();
                menu.Event(id, eventId, payload, uint(number(in)));
                const Observed after = observe();
                // The pause entries may be clicked in a layout the host had before the pause
                // changed it; other ids must be in the menu.
                const bool pauseEntry = id == TrayIcon::kPauseHour || id == TrayIcon::kPauseTomorrow ||
                                        id == TrayIcon::kResume;
                if (eventId != QLatin1String("clicked") || (!ids.contains(id) && !pauseEntry) ||
                    id == TrayIcon::kRoot) {
                    if (!same(before, after)) throw std::logic_error("an event that is not a click on an entry did something");
                } else if (id >= TrayIcon::kPresetFirst && id < TrayIcon::kPresetFirst + presets.size()) {
                    if (!addedOneDrink(before, after, presets.at(id - TrayIcon::kPresetFirst).ml))
                        throw std::logic_error("a click on a cup did not add that one drink");
                } else if (id == TrayIcon::kQuit && after.quits != before.quits + 1) {
                    throw std::logic_error("a click on 退出 did not quit");
                } else if (id == TrayIcon::kOpen && after.shows != before.shows + 1) {
                    throw std::logic_error("a click on 打开窗口 did not open the window");
                }
                break;
            }
            case 1: {  // GetLayout
                const int parent = number(in);
                const int depth = int8_t(in.byte());
                const QStringList wanted = names(in);
                DBusMenuLayout layout;
                menu.GetLayout(parent, depth, wanted, layout);
                if (layout.id != parent) throw std::logic_error("GetLayout answered for another entry");
                QList<int> ids;
                collectIds(tray.layout(), ids);
                if (QSet<int>(ids.begin(), ids.end()).size() != ids.size()) throw std::logic_error("menu ids repeat");
                for (int id : ids) {
                    DBusMenuLayout one;
                    menu.GetLayout(id, -1, {}, one);
                    if (one.id != id) throw std::logic_error("an entry of the menu is not found");
                }
                break;
            }
            case 2: {  // GetGroupProperties
                const QList<int> ids = numbers(in);
                const QStringList wanted = names(in);
                QList<int> known;
                collectIds(tray.layout(), known);
                const DBusMenuItemList items = menu.GetGroupProperties(ids, wanted);
                for (const auto& one : items)
                    if (!ids.contains(one.id) || !known.contains(one.id))
                        throw std::logic_error("properties of an entry not asked for or not there");
                break;
            }
            case 3: {  // GetProperty
                const int id = number(in);
                (void)menu.GetProperty(id, text(in, {"label", "enabled", "type", "visible"}));
                break;
            }
            case 4:
                (void)menu.AboutToShow(number(in));
                break;
            case 5: {
                QList<int> errors{number(in)};
                const QList<int> ids = numbers(in);
                (void)menu.AboutToShowGroup(ids, errors);
                break;
            }
            case 6: {  // the tray item
                const int x = number(in), y = number(in);
                switch (in.byte() % 4) {
                    case 0: item.Activate(x, y); break;
                    case 1: item.SecondaryActivate(x, y); break;
                    case 2: item.ContextMenu(x, y); break;
                    default: item.Scroll(x, text(in, {"vertical", "horizontal"})); break;
                }
                (void)item.toolTip();
                (void)item.iconPixmap();
                break;
            }
            case 7: {  // a button pressed on a notification
                NotificationAction action;
                action.id = number(in);
                action.key = text(in, {"drink", "snooze", "default"});
                action.title = text(in, {"该喝水啦"});
                action.body = text(in, {""});
                const QList<DrinkPreset> presets = core.user().drinkPresets();
                (void)buttons.buttons_(action.id);
                buttons.handler_(action);
                const Observed after = observe();
                if (action.key == ReminderActions::kDrinkKey) {
                    if (!presets.isEmpty() && !addedOneDrink(before, after, presets.first().ml))
                        throw std::logic_error("喝了一杯 did not add the first cup");
                } else if (action.key == ReminderActions::kSnoozeKey) {
                    const auto found = after.scheduled.find(ReminderActions::snoozeId(action.id));
                    if (found == after.scheduled.end() ||
                        found->second.when != core.clock().now().addSecs(ReminderActions::kSnoozeMinutes * 60) ||
                        found->second.title != action.title)
                        throw std::logic_error("稍后提醒 did not schedule the reminder again");
                } else if (!same(before, after)) {
                    throw std::logic_error("a press with an unknown key did something");
                }
                break;
            }
            default: {  // the delivery check the backend asks before showing a reminder
                NotificationRequest request{number(in), QStringLiteral("该喝水啦"), QString(), core.clock().now(),
                                            NotificationRepeat::None};
                (void)buttons.filter_(request);
                break;
            }
        }
    }
    settle();
    return 0;
}
