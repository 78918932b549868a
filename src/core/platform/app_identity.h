#pragma once

#include <QString>

// The names the desktop knows the app by. The id is reverse-DNS (the AppStream component and the
// D-Bus name); the desktop entry and the icon keep the short name they were installed under, so
// launchers, autostart entries and pinned icons made by earlier versions still find them.
namespace tidelo::identity {

inline const QString kAppId = QStringLiteral("app.tidelo.Tidelo");
// The D-Bus interface and object of the running app (see the README's "D-Bus" section).
inline const QString kBusInterface = QStringLiteral("app.tidelo.Tidelo");
inline const QString kBusPath = QStringLiteral("/app/tidelo/Tidelo");
// tidelo.desktop, without the suffix (what the desktop-entry hint and the window name).
inline const QString kDesktopEntry = QStringLiteral("tidelo");
// In the hicolor theme (PNG sizes, scalable and -symbolic).
inline const QString kIconName = QStringLiteral("tidelo");

}  // namespace tidelo::identity
