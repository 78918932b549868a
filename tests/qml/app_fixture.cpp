#include "app_fixture.h"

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
    app_ = std::make_unique<TideloApp>(*temp_.core);
}

AppFixture::~AppFixture() = default;

}  // namespace tidelo::test
