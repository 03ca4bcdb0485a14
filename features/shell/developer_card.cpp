// The Account section's pointer to the developer portal.
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"

namespace zg::features {

// isDeveloper() picks the wording and the button's look only. Both buttons open Page::Developer
// with an empty route, and buildDeveloper there decides between the portal and the create-studio
// page.
void developerCard(Shell& shell, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    bool developer = shell.isDeveloper();
    // The button moves under the text when the card is too narrow for both.
    ui.begin("h", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::Center));
    zui::Node* box = ui.begin("ic", zui::Style{}.px(44, 44).noShrink().justifyContent(zui::Justify::Center).alignItems(zui::Align::Center));
    box->background = t.surfaceRaised;
    box->radius = t.radiusMedium;
    ui.icon("i", zui::iconByName("building-2"), 20, t.text);
    ui.end();
    // The column takes the spare width but keeps at least 240, and that minimum is what lets the
    // row wrap. Tile, gaps and text need 44 + 16 + 240 + 16 = 316 before the button's own width is
    // added.
    ui.begin("l", zui::Style{}.column().wGrow().minSize(240, 0).spacing(4));
    ui.text("t", "For developers", 15, zui::kFontSemiBold, t.text, 1);
    ui.text("d",
            developer ? "Manage your studios, games and releases in the Developer tab."
                      : "Publish your games on Zenvar Games: create a studio, invite your team and ship releases.",
            13, zui::kFontRegular, t.textMuted, 3);
    ui.end();
    // Runs on a click, after this function has returned, so it holds the Shell by pointer and uses
    // none of the locals here.
    auto open = [s] { s->navigate(Shell::Page::Developer, ""); };
    zui::ButtonOptions o;
    if (developer) {
        o.variant = zui::ButtonVariant::Secondary;
        o.icon = zui::iconByName("arrow-right");
        zui::button(ui, "open", "Open developer tools", open, o);
    } else {
        o.variant = zui::ButtonVariant::Primary;
        o.icon = zui::iconByName("plus");
        zui::button(ui, "create", "Create a studio", open, o);
    }
    ui.end();
}

} // namespace zg::features
