#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace tidelo {

class UserProvider;
class PlanProvider;
class HeartProvider;
class PlazaProvider;

// The main shell's own controllers: built once, as soon as the shell hands over the user provider
// (today's plan starts loading at once), owned by this object and so disposed with the shell.
// Bindings are settled before any Component.onCompleted runs, so they exist before the shell
// builds its pages, which read them once.
class ShellControllers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tidelo::UserProvider* userProvider READ userProvider WRITE setUserProvider NOTIFY controllersChanged)
    Q_PROPERTY(QObject* planProvider READ planProvider NOTIFY controllersChanged)
    Q_PROPERTY(QObject* heartProvider READ heartProvider NOTIFY controllersChanged)
    Q_PROPERTY(QObject* plazaProvider READ plazaProvider NOTIFY controllersChanged)

public:
    explicit ShellControllers(QObject* parent = nullptr);
    ~ShellControllers() override;

    UserProvider* userProvider() const { return user_; }
    // The first provider handed over builds the controllers; they are never rebuilt.
    void setUserProvider(UserProvider* user);
    QObject* planProvider() const;
    QObject* heartProvider() const;
    QObject* plazaProvider() const;

signals:
    void controllersChanged();

private:
    QPointer<UserProvider> user_;
    PlanProvider* plan_ = nullptr;
    HeartProvider* heart_ = nullptr;
    PlazaProvider* plaza_ = nullptr;
};

}  // namespace tidelo
