#pragma once

// Core classes (QtCore only, no QML) made visible to QML under their own names. Add a line here
// for each controller a screen takes as a typed property.

#include <QtQml/qqml.h>

#include "app_services.h"
#include "features/chat/chat_controller.h"
#include "features/community/add_contact_controller.h"
#include "features/community/community_controller.h"
#include "features/community/friend_code_controller.h"
#include "features/community/providers/heart_provider.h"
#include "features/community/providers/plaza_provider.h"
#include "features/debug/debug_controller.h"
#include "features/history/history_controller.h"
#include "features/home/home_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/plan/plan_controller.h"
#include "features/plan/providers/plan_provider.h"
#include "features/settings/ai_settings_controller.h"
#include "features/settings/data_controller.h"
#include "features/settings/desktop_settings_controller.h"
#include "features/settings/health_archive_controller.h"
#include "features/settings/settings_controller.h"
#include "providers/user_provider.h"

namespace tidelo::qmltypes {

struct AppServicesForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::AppServices)
    QML_NAMED_ELEMENT(AppServices)
    QML_UNCREATABLE("The services are built by the app core")
};

// The day's drinks as UserProvider.logModel hands them to the list views.
struct DrinkLogListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DrinkLogListModel)
    QML_NAMED_ELEMENT(DrinkLogListModel)
    QML_UNCREATABLE("The user's provider owns the day's drink list")
};

// The count and the row signals the list models below share.
struct RowListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::RowListModel)
    QML_ANONYMOUS
};

// The cups as UserProvider.presetModel hands them to the list views.
struct DrinkPresetListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DrinkPresetListModel)
    QML_NAMED_ELEMENT(DrinkPresetListModel)
    QML_UNCREATABLE("The user's provider owns the cup list")
};

// Today's slots as PlanController.slotModel hands them to the timeline.
struct PlanSlotListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::PlanSlotListModel)
    QML_NAMED_ELEMENT(PlanSlotListModel)
    QML_UNCREATABLE("The plan controller owns the slot list")
};

// The care contacts as HeartProvider.contactModel hands them to the community tab.
struct CareContactListModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::CareContactListModel)
    QML_NAMED_ELEMENT(CareContactListModel)
    QML_UNCREATABLE("The care circle's provider owns the contact list")
};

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

// The shell's own providers (ShellControllers builds one of each), typed on the screens that take
// them.
struct PlanProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::PlanProvider)
    QML_NAMED_ELEMENT(PlanProvider)
    QML_UNCREATABLE("The shell's controllers own the plan provider")
};

struct HeartProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::HeartProvider)
    QML_NAMED_ELEMENT(HeartProvider)
    QML_UNCREATABLE("The shell's controllers own the care circle's provider")
};

struct PlazaProviderForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::PlazaProvider)
    QML_NAMED_ELEMENT(PlazaProvider)
    QML_UNCREATABLE("The shell's controllers own the challenges' provider")
};

// The plan tab's view helper, created by its screen with the PlanProvider and UserProvider it was
// given.
struct PlanControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::PlanController)
    QML_NAMED_ELEMENT(PlanController)
};

// The controllers behind the first-run and settings screens: each screen creates its own and
// hands it the services.
struct OnboardingControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::OnboardingController)
    QML_NAMED_ELEMENT(OnboardingController)
};

struct SettingsControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::SettingsController)
    QML_NAMED_ELEMENT(SettingsController)
};

struct HealthArchiveControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::HealthArchiveController)
    QML_NAMED_ELEMENT(HealthArchiveController)
};

// The history page's controller, created by the page with the services it was given.
struct HistoryControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::HistoryController)
    QML_NAMED_ELEMENT(HistoryController)
};

struct DataControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DataController)
    QML_NAMED_ELEMENT(DataController)
};

struct DesktopSettingsControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DesktopSettingsController)
    QML_NAMED_ELEMENT(DesktopSettingsController)
};

struct AiSettingsControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::AiSettingsController)
    QML_NAMED_ELEMENT(AiSettingsController)
};

// The community tab's view helper, created by its screen with the three controllers it was given.
struct CommunityControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::CommunityController)
    QML_NAMED_ELEMENT(CommunityController)
};

// The add-contact page's and the friend-code sheet's view helpers, each created by its page with
// the services.
struct AddContactControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::AddContactController)
    QML_NAMED_ELEMENT(AddContactController)
};

struct FriendCodeControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::FriendCodeController)
    QML_NAMED_ELEMENT(FriendCodeController)
};

// The chat tab's view helper, created by its screen with the services, and the list model of
// the visible messages it hands out.
struct ChatControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::ChatController)
    QML_NAMED_ELEMENT(ChatController)
};

// The debug page's state and actions, created by the page with the services it was given.
struct DebugControllerForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::DebugController)
    QML_NAMED_ELEMENT(DebugController)
};

struct ChatMessageModelForeign {
    Q_GADGET
    QML_FOREIGN(tidelo::ChatMessageModel)
    QML_NAMED_ELEMENT(ChatMessageModel)
    QML_UNCREATABLE("Handed out by ChatController")
};

}  // namespace tidelo::qmltypes
