#pragma once

#include <QFlags>
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

class QDBusConnection;

namespace tidelo {

class Clock;

// Why reminders are held back right now. Several can hold at once (the screen is locked while a
// video plays full screen); each monitor sets and clears only its own.
enum class PauseReason : unsigned {
    locked = 1 << 0,        // the session is locked or the screen saver runs
    asleep = 1 << 1,        // the machine is suspending or suspended
    idle = 1 << 2,          // no keyboard or pointer input for the idle minutes
    fullScreen = 1 << 3,    // another program's window fills a screen and has the focus
    doNotDisturb = 1 << 4,  // the desktop's Do Not Disturb is on
};
Q_DECLARE_FLAGS(PauseReasons, PauseReason)
Q_DECLARE_OPERATORS_FOR_FLAGS(PauseReasons)

// The person is not at the machine.
constexpr PauseReasons kAwayReasons =
    PauseReasons(PauseReason::locked) | PauseReason::asleep | PauseReason::idle;
// The person is there but should not be interrupted.
constexpr PauseReasons kBusyReasons = PauseReasons(PauseReason::fullScreen) | PauseReason::doNotDisturb;

// Stable names for the command line's JSON: "locked", "asleep", "idle", "fullscreen", "dnd".
QStringList pauseReasonNames(PauseReasons reasons);
PauseReasons pauseReasonsFromNames(const QStringList& names);

// Where the person is, as the desktop tells it: locked, asleep, idle, busy. A platform monitor
// listens to the session's own signals (it never polls faster than once every 30 s); extra
// watchers that only the desktop program can run (the X11 ones) report into the same monitor
// under a source name of their own, so a reason holds while any source holds it.
class PresenceMonitor : public QObject {
    Q_OBJECT
public:
    explicit PresenceMonitor(QObject* parent = nullptr) : QObject(parent) {}
    ~PresenceMonitor() override = default;

    // Starts listening. The base has nothing to listen to.
    virtual void start() {}
    // What this desktop offered, in a few words per piece, for the log and the debug screen.
    QStringList offered() const { return offered_; }

    PauseReasons reasons() const { return reasons_; }
    // Minutes without input that count as away; the idle watchers read it.
    int idleMinutes() const { return idleMinutes_; }
    void setIdleMinutes(int minutes);
    // Whether any source can tell idleness here (false: idle is never reported).
    bool detectsIdle() const { return !idleSources_.empty(); }

    // For the sources: `source` now holds exactly `reasons` (replacing what it held before).
    void report(const QString& source, PauseReasons reasons);
    // `source` can (or can no longer) tell idleness.
    void reportIdleDetection(const QString& source, bool available);
    // The machine woke after `seconds` asleep (also from a source that only sees the clock jump).
    void reportSleepEnded(qint64 seconds);
    // A piece of the desktop answered (for offered()).
    void noteOffered(const QString& what);

signals:
    void reasonsChanged(tidelo::PauseReasons now, tidelo::PauseReasons before);
    void sleepEnded(qint64 seconds);
    void idleMinutesChanged(int minutes);
    void idleDetectionChanged();
    void offeredChanged();

private:
    std::map<QString, PauseReasons> bySource_;
    std::map<QString, bool> idleSources_;
    PauseReasons reasons_;
    int idleMinutes_ = 5;
    QStringList offered_;
};

// For tests: reasons set by hand.
class FakePresenceMonitor final : public PresenceMonitor {
    Q_OBJECT
public:
    using PresenceMonitor::PresenceMonitor;
    void set(PauseReason reason, bool on);
};

// The platform's monitor in the core: on Linux the session's D-Bus services (logind on the system
// bus, the screen savers, the notification server, GNOME's idle monitor and settings portal); the
// X11 watchers are added by the desktop program. On macOS the desktop program brings its own
// monitor (AppKit), and this one reports nothing.
std::unique_ptr<PresenceMonitor> createPlatformPresenceMonitor(Clock& clock);

}  // namespace tidelo

Q_DECLARE_METATYPE(tidelo::PauseReasons)
