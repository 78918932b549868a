#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

// Tells the shell and the router whether a screen's QML file is part of the module, so a tab or
// route shows its screen as soon as the file exists (src/features/<f>/screens/<Name>.qml) and a
// plain page until then, with no list to keep up to date.
class ScreenCatalog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // qrc:/Tidelo/<typeName>.qml when the module has that file; an empty URL otherwise.
    Q_INVOKABLE QUrl screenUrl(const QString& typeName) const;
};

}  // namespace tidelo
