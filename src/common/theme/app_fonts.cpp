#include "common/theme/app_fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include "utils/log.h"

namespace tidelo {

namespace {

struct FontState {
    bool installed = false;
    QString monoFamily;
    bool spaceMono = false;
};

FontState& state() {
    static FontState s;
    return s;
}

QString resolveMonoFamily(bool& isSpaceMono) {
    const QString spaceMono = QStringLiteral("Space Mono");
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

}  // namespace

void AppFonts::install() {
    FontState& s = state();
    if (s.installed) return;
    s.installed = true;
    s.monoFamily = resolveMonoFamily(s.spaceMono);
    if (!s.spaceMono) log::line(QStringLiteral("AppFonts: Space Mono not found, figures use %1").arg(s.monoFamily));
    QGuiApplication::setFont(textFont());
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

}  // namespace tidelo
