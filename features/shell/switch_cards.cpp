// The notification, controller, controls help and startup cards.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "platform/system.h"
#include "ui/app.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/toggle.h"

namespace zg::features {

namespace {

// Builds settings cards whose switches are bound straight to fields of the model's settings, plus
// a fixed list of controller buttons. Most switches go through savingToggle, which only saves: its
// callback ignores the new value, so it counts on the toggle having stored it through the pointer
// already. Two switches have more to do before the save: one updates the running UI, the other
// asks the operating system.
void savingToggle(Shell& shell, zui::Ui& ui, const char* id, const char* label, const char* description, bool* value) {
    Shell* s = &shell;
    zui::toggle(ui, id, label, description, value, [s](bool) { s->model.saveSettings(); });
}

} // namespace

void notificationsCard(Shell& shell, zui::Ui& ui) {
    LauncherSettings& settings = shell.model.settings;
    savingToggle(shell, ui, "fo", "Friends come online", "", &settings.notify_friend_online);
    savingToggle(shell, ui, "inv", "Game invites", "", &settings.notify_invites);
    savingToggle(shell, ui, "ach", "Achievements", "", &settings.notify_achievements);
    savingToggle(shell, ui, "dl", "Downloads finished", "", &settings.notify_downloads);
}

void controllerCard(Shell& shell, zui::Ui& ui) {
    // A pointer is captured because capturing the reference by value would copy the whole Shell.
    Shell* s = &shell;
    LauncherSettings& settings = shell.model.settings;
    zui::toggle(ui, "swap", "Swap confirm and back", "Use B to confirm and A to go back.", &settings.swap_confirm_back,
                [s](bool on) {
                    // The running UI keeps its own copy of this choice, so saving the setting
                    // alone would not change the buttons now in use.
                    if (s->app.ui) s->app.ui->swapConfirmBack = on;
                    s->model.saveSettings();
                });
    savingToggle(shell, ui, "vib", "Vibration", "Short feedback for confirmations.", &settings.controller_vibration);
}

void controlsHelpCard(Shell&, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    static const char* const kRows[][2] = {
        {"A", "Select"},
        {"B", "Back"},
        {"X", "Quick action (play / more)"},
        {"Y", "Search"},
        {"LB / RB", "Previous / next section"},
        {"Start", "Settings"},
        {"View", "Notifications"},
        {"Right stick", "Scroll"},
    };
    settingLabel(ui, "l", "Controls", {});
    // The count comes from the array, so a new pair in kRows needs no other change. The index
    // keeps the row ids apart, while "k" and "v" repeat inside each row.
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        ui.begin("m" + std::to_string(i), zui::Style{}.row().spacing(16).alignItems(zui::Align::Center));
        zui::badge(ui, "k", kRows[i][0], t.surfaceRaised, t.text);
        ui.text("v", kRows[i][1], 13, zui::kFontRegular, t.textMuted, 1);
        ui.end();
    }
}

// Starting with the system depends on a call that can fail, so that switch needs its own callback;
// the fullscreen one is a plain setting.
void startupCard(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    LauncherSettings& settings = shell.model.settings;
    zui::toggle(ui, "sys", "Start with the system", "Open the launcher when you sign in to your desktop.",
                &settings.start_with_system, [s](bool on) {
                    platform::System* system = s->model.services.system;
                    // Without a system service an Unsupported error is made up, so both cases go
                    // through the one failure branch below. The type is spelled out because both
                    // sides of the conditional must agree on one.
                    auto changed = system ? system->setLaunchAtLogin(on)
                                          : std::expected<void, Error>(std::unexpected(
                                                Error(Error::Kind::Unsupported, "unsupported", "Start-up entries are not available.")));
                    if (!changed) {
                        // The switch goes back, so it always says what the desktop will do.
                        s->model.settings.start_with_system = !on;
                        s->toast("Couldn't change startup setting", changed.error().message, zui::ToastKind::Error);
                    }
                    // Runs after a failure too, so the value put back is the one saved: turning
                    // the switch on without success stores false.
                    s->model.saveSettings();
                });
    savingToggle(shell, ui, "fs", "Start in fullscreen", "", &settings.start_fullscreen);
}

} // namespace zg::features
