#pragma once

#include <QString>

#include "models/user_profile.h"

namespace tidelo {

class PreferenceStore;

// The profile as stored under "user_profile".
class ProfileStore {
public:
    static const QString kKey;

    explicit ProfileStore(PreferenceStore& prefs) : prefs_(prefs) {}

    // The stored profile; the defaults when none is stored. Throws FormatError for a damaged one.
    UserProfile load() const;
    // Writes the members that `edited` changes relative to `base` (the profile as last read) onto
    // the profile as stored now, in one transaction, and returns the stored result: a second
    // process that changed other members meanwhile keeps its change.
    UserProfile save(const UserProfile& base, const UserProfile& edited);

private:
    PreferenceStore& prefs_;
};

}  // namespace tidelo
