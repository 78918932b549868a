// Runner of the Qt Quick tests (tests/qml/tst_*.qml) against the app's QML modules.
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStandardPaths>
#include <QtQuickTest>

#include "common/theme/app_fonts.h"
#include "common/widgets/user_presence.h"
#include "qml_fixtures.h"
#include "tidelo_qml_modules.h"

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        QStandardPaths::setTestModeEnabled(true);
        tidelo::linkQmlModules();
        QQuickStyle::setStyle(QStringLiteral("Material"));
        tidelo::AppFonts::install();
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        // The modules' qmldir files live under qrc:/Tidelo/.
        engine->addImportPath(QStringLiteral("qrc:/"));
        tidelo::test::registerQmlFixtures();
        // Decorative animations rest after a few seconds without input; no test should depend on
        // how long the tests before it took. The test of that rest sets its own delay.
        tidelo::UserPresence::instance()->setQuietAfter(0);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tidelo_qml, Setup)

#include "qml_test_main.moc"
