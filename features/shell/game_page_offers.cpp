// The game page's "Editions & add-ons" list and its Reviews tab.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/server_urls.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"
#include "services/platform_api.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"

namespace zg::features {

// Draws both lists through one row lambda, editions first and add-ons after them. The caller
// checks that at least one list has entries, so the header isn't drawn above nothing.
void Shell::buildGameEditions(zui::Ui& ui, model::GameDetail const& detail) {
    zui::Theme const& th = zui::theme();
    zui::sectionHeader(ui, "ed-h", "Editions & add-ons");
    ui.begin("editions", zui::Style{}.column().spacing(8));
    // The lambda captures this counter by reference, so numbering runs on from one list to the
    // next. Two editions and three add-ons give p0 to p4, where a counter per list would produce
    // the same ids twice under one parent.
    int index = 0;
    auto row = [&](model::Product const& p) {
        // The label and icon follow the product's own kind, not the list it came from.
        bool addOn = p.kind == "dlc";
        zui::Node* r = ui.begin("p" + std::to_string(index++), zui::Style{}.row().pad(16, 12).spacing(16).alignItems(zui::Align::Center));
        r->background = th.surface;
        r->radius = 10;
        ui.icon("i", zui::iconByName(addOn ? "sparkles" : "tag"), 18, th.textMuted);
        ui.begin("t", zui::Style{}.column().wGrow().spacing(2));
        ui.text("n", p.name, 14, 2, th.text, 2);
        ui.text("k", addOn ? "Add-on" : "Edition", 12, 0, th.textFaint, 1);
        ui.end();
        ui.text("price", formatPrice(p.price.amount, p.price.currency), 14, 2, th.text, 1)->style.shrink = false;
        // Buying needs a session. Signed-out players still see each product and its price, just
        // without the button.
        if (model.isSignedIn()) {
            zui::ButtonOptions buy;
            buy.variant = zui::ButtonVariant::Secondary;
            buy.size = zui::ButtonSize::Small;
            // The row's p refers to the detail held by the page being built, so the callback
            // copies the product and the game id. A price of 0 reads "Get" but goes through the
            // same purchase call.
            zui::button(ui, "buy", p.price.amount != 0 ? "Buy" : "Get", [this, p, gameId = detail.id] { purchase(p, gameId); }, buy);
        }
        ui.end();
    };
    for (model::Product const& p : detail.editions) row(p);
    for (model::Product const& p : detail.dlc) row(p);
    ui.end();
}

void Shell::buildGameReviews(zui::Ui& ui, model::GameDetail const& detail) {
    zui::Theme const& th = zui::theme();
    auto const& entry = model.reviews[detail.id];
    // Only owners get the form; the list below it is shown to everyone.
    if (model.owns(detail.id)) {
        ui.begin("write", zui::Style{}.column().spacing(10));
        zui::TextFieldOptions field;
        field.placeholder = "Share what you think";
        field.label = "Your review";
        field.maxLength = 8000;  // what the platform accepts
        // The field edits reviewDraft in place and submitReview reads the text from there. The two
        // buttons therefore carry just the game id and the verdict.
        zui::textField(ui, "body", &reviewDraft, field);
        ui.begin("btns", zui::Style{}.row().spacing(10));
        zui::ButtonOptions up;
        up.variant = zui::ButtonVariant::Primary;
        up.size = zui::ButtonSize::Medium;
        up.icon = zui::iconByName("check");
        zui::button(ui, "up", "Recommend", [this, id = detail.id] { submitReview(id, true); }, up);
        zui::ButtonOptions down = up;
        down.variant = zui::ButtonVariant::Secondary;
        down.icon = zui::iconByName("x");
        zui::button(ui, "down", "Not recommended", [this, id = detail.id] { submitReview(id, false); }, down);
        ui.end();
        ui.end();
    }
    // Tests for an empty list and not for ready, so reviews already loaded stay on screen during a
    // refresh, such as the one after each submission. The loading text appears only when there is
    // nothing to show yet.
    if (entry.value.empty()) {
        zui::emptyState(ui, "none", zui::iconByName("message-square"), entry.loading ? "Loading reviews" : "No reviews yet");
        return;
    }
    for (std::size_t j = 0; j < entry.value.size(); ++j) {
        model::Review const& r = entry.value[j];
        zui::Node* card = ui.begin("r" + std::to_string(j), zui::Style{}.column().pad(18).spacing(8));
        card->background = th.surface;
        card->radius = 10;
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        zui::avatar(ui, "a", serverUrl(hooks.apiBase, r.user.avatar_url), r.user.display_name, 28, {});
        ui.text("n", r.user.display_name, 13, 2, th.text, 1);
        zui::badge(ui, "b", r.recommended ? "RECOMMENDED" : "NOT RECOMMENDED", th.surfaceRaised,
                   r.recommended ? th.success : th.accent);
        ui.end();
        ui.text("body", r.body, 14, 0, th.textMuted, 0);
        ui.end();
    }
}

// Sends the draft as it stands at the press, together with the verdict. Without a platform service
// the press does nothing and the text stays in the field.
void Shell::submitReview(std::string const& gameId, bool recommended) {
    services::PlatformApi* api = model.services.platformApi;
    if (!api) return;
    // The buttons stay active: a second press sends the same review again, which the
    // platform stores once.
    api->submitReview(gameId, recommended, reviewDraft, sessionGuarded(alive, model, [this, gameId](Result<bool> result) {
        if (!result) {
            toast("Couldn't save review", result.error().message, zui::ToastKind::Error);
        } else {
            toast("Review saved", "", zui::ToastKind::Success);
            // Cleared only on success, so a failed attempt leaves the player's text there to send
            // again.
            reviewDraft.clear();
        }
        // Runs after a failure too, which brings the list in line with what the platform holds.
        model.refreshReviews(gameId);
    }));
}

} // namespace zg::features
