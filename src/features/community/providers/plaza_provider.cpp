/*
 * Keeps the challenge list in memory and writes it to the preference store as one JSON array after
 * each change. Loading, refreshing and joining all end in a save followed by `changed`, while the
 * two filters derive their lists from the same array on every read. Progress is computed from the
 * user's streak rather than counted here, so it is only as fresh as the last load or refresh.
 */
#include "features/community/providers/plaza_provider.h"

#include <algorithm>

#include "providers/user_provider.h"
#include "storage/preference_store.h"
#include "utils/errors.h"
#include "utils/log.h"

namespace tidelo {

using namespace jsonfield;

PlazaProvider::PlazaProvider(UserProvider& user, PreferenceStore& prefs, QObject* parent)
    : QObject(parent), user_(user), prefs_(prefs) {}

PlazaProvider::~PlazaProvider() = default;

QList<Challenge> PlazaProvider::discoverChallenges() const {
    QList<Challenge> list;
    for (const Challenge& c : challenges_)
        if (!c.isJoined) list.append(c);
    return list;
}

QList<Challenge> PlazaProvider::joinedChallenges() const {
    QList<Challenge> list;
    // With a duration of 7 days, progress 6 is still listed and progress 7 is not.
    for (const Challenge& c : challenges_)
        if (c.isJoined && c.currentProgress < c.durationDays) list.append(c);
    return list;
}

QCoro::Task<void> PlazaProvider::load() {
    try {
        if (const auto stored = prefs_.getString(QLatin1String(kChallengesKey))) {
            // The stored challenges are used as they are: no built-in one is added or restored.
            const ordered_json array = parse(*stored, QLatin1String(kChallengesKey));
            expectArray(array, kChallengesKey);
            // Filled separately and moved into challenges_ only after the last element has parsed,
            // so an exception halfway cannot leave a partial list.
            QList<Challenge> list;
            for (const ordered_json& element : array) list.append(Challenge::fromMap(element));
            challenges_ = std::move(list);
        } else {
            challenges_ = Challenge::defaults();
            _saveChallenges();
        }
        _updateChallengeProgress();
        emit changed();
    } catch (...) {
        log::line(
            QStringLiteral("Error loading plaza data: %1").arg(describeException(std::current_exception())));
    }
    co_return;
}

QCoro::Task<void> PlazaProvider::refresh() {
    _updateChallengeProgress();
    emit changed();
    co_return;
}

QCoro::Task<void> PlazaProvider::joinChallenge(QString id) {
    // The non-const begin() detaches the list from copies handed out by challenges(), so the
    // writes below reach only the provider's own data.
    const auto it =
        std::find_if(challenges_.begin(), challenges_.end(), [&](const Challenge& c) { return c.id == id; });
    if (it == challenges_.end()) co_return;
    it->isJoined = true;
    it->currentProgress = 0;
    _saveChallenges();
    emit changed();
}

// Sets progress from the streak and saves, but leaves emitting `changed` to the caller. A streak
// of 12 gives buddy_plan 12, iron_man 7 and early_bird 5; a broken streak lowers the numbers
// again. A joined challenge with another id keeps its stored progress.
void PlazaProvider::_updateChallengeProgress() {
    const int streak = user_.streakDays();
    // Fixed limits by id, whatever duration the stored record claims.
    for (Challenge& c : challenges_) {
        if (!c.isJoined) continue;
        if (c.id == QLatin1String("buddy_plan"))
            c.currentProgress = std::clamp(streak, 0, 30);
        else if (c.id == QLatin1String("iron_man"))
            c.currentProgress = std::clamp(streak, 0, 7);
        else if (c.id == QLatin1String("early_bird"))
            c.currentProgress = std::clamp(streak, 0, 5);
    }
    _saveChallenges();
}

void PlazaProvider::_saveChallenges() {
    ordered_json array = ordered_json::array();
    for (const Challenge& c : challenges_) array.push_back(c.toMap());
    prefs_.setString(QLatin1String(kChallengesKey), QString::fromStdString(array.dump()));
}

QVariantList PlazaProvider::discoverVariant() const {
    QVariantList list;
    for (const Challenge& c : discoverChallenges()) list.append(c.toVariant());
    return list;
}

QVariantList PlazaProvider::joinedVariant() const {
    QVariantList list;
    for (const Challenge& c : joinedChallenges()) list.append(c.toVariant());
    return list;
}

}  // namespace tidelo
