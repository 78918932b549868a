#pragma once

#include <QtQml/qqmlregistration.h>

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>

class QJSEngine;
class QQmlEngine;

namespace tidelo {

// A singleton the screens call by name whose work is done by a QML object built from a file of
// this module on the first call. Every file that imports the module loads all of its QML
// singletons, the first frame's too; these three (snack messages, toasts, the time picker) are
// used only from event handlers, so they are C++ and load their QML when first called.
class LazyQmlForwarder : public QObject {
    Q_OBJECT

protected:
    LazyQmlForwarder(QQmlEngine* engine, QString file);
    // Calls `function` of the object built from the file (built now if it is not yet).
    QJSValue call(const char* function, const QJSValueList& arguments);
    // The object, or undefined before the first call.
    QJSValue built() const { return implementation_; }

private:
    QPointer<QQmlEngine> engine_;
    QString file_;
    QJSValue implementation_;
};

// Floating snack messages (SnackMessages.qml): Snacks.show(item, "已记录", 800), Snacks.hide(),
// Snacks.currentText().
class Snacks : public LazyQmlForwarder {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static Snacks* create(QQmlEngine* engine, QJSEngine*) { return new Snacks(engine); }

    Q_INVOKABLE QJSValue show(const QJSValue& context, const QJSValue& message, const QJSValue& durationMs = {},
                              const QJSValue& light = {});
    Q_INVOKABLE void hide();
    // The text of the message on screen, "" when there is none (for the tests).
    Q_INVOKABLE QString currentText();

private:
    explicit Snacks(QQmlEngine* engine) : LazyQmlForwarder(engine, QStringLiteral("SnackMessages.qml")) {}
};

// Toasts (ToastMessages.qml): AppToast.success(item, "已保存"), AppToast.error, AppToast.info.
class AppToast : public LazyQmlForwarder {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AppToast* create(QQmlEngine* engine, QJSEngine*) { return new AppToast(engine); }

    Q_INVOKABLE void success(const QJSValue& context, const QJSValue& message);
    Q_INVOKABLE void error(const QJSValue& context, const QJSValue& message);
    Q_INVOKABLE void info(const QJSValue& context, const QJSValue& message);

private:
    explicit AppToast(QQmlEngine* engine) : LazyQmlForwarder(engine, QStringLiteral("ToastMessages.qml")) {}
};

// The time picker (TimePickerOpener.qml): AppTimePicker.pick(item, "07:00"[, options]) returns a
// Promise of "HH:mm", or of undefined when cancelled.
class AppTimePicker : public LazyQmlForwarder {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static AppTimePicker* create(QQmlEngine* engine, QJSEngine*) { return new AppTimePicker(engine); }

    Q_INVOKABLE QJSValue pick(const QJSValue& context, const QJSValue& time, const QJSValue& options = {});

private:
    explicit AppTimePicker(QQmlEngine* engine)
        : LazyQmlForwarder(engine, QStringLiteral("TimePickerOpener.qml")) {}
};

}  // namespace tidelo
