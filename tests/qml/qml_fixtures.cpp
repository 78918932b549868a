#include "qml_fixtures.h"

#include <QQmlEngine>
#include <QQuickItemGrabResult>

namespace tidelo::test {

GrabbedImage* QmlTestHelpers::keep(QObject* grabResult) const {
    auto* result = qobject_cast<QQuickItemGrabResult*>(grabResult);
    auto* image = new GrabbedImage(result ? result->image() : QImage());
    QQmlEngine::setObjectOwnership(image, QQmlEngine::JavaScriptOwnership);
    return image;
}

void registerQmlFixtures() {
    static bool done = false;
    if (done) return;
    done = true;
    qmlRegisterSingletonType<QmlTestHelpers>("TideloTest", 1, 0, "QmlTest",
                                             [](QQmlEngine*, QJSEngine*) -> QObject* { return new QmlTestHelpers; });
}

}  // namespace tidelo::test
