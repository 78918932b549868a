/*
 * Resolves the app's font choices once and keeps them in one function-local state that the getters
 * read. install() picks the figure family, sets the application font, then measures which face
 * weights the chosen families have. The getters for the figure family and the weights call
 * install() first, so they work in any order, while textFamilies() and textFont() leave it alone
 * because install() itself uses them.
 */
#include "common/theme/app_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <cstdlib>

#include "utils/log.h"

namespace tidelo {

namespace {

struct FontState {
    bool installed = false;
    QString monoFamily;
    bool spaceMono = false;
    int demiBold = QFont::DemiBold;
    int monoRegular = QFont::Normal;
};

FontState& state() {
    static FontState s;
    return s;
}

QString resolveMonoFamily(bool& isSpaceMono) {
    const QString spaceMono = QStringLiteral("Space Mono");
    // A failed load gives a negative id. On success the family name is read from the font file,
    // not assumed to match the constant above.
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/SpaceMono-Bold.ttf"));
    if (id >= 0 && !QFontDatabase::applicationFontFamilies(id).isEmpty()) {
        isSpaceMono = true;
        return QFontDatabase::applicationFontFamilies(id).first();
    }
    if (QFontDatabase::families().contains(spaceMono)) {
        isSpaceMono = true;
        return spaceMono;
    }
    isSpaceMono = false;
    for (const QString& candidate : {QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Menlo")}) {
        if (QFontDatabase::families().contains(candidate)) return candidate;
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// The weight of the upright face of `families` (the first one installed) nearest to `weight`,
// or `weight` itself when two faces are as near (the matcher's choice) or there is none.
int nearestFaceWeight(const QStringList& families, int weight) {
    // The first family with any styles decides alone; later ones are not consulted even if it has
    // no upright face.
    for (const QString& family : families) {
        const QStringList styles = QFontDatabase::styles(family);
        if (styles.isEmpty()) continue;
        int best = weight;
        // Minus one means no upright face seen yet. With faces 400 and 700, a request for 600 has
        // distances 200 and 100 and gives 700; a request for 550 is a tie and stays 550.
        int bestDistance = -1;
        bool tie = false;
        for (const QString& style : styles) {
            if (QFontDatabase::italic(family, style)) continue;
            const int face = QFontDatabase::weight(family, style);
            const int distance = std::abs(face - weight);
            if (bestDistance < 0 || distance < bestDistance) {
                best = face;
                bestDistance = distance;
                tie = false;
            } else if (distance == bestDistance && face != best) {
                tie = true;
            }
        }
        return bestDistance < 0 || tie ? weight : best;
    }
    return weight;
}

}  // namespace

void AppFonts::install() {
    FontState& s = state();
    if (s.installed) return;
    // Set before the work, so a nested call returns at once instead of starting over.
    s.installed = true;
    s.monoFamily = resolveMonoFamily(s.spaceMono);
    if (!s.spaceMono) log::line(QStringLiteral("AppFonts: Space Mono not found, figures use %1").arg(s.monoFamily));
    QGuiApplication::setFont(textFont());
    s.demiBold = nearestFaceWeight(textFamilies(), QFont::DemiBold);
    s.monoRegular = nearestFaceWeight({s.monoFamily}, QFont::Normal);
}

QStringList AppFonts::textFamilies() {
    // "Noto Sans SC" is the name of the separately packaged Simplified Chinese font (macOS bundle).
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"), QStringLiteral("Noto Color Emoji")};
}

QFont AppFonts::textFont() {
    QFont font = QGuiApplication::font();
    font.setFamilies(textFamilies());
    return font;
}

QString AppFonts::monoFamily() {
    install();
    return state().monoFamily;
}

bool AppFonts::spaceMonoAvailable() {
    install();
    return state().spaceMono;
}

int AppFonts::demiBold() {
    install();
    return state().demiBold;
}

int AppFonts::monoRegular() {
    install();
    return state().monoRegular;
}

}  // namespace tidelo
