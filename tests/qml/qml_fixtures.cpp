/*
 * Supplies the C++ side of the TideloTest module: a guarded registration adds the QmlTest
 * singleton and two fixture types, and AppObjects gives fixtures the named objects of an app built
 * on their core. Objects handed to QML get an explicit owner, so it is settled whether the engine
 * may collect them.
 */
#include "qml_fixtures.h"

#include <QQmlEngine>
#include <QQuickItemGrabResult>
#include <QQuickWindow>

#include "app/tidelo_app.h"
#include "app_fixture.h"
#include "emoji_fixture.h"
#include "user_fixture.h"

namespace tidelo::test {

AppObjects::AppObjects() = default;
AppObjects::~AppObjects() = default;

QVariantMap AppObjects::given(AppCore& core, const QStringList& names) {
    // While the core's address is unchanged the same app object is reused, so objects fetched in
    // several calls belong together. For another core, the old app object is destroyed before its
    // successor is built.
    if (!app_ || core_ != &core) {
        app_.reset();
        app_ = std::make_unique<TideloApp>(core);
        core_ = &core;
    }
    return app_->given(names);
}

GrabbedImage* QmlTestHelpers::keep(QObject* grabResult) const {
    auto* result = qobject_cast<QQuickItemGrabResult*>(grabResult);
    // A null argument or another kind of object gives an image of width and height 0, so the
    // caller still gets an object to query.
    auto* image = new GrabbedImage(result ? result->image() : QImage());
    QQmlEngine::setObjectOwnership(image, QQmlEngine::JavaScriptOwnership);
    return image;
}

QObject* QmlTestHelpers::createApp(const QString& profile) const {
    // Kept until the runner ends: windows of a test still point at the app while they are torn
    // down, after the test function (and its JS references) are gone.
    auto* fixture = new AppFixture(profile);
    fixture->setParent(const_cast<QmlTestHelpers*>(this));
    QQmlEngine::setObjectOwnership(fixture, QQmlEngine::CppOwnership);
    return fixture;
}

bool QmlTestHelpers::saveWindow(QQuickItem* item, const QString& path) const {
    if (!item || !item->window()) return false;
    return item->window()->grabWindow().save(path);
}

void registerQmlFixtures() {
    static bool done = false;
    // Type registrations hold for the whole process, so a call for a further engine has nothing
    // left to add.
    if (done) return;
    done = true;
    qmlRegisterSingletonType<QmlTestHelpers>("TideloTest", 1, 0, "QmlTest",
                                             [](QQmlEngine*, QJSEngine*) -> QObject* { return new QmlTestHelpers; });
    qmlRegisterType<UserFixture>("TideloTest", 1, 0, "UserFixture");
    qmlRegisterType<EmojiCacheFixture>("TideloTest", 1, 0, "EmojiCacheFixture");
}

}  // namespace tidelo::test
