#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

// The app's two font families: Noto Sans CJK SC for all text (with the colour emoji font after
// it, so emoji render in colour) and Space Mono bold for figures. Without an explicit family,
// Chinese falls back to the Japanese variant of Noto's CJK glyphs, so the text family is always
// set. Space Mono ships with the app as assets/fonts/SpaceMono-Bold.ttf; when that file (and a
// system install) is missing, figures use a monospace family that is there.
class AppFonts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QFont textFont READ textFont CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
    Q_PROPERTY(bool spaceMonoAvailable READ spaceMonoAvailable CONSTANT)

public:
    using QObject::QObject;

    // Loads the bundled fonts and makes the text font the application font. Call once after the
    // QGuiApplication exists and before any QML is loaded; later calls do nothing.
    static void install();

    // The text families in order of preference.
    static QStringList textFamilies();
    static QFont textFont();
    static QString monoFamily();
    static bool spaceMonoAvailable();
};

}  // namespace tidelo
