#include "app/screen_catalog.h"

#include <QFile>
#include <QRegularExpression>

namespace tidelo {

QUrl ScreenCatalog::screenUrl(const QString& typeName) const {
    // Only plain type names: the name becomes part of a resource path.
    static const QRegularExpression kTypeName(QStringLiteral("^[A-Z][A-Za-z0-9]*$"));
    if (!kTypeName.match(typeName).hasMatch()) return {};
    const QString path = QStringLiteral(":/Tidelo/%1.qml").arg(typeName);
    if (!QFile::exists(path)) return {};
    return QUrl(QStringLiteral("qrc") + path);
}

}  // namespace tidelo
