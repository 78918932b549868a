#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "app_services.h"

namespace tidelo {

class PlanProvider;
class HeartProvider;
class PlazaProvider;

// The main shell's own controllers: built once, as soon as the shell hands over the services
// (today's plan starts loading at once), owned by this object and so disposed with the shell.
// Bindings are settled before any Component.onCompleted runs, so they exist before the shell
// builds its pages, which read them once.
class ShellControllers : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("features/plan/providers/plan_provider.h")
    Q_MOC_INCLUDE("features/community/providers/heart_provider.h")
    Q_MOC_INCLUDE("features/community/providers/plaza_provider.h")
    Q_PROPERTY(tidelo::AppServices* services READ services WRITE setServices NOTIFY controllersChanged)
    Q_PROPERTY(tidelo::PlanProvider* planProvider READ planProvider NOTIFY controllersChanged)
    Q_PROPERTY(tidelo::HeartProvider* heartProvider READ heartProvider NOTIFY controllersChanged)
    Q_PROPERTY(tidelo::PlazaProvider* plazaProvider READ plazaProvider NOTIFY controllersChanged)

public:
    explicit ShellControllers(QObject* parent = nullptr);
    ~ShellControllers() override;

    AppServices* services() const { return services_; }
    // The first services handed over build the controllers; they are never rebuilt.
    void setServices(AppServices* services);
    PlanProvider* planProvider() const { return plan_; }
    HeartProvider* heartProvider() const { return heart_; }
    PlazaProvider* plazaProvider() const { return plaza_; }

signals:
    void controllersChanged();

private:
    QPointer<AppServices> services_;
    PlanProvider* plan_ = nullptr;
    HeartProvider* heart_ = nullptr;
    PlazaProvider* plaza_ = nullptr;
};

}  // namespace tidelo
