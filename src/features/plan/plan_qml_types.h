#pragma once

// The plan's core classes as the plan tab's screens see them.

#include <QtQml/qqml.h>

#include "features/plan/providers/plan_provider.h"

namespace tidelo::qmltypes {

struct PlanProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::PlanProvider)
    QML_NAMED_ELEMENT(PlanProvider)
    QML_UNCREATABLE("The app builds the one plan provider")
};

}  // namespace tidelo::qmltypes
