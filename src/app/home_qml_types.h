#pragma once

// The home tab's C++ (core library, QtCore only) made visible to QML.

#include <QtQml/qqml.h>

#include "features/home/home_controller.h"

namespace tidelo::qmltypes {

struct HomeControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::HomeController)
    QML_NAMED_ELEMENT(HomeController)
};

}  // namespace tidelo::qmltypes
