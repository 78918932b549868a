/*
 * Merges what several sources say about the person into one set of pause reasons. Each source's
 * latest report is kept under its name, and the union of them all is what reasons() returns.
 * Signals go out only when a merged value really changes, so sources may repeat themselves freely.
 */
#include "platform/presence_monitor.h"

#include <utility>

#include "utils/log.h"

namespace tidelo {

namespace {

// Both name conversions read this table: its order is the order of the names, and a reason without
// a row would be lost in either direction.
const std::pair<PauseReason, const char*> kReasonNames[] = {
    {PauseReason::locked, "locked"},         {PauseReason::asleep, "asleep"},    {PauseReason::idle, "idle"},
    {PauseReason::fullScreen, "fullscreen"}, {PauseReason::doNotDisturb, "dnd"},
};

}  // namespace

QStringList pauseReasonNames(PauseReasons reasons) {
    QStringList names;
    for (const auto& [reason, name] : kReasonNames) {
        if (reasons.testFlag(reason)) names << QString::fromLatin1(name);
    }
    return names;
}

PauseReasons pauseReasonsFromNames(const QStringList& names) {
    PauseReasons reasons;
    for (const auto& [reason, name] : kReasonNames) {
        if (names.contains(QString::fromLatin1(name))) reasons |= reason;
    }
    return reasons;
}

void PresenceMonitor::setIdleMinutes(int minutes) {
    // Clamped before the comparison, so 0 while the value is already 1 emits nothing.
    minutes = qBound(1, minutes, 240);
    if (minutes == idleMinutes_) return;
    idleMinutes_ = minutes;
    emit idleMinutesChanged(minutes);
}

void PresenceMonitor::report(const QString& source, PauseReasons reasons) {
    bySource_[source] = reasons;
    PauseReasons all;
    // If two sources hold locked and one reports an empty set, locked stays until the other clears
    // it too.
    for (const auto& [name, held] : bySource_) all |= held;
    if (all == reasons_) return;
    const PauseReasons before = reasons_;
    // Stored before the signal, so a slot that calls reasons() sees the new set.
    reasons_ = all;
    log::line(QStringLiteral("Presence: %1 (%2)")
                  .arg(pauseReasonNames(all).join(u',').isEmpty() ? QStringLiteral("present")
                                                                  : pauseReasonNames(all).join(u','),
                       source));
    emit reasonsChanged(all, before);
}

void PresenceMonitor::reportIdleDetection(const QString& source, bool available) {
    const bool before = detectsIdle();
    if (available)
        idleSources_[source] = true;
    else
        idleSources_.erase(source);
    // Only the first source to arrive or the last to leave flips the answer; those between are
    // silent.
    if (before != detectsIdle()) emit idleDetectionChanged();
}

void PresenceMonitor::reportSleepEnded(qint64 seconds) {
    log::line(QStringLiteral("Presence: woke after %1 s asleep").arg(seconds));
    emit sleepEnded(seconds);
}

void PresenceMonitor::noteOffered(const QString& what) {
    if (offered_.contains(what)) return;
    offered_ << what;
    log::line(QStringLiteral("Presence: the desktop offers %1").arg(what));
    emit offeredChanged();
}

void FakePresenceMonitor::set(PauseReason reason, bool on) {
    // report replaces the source's whole set, so the current reasons are the starting point and
    // earlier ones survive a change to one flag.
    PauseReasons now = reasons();
    now.setFlag(reason, on);
    report(QStringLiteral("fake"), now);
}

}  // namespace tidelo
