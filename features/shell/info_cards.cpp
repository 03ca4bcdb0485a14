// The language, network and overlay cards: they inform and change no setting.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "platform/system.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"

namespace zg::features {

// Fills three settings cards from the Shell's state at the moment of the call and keeps nothing of
// its own between calls. The network card holds the only action, a full refresh of the model.
void languageCard(Shell& shell, zui::Ui& ui) {
    std::string locale = shell.model.services.system ? shell.model.services.system->locale() : std::string();
    // Covers both a missing system service and an empty answer from it, so the sentence below
    // always names a locale.
    if (locale.empty()) locale = "en-US";
    settingLabel(ui, "l", "Language", "English (United States)");
    ui.text("n", "The launcher is currently available in English only. Dates use your system locale: " + locale + ".", 13,
            zui::kFontRegular, zui::theme().textMuted, 3);
}

void networkCard(Shell& shell, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    // A copy, so trimming for display leaves the address used for requests as it is. A base ending
    // in two slashes loses both; an empty one stays empty.
    std::string base = shell.hooks.apiBase;
    while (!base.empty() && base.back() == '/') base.pop_back();
    settingLabel(ui, "l", "Server", base);
    bool offline = shell.model.offline;
    ui.begin("st", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
    zui::Node* dot = ui.box("dot", zui::Style{}.px(10, 10).noShrink());
    dot->background = offline ? t.warning : t.success;
    dot->radius = 5;
    ui.text("t", offline ? "Offline — using saved data" : "Connected", 14, zui::kFontMedium, t.text, 1);
    ui.end();
    zui::ButtonOptions retry;
    retry.variant = zui::ButtonVariant::Secondary;
    retry.icon = 0xE149;
    // The handler runs after this function has returned, so the Shell must outlive the button.
    zui::button(ui, "retry", "Reconnect now", [s] { s->model.refreshAll(); }, retry);
}

// The Shell is unnamed because nothing here reads it; the parameter keeps the signature equal to
// the other cards'.
void overlayCard(Shell&, zui::Ui& ui) {
    settingLabel(ui, "l", "In-game overlay",
                 "An overlay drawn on top of running games is not available on desktop yet. Friend, invite and achievement "
                 "notifications appear in the launcher and in games that use the Zenvar SDK.");
}

} // namespace zg::features
