// The store's Wishlist and Purchases tabs, both drawn from what the model already holds.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/browse_text.h"
#include "features/shell/order_status.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/ui.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

#include <algorithm>

namespace zg::features {

// Lists the signed-in player's wished games and past orders as rows, and draws nothing when nobody
// is signed in. Neither builder fetches: wished products and missing order titles are matched
// against the catalogue page in the model through the product id in a game's price. Pressing a row
// opens the game's page when the game is known.
void Shell::buildStoreWishlist(zui::Ui& ui) {
    if (!model.isSignedIn()) return;
    // Only games of the loaded catalogue page are known well enough to list.
    std::vector<model::GameSummary> wished;
    auto const& ids = model.wishlist.value;
    // The wishlist holds product ids, not game ids, so a game without a price has nothing to match
    // and is left out. This is also why the rows below can read g.price without a check.
    for (model::GameSummary const& g : model.catalog.value)
        if (g.price && std::find(ids.begin(), ids.end(), g.price->product_id) != ids.end()) wished.push_back(g);
    if (wished.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("star"), "Your wishlist is empty",
                        "Star games in the store to keep track of them.");
        return;
    }
    ui.begin("list", zui::Style{}.column().spacing(8));
    for (std::size_t i = 0; i < wished.size(); ++i) {
        model::GameSummary const& g = wished[i];
        ui.begin("w" + std::to_string(i), zui::Style{}.row().spacing(16).alignItems(zui::Align::Center));
        zui::ListRowOptions row;
        row.image = serverUrl(hooks.apiBase, g.logo_url.empty() ? g.cover_url : g.logo_url);
        row.squareArt = true;
        row.title = g.name;
        row.subtitle = g.developer;
        row.trailing = formatPrice(g.price->amount, g.price->currency);
        row.chevron = true;
        // The id is copied because wished is local and is gone by the time a row is pressed.
        zui::listRow(ui, "row", row, [this, id = g.id] { navigate(Page::Game, id); })->style.widthKind = zui::SizeKind::Grow;
        ui.end();
    }
    ui.end();
}

void Shell::buildStorePurchases(zui::Ui& ui) {
    if (!model.isSignedIn()) return;
    auto const& orders = model.orders;
    // Orders already held stay listed during a reload; "Loading purchases" shows only while there
    // are none.
    if (orders.value.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("credit-card"), orders.loading ? "Loading purchases" : "No purchases yet",
                        "Your purchase history appears here.");
        return;
    }
    ui.begin("orders", zui::Style{}.column().spacing(6));
    for (std::size_t i = 0; i < orders.value.size(); ++i) {
        model::Order const& o = orders.value[i];
        std::string title = o.item_name;
        // The title comes from the first source that has one: the order's own item name, the
        // catalogue game sold under the same product id, the model's title for the game id, and
        // last the plain word "Purchase".
        if (title.empty()) {
            auto it = std::find_if(model.catalog.value.begin(), model.catalog.value.end(), [&](model::GameSummary const& g) {
                return g.price && g.price->product_id == o.product_id;
            });
            if (it != model.catalog.value.end()) title = it->name;
        }
        if (title.empty() && !o.game_id.empty()) title = model.gameTitle(o.game_id);
        if (title.empty()) title = "Purchase";
        zui::ListRowOptions row;
        row.icon = zui::iconByName("credit-card");
        row.title = title;
        row.subtitle = formatLongDate(formatIsoTime(o.created_at)) + " · " + std::string(orderStatusLabel(o.status));
        if (o.provider == "sandbox") row.subtitle += " · Test purchase";
        row.trailing = formatPrice(o.total.amount, o.total.currency);
        zui::Callback open;
        // An order without a game id leaves the callback empty, as there is no page to open.
        if (!o.game_id.empty()) open = [this, id = o.game_id] { navigate(Page::Game, id); };
        zui::listRow(ui, "o" + std::to_string(i), row, std::move(open));
    }
    ui.end();
}

} // namespace zg::features
