#pragma once

// The care circle's and the challenges' core classes as the community tab's screens see them.

#include <QtQml/qqml.h>

#include "features/community/providers/care_contact_list_model.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"

namespace tidelo::qmltypes {

// The care contacts as HeartProvider.contactModel hands them to the community tab.
struct CareContactListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::CareContactListModel)
    QML_NAMED_ELEMENT(CareContactListModel)
    QML_UNCREATABLE("The care circle's provider owns the contact list")
};

struct HeartProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::HeartProvider)
    QML_NAMED_ELEMENT(HeartProvider)
    QML_UNCREATABLE("The app builds the one care circle's provider")
};

struct PlazaProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::PlazaProvider)
    QML_NAMED_ELEMENT(PlazaProvider)
    QML_UNCREATABLE("The app builds the one challenges' provider")
};

}  // namespace tidelo::qmltypes
