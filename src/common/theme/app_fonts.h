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
    // The weight to ask for demi-bold text (`font.weight: AppFonts.demiBold`): Font.DemiBold
    // where the text family has a face for it, else the weight of the face the font matcher
    // gives a demi-bold request, when one face is nearest. Noto Sans CJK SC comes in Regular and
    // Bold, so demi-bold text is drawn in Bold either way; asked for as Bold, it shares the font
    // engine (one font configuration match and one glyph cache per size) with the bold text of
    // its size instead of setting up the same face again.
    Q_PROPERTY(int demiBold READ demiBold CONSTANT)
    // The weight to ask for figures not in bold (`font.weight: AppFonts.monoRegular`): Font.Normal
    // where the figure family has a regular face, else the weight of the face it has. Space Mono
    // ships only its Bold face, which a regular request is drawn in anyway; asked for as Bold, it
    // shares the bold figures' font engine of its size instead of setting up the same face again.
    Q_PROPERTY(int monoRegular READ monoRegular CONSTANT)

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
    static int demiBold();
    static int monoRegular();
};

}  // namespace tidelo
