#pragma once

#include <QString>

namespace tidelo {

class PreferenceStore;
class UserProvider;

// The user's state as the provider holds it, as pretty JSON: the profile, today's total, progress
// and drinks (with their descriptions when asked), the streak and the month (`tidelo state`, the
// debug screen's inspection).
QString userStateJson(const UserProvider& user, bool withDescriptions);

// Every stored preference as pretty JSON, credentials masked (`tidelo prefs`, the debug screen).
QString preferencesJson(const PreferenceStore& prefs);

// A preference that holds a secret: the ones the app knows, and anything named like one.
bool isCredentialKey(const QString& key);
// What is shown in place of a secret.
QString credentialMask();

}  // namespace tidelo
