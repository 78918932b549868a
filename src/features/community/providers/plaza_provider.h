#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QVariantList>

#include "features/community/models/challenge.h"

namespace tidelo {

class PreferenceStore;
class UserProvider;

// The plaza's drinking challenges ("多喝水挑战"), all on this device. Every joined built-in
// challenge counts the user's current streak of goal days, so its progress can fall back too.
class PlazaProvider : public QObject {
    Q_OBJECT
    // [Challenge::toVariant()] of the challenges not joined, in stored order
    Q_PROPERTY(QVariantList discoverChallenges READ discoverVariant NOTIFY changed)
    // [Challenge::toVariant()] of the joined challenges still short of their duration
    Q_PROPERTY(QVariantList joinedChallenges READ joinedVariant NOTIFY changed)

public:
    static constexpr const char* kChallengesKey = "plaza_challenges";

    PlazaProvider(UserProvider& user, PreferenceStore& prefs, QObject* parent = nullptr);
    ~PlazaProvider() override;

    QList<Challenge> challenges() const { return challenges_; }
    QList<Challenge> discoverChallenges() const;
    // A joined challenge that reached its duration is in neither list.
    QList<Challenge> joinedChallenges() const;

    // Reads the stored list (the built-in set, stored at once, on first start), recomputes the
    // progress from the streak, stores and notifies. Never throws: a failure is logged and the
    // list keeps what it had.
    QCoro::Task<void> load();
    // Recomputes the progress from the streak, stores, notifies.
    QCoro::Task<void> refresh();
    // Joins with progress 0 (the streak counts from the next load or refresh); stores and
    // notifies. An unknown id changes nothing.
    QCoro::Task<void> joinChallenge(QString id);

    QVariantList discoverVariant() const;
    QVariantList joinedVariant() const;

signals:
    void changed();

private:
    void _updateChallengeProgress();
    void _saveChallenges();

    UserProvider& user_;
    PreferenceStore& prefs_;
    QList<Challenge> challenges_;
};

}  // namespace tidelo
