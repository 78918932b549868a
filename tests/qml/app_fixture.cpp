/*
 * Puts the requested profile state into a temporary store, then builds a TideloApp on it. Profile
 * data is written through a first core, and a restart makes the next core start from what was
 * stored. A profile name that matches neither branch leaves the store as it was created. Failed
 * drinks can be added to the same store afterwards.
 */
#include "app_fixture.h"

#include "services/drink_sync_service.h"
#include "support/coro.h"

namespace tidelo::test {

AppFixture::AppFixture(const QString& profile) {
    if (profile == QLatin1String("onboarded")) {
        temp_.core->user().profile().onboardingCompleted = true;
        await(temp_.core->user().saveProfile());
        temp_.restart();
    } else if (profile == QLatin1String("unreadable")) {
        temp_.core->prefs().setString(QStringLiteral("user_profile"), QStringLiteral("{not json"));
        temp_.restart();
    }
    // Built after the restart, because the app is given a reference to the current core and a
    // restart builds another.
    app_ = std::make_unique<TideloApp>(*temp_.core);
}

AppFixture::~AppFixture() = default;

void AppFixture::seedFailedDrink(int ml, const QString& icon, const QString& description) {
    PendingLogItem item;
    item.localId = QStringLiteral("local_1_%1").arg(ml);
    item.ml = ml;
    item.icon = icon;
    item.description = description;
    item.loggedAt = QStringLiteral("2026-03-05T00:30:00.000Z");
    item.retryCount = 1;
    item.reason = QStringLiteral("饮水记录格式错误");
    PreferenceStore& prefs = temp_.core->prefs();
    const QString key = QString::fromLatin1(DrinkSyncService::kFailedKey);
    // Append by reading the whole list and writing it back, so earlier entries stay; a missing key
    // counts as an empty list.
    prefs.setStringList(key, prefs.getStringList(key).value_or(QStringList())
                                 << QString::fromStdString(item.toJson().dump()));
}

}  // namespace tidelo::test
