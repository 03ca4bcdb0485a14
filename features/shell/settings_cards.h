#pragma once
// The bodies of the Settings cards. The page (settings_page.cpp) wraps each in
// settingsCard under its card id and decides which section shows it; each body builds
// the card's rows into the card, binds its controls to the model's settings record or
// account data and saves every change at once.
#include "ui/ui.h"

namespace zg::model {
struct User;
}
namespace zg::services {
class PasskeyService;
}

namespace zg::features {

class Shell;

// Account section (account_cards.cpp, devices_card.cpp, passkeys_card.cpp, developer_card.cpp).
void emailCard(Shell& shell, zui::Ui& ui, const model::User& user);
void passwordCard(Shell& shell, zui::Ui& ui);
void devicesCard(Shell& shell, zui::Ui& ui);
void passkeysCard(Shell& shell, zui::Ui& ui, services::PasskeyService& passkeys);
void developerCard(Shell& shell, zui::Ui& ui);
// Privacy section (privacy_card.cpp).
void privacyCard(Shell& shell, zui::Ui& ui);
// Appearance and Accessibility (display_cards.cpp).
void interfaceSizeCard(Shell& shell, zui::Ui& ui);
void displayModeCard(Shell& shell, zui::Ui& ui);
void motionCard(Shell& shell, zui::Ui& ui);
// Notifications, Controller and Startup (switch_cards.cpp).
void notificationsCard(Shell& shell, zui::Ui& ui);
void controllerCard(Shell& shell, zui::Ui& ui);
void controlsHelpCard(Shell& shell, zui::Ui& ui);
void startupCard(Shell& shell, zui::Ui& ui);
// Language, Network and Overlay (info_cards.cpp).
void languageCard(Shell& shell, zui::Ui& ui);
void networkCard(Shell& shell, zui::Ui& ui);
void overlayCard(Shell& shell, zui::Ui& ui);
// Downloads and Updates (download_settings_cards.cpp).
void downloadSettingsCard(Shell& shell, zui::Ui& ui);
void updatesCard(Shell& shell, zui::Ui& ui);
// Storage (storage_cards.cpp).
void libraryLocationCard(Shell& shell, zui::Ui& ui);
void cachedDataCard(Shell& shell, zui::Ui& ui);
// About & diagnostics (about_card.cpp).
void aboutCard(Shell& shell, zui::Ui& ui);

} // namespace zg::features
