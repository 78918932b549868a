/*
 * Forwards calls from C++ singletons to QML objects that are built on first use and then kept. The
 * public methods pass a function name and their arguments to call(), which builds the object if
 * needed and runs the function on it.
 */
#include "lazy_singletons.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>

#include "utils/log.h"

namespace tidelo {

LazyQmlForwarder::LazyQmlForwarder(QQmlEngine* engine, QString file) : engine_(engine), file_(std::move(file)) {}

QJSValue LazyQmlForwarder::call(const char* function, const QJSValueList& arguments) {
    if (!engine_) return {};
    if (implementation_.isUndefined()) {
        // A failed build leaves implementation_ undefined, so the next call tries again.
        QQmlComponent component(engine_, QUrl(QStringLiteral("qrc:/Tidelo/Common/") + file_));
        QObject* object = component.create();
        if (!object) {
            log::line(QStringLiteral("QML: cannot build %1: %2").arg(file_, component.errorString()));
            return {};
        }
        // Lives as long as this singleton, which the engine owns.
        object->setParent(this);
        // Keeps the JavaScript garbage collector from deleting the object once it is wrapped
        // below.
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
        implementation_ = engine_->newQObject(object);
    }
    QJSValue result = implementation_.property(QString::fromLatin1(function)).callWithInstance(implementation_, arguments);
    // Raises the failure in the calling script too, which matters for methods that drop the
    // result.
    if (result.isError()) engine_->throwError(result);
    return result;
}

QJSValue Snacks::show(const QJSValue& context, const QJSValue& message, const QJSValue& durationMs,
                      const QJSValue& light) {
    return call("show", {context, message, durationMs, light});
}

void Snacks::hide() {
    // With nothing built there is no message to hide, so the QML file is not loaded just for this.
    if (!built().isUndefined()) call("hide", {});
}

QString Snacks::currentText() { return built().isUndefined() ? QString() : call("currentText", {}).toString(); }

void AppToast::success(const QJSValue& context, const QJSValue& message) { call("success", {context, message}); }
void AppToast::error(const QJSValue& context, const QJSValue& message) { call("error", {context, message}); }
void AppToast::info(const QJSValue& context, const QJSValue& message) { call("info", {context, message}); }

QJSValue AppTimePicker::pick(const QJSValue& context, const QJSValue& time, const QJSValue& options) {
    return call("pick", {context, time, options});
}

}  // namespace tidelo
