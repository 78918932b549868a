#pragma once

// Core classes (QtCore only, no QML) made visible to QML under their own names. Add a line here
// for each controller a screen takes as a typed property.

#include <QtQml/qqml.h>

#include "features/home/home_controller.h"
#include "providers/user_provider.h"

namespace tidelo::qmltypes {

struct UserProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::UserProvider)
    QML_NAMED_ELEMENT(UserProvider)
    QML_UNCREATABLE("The one UserProvider is owned by the app core")
};

// The home tab's view helper, created by its screens with the UserProvider they were given.
struct HomeControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::HomeController)
    QML_NAMED_ELEMENT(HomeController)
};

}  // namespace tidelo::qmltypes
