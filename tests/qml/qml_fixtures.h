#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace tidelo {
class AppCore;
class TideloApp;
}  // namespace tidelo

namespace tidelo::test {

// The app object's named objects of a fixture's core (TideloApp::given), to build a screen with
// its required properties; a core built again (a restart) gets an app object of its own.
class AppObjects {
public:
    AppObjects();
    ~AppObjects();
    QVariantMap given(AppCore& core, const QStringList& names);
    // Drops the app object; call before the core it was built on goes (a new core may be built at
    // the same address).
    void reset() {
        app_.reset();
        core_ = nullptr;
    }

private:
    AppCore* core_ = nullptr;
    std::unique_ptr<TideloApp> app_;
};

// A grabbed image that QML tests can read pixel by pixel.
class GrabbedImage : public QObject {
    Q_OBJECT
    Q_PROPERTY(int width READ width CONSTANT)
    Q_PROPERTY(int height READ height CONSTANT)

public:
    explicit GrabbedImage(QImage image) : image_(std::move(image)) {}
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    Q_INVOKABLE QColor pixel(int x, int y) const { return image_.valid(x, y) ? image_.pixelColor(x, y) : QColor(); }
    Q_INVOKABLE bool save(const QString& path) const { return image_.save(path); }

private:
    QImage image_;
};

// Helpers for the Qt Quick tests, importable as "import TideloTest" (singleton QmlTest).
class QmlTestHelpers : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Keeps the image of an item grab (the argument of grabToImage's callback). Window grabs
    // (TestCase.grabImage) come back blank under the software renderer once the window has been
    // drawn, so the tests grab items with grabToImage and read the pixels through this.
    Q_INVOKABLE tidelo::test::GrabbedImage* keep(QObject* grabResult) const;

    // A TideloApp on a fresh temporary data folder (see AppFixture); kept until the runner ends.
    Q_INVOKABLE QObject* createApp(const QString& profile) const;

    // Saves a grab of the whole window that shows `item` (screenshots under a real display).
    Q_INVOKABLE bool saveWindow(QQuickItem* item, const QString& path) const;
};

// Registers the QML-side test helpers.
void registerQmlFixtures();

}  // namespace tidelo::test
