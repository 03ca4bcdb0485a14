// The store page: catalogue search, category chips, sort order, the featured game and the
// grid of the current catalogue page; the wishlist and purchases tabs are in store_tabs.cpp.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/browse_widgets.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tabs.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/widget_common.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace zg::features {

namespace {

// Draws the store's browse view from what the model holds and turns each choice into a changed
// catalogue query and a refresh. Search, chips and sort order write to model.catalogQuery and call
// model.refreshCatalog(); a build then reads model.catalog and draws the banner and grid, an empty
// state, an error or placeholders. The typed text lives in storeSearch and reaches the query only
// after a pause or on Enter. For its other two values, storeTab hands the rest of the page to the
// wishlist or purchases builder.
constexpr std::array<const char*, 4> kSortKeys = {"popular", "new", "name", "price"};

// Index 0 is taken as "no such icon", so a category whose icon name isn't found shows the tag icon
// instead.
int categoryIcon(model::Category const& category) {
    int icon = zui::iconByName(category.icon);
    return icon != 0 ? icon : zui::iconByName("tag");
}

} // namespace

// Returns a copy of the loaded category, or makes one up from the slug when the list lacks it, so
// that a filter on an unlisted category still has a name and an icon to show.
model::Category Shell::categoryFor(std::string const& slug) const {
    for (model::Category const& c : model.categories.value)
        if (c.slug == slug) return c;
    model::Category made;
    made.slug = slug;
    made.name = slug;
    // Only the name is made readable; the slug stays as given. "turn-based_games" becomes "turn
    // based games" here and "Turn based games" below.
    for (char& ch : made.name)
        if (ch == '-' || ch == '_') ch = ' ';
    // The inner cast matters for bytes above 127: std::toupper has undefined behaviour for a
    // negative char value. The empty check comes first because an empty slug has no first letter.
    if (!made.name.empty()) made.name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(made.name[0])));
    made.group = "genre";
    return made;
}

// The search text and sort order of the query stay as they were. Tab 0 has to be set as well,
// because buildStore returns before the grid on the other tabs.
void Shell::showStoreCategory(std::string const& slug) {
    model.catalogQuery.category = slug;
    storeTab = 0;
    model.refreshCatalog();
    navigate(Page::Store, {});
}

void Shell::buildStore(zui::Ui& ui) {
    zui::Theme const& th = zui::theme();

    // The search and the sort move to lines of their own when the page is too narrow.
    ui.begin("head", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::End));
    ui.begin("t", zui::Style{}.column().wGrow().minSize(280, 0).spacing(6));
    ui.text("title", "Store", th.fontSizeXLarge + 4, 3, th.text, 1);
    ui.text("sub", "Games made by and for the Zenvar platform.", 14, 0, th.textMuted, 1);
    ui.end();
    zui::TextFieldOptions search;
    search.placeholder = "Search the store";
    search.icon = zui::iconByName("search");
    search.width = 320;
    // Typing waits for a pause before fetching; Enter fetches at once.
    search.onChange = [this] {
        // Each change restarts the wait: two letters typed 0.1 s apart give one fetch, 0.3 s after
        // the second.
        if (storeSearchTimer != 0) app.ui->cancelTimer(storeSearchTimer);
        storeSearchTimer = app.ui->after(0.3, [this] {
            // Cleared first, since this timer has now fired; the next change would otherwise try
            // to cancel an id that is no longer pending.
            storeSearchTimer = 0;
            // True when Enter has already sent this text while the timer was waiting, or when the
            // text was changed back within the pause. Either way a second fetch would bring
            // nothing new.
            if (model.catalogQuery.q == storeSearch) return;
            model.catalogQuery.q = storeSearch;
            model.refreshCatalog();
        });
    };
    search.onSubmit = [this] {
        model.catalogQuery.q = storeSearch;
        model.refreshCatalog();
        app.ui->stopEditing();
    };
    zui::textField(ui, "search", &storeSearch, search);
    ui.end();

    // The order of the labels gives storeTab its meaning: 0 is Browse, 1 Wishlist and 2 Purchases,
    // as the tests below expect.
    zui::tabs(ui, "tabs", {"Browse", "Wishlist", "Purchases"}, &storeTab, {});

    if (storeTab == 1) {
        buildStoreWishlist(ui);
        return;
    }
    if (storeTab == 2) {
        buildStorePurchases(ui);
        return;
    }

    services::CatalogQuery const& query = model.catalogQuery;
    auto const& catalog = model.catalog;
    // The set of categories worth a chip is taken only from an unfiltered page. A filtered page
    // could lack most genres, and their chips would vanish as soon as one was picked; while a
    // filter is on, the last set is kept.
    if (catalog.ready && query.q.empty() && query.category.empty()) {
        storeCategories.clear();
        for (model::GameSummary const& g : catalog.value) storeCategories.insert(g.categories.begin(), g.categories.end());
    }

    ui.begin("filters", zui::Style{}.row().wrapping().spacing(16).alignItems(zui::Align::Center));
    ui.begin("chips", zui::Style{}.row().wGrow().minSize(420, 0).wrapping().spacing(8));
    // Makes the callback for one chip. The slug is moved into the callback because that runs after
    // this build has ended; an empty slug takes the filter away.
    auto pick = [this](std::string slug) {
        return [this, slug = std::move(slug)] {
            model.catalogQuery.category = slug;
            model.refreshCatalog();
            dialog = Dialog::None;
            redraw();
        };
    };
    zui::chip(ui, "all", zui::iconByName("layout-grid"), "All games", query.category.empty(), pick({}));
    bool genreSelected = false;
    int chipIndex = 0;
    for (model::Category const& c : model.categories.value) {
        // A chip needs both the genre group and at least one game in the last unfiltered page, so
        // picking it doesn't lead to an empty grid by itself.
        if (c.group != "genre" || !storeCategories.contains(c.slug)) continue;
        bool selected = query.category == c.slug;
        genreSelected = genreSelected || selected;
        zui::chip(ui, "c" + std::to_string(chipIndex++), categoryIcon(c), c.name, selected, pick(c.slug));
    }
    // The current category may have no chip above, for instance when it was picked from another
    // group. It then gets a chip of its own, which removes the filter when pressed.
    if (!query.category.empty() && !genreSelected) {
        model::Category current = categoryFor(query.category);
        zui::chip(ui, "cur", categoryIcon(current), current.name, true, pick({}))->extras().tooltip = "Show all games";
    }
    if (!model.categories.value.empty())
        zui::chip(ui, "more", zui::iconByName("sliders-horizontal"), "All categories", false, [this] {
            categoryFilter.clear();
            dialog = Dialog::Categories;
            redraw();
        });
    ui.end();
    ui.begin("sort", zui::Style{}.column().w(190).noShrink());
    zui::dropdown(ui, "dd", "Sort by", {"Popular", "New releases", "Name", "Price"}, &storeSort, [this](int i) {
        // The dropdown labels and kSortKeys share their order, so index 1, "New releases", sends
        // "new". The clamp keeps an index outside 0 to 3 from reading past the array.
        model.catalogQuery.sort = kSortKeys[static_cast<std::size_t>(std::clamp(i, 0, 3))];
        model.refreshCatalog();
    });
    ui.end();
    ui.end();

    // A ready catalogue comes first, so its games stay on screen even if an error is also set. The
    // error shows only once loading has stopped; what remains is drawn as placeholders.
    if (catalog.ready && !catalog.value.empty()) {
        if (query.q.empty() && query.category.empty()) buildStoreFeatured(ui, catalog.value.front());
        std::size_t n = catalog.value.size();
        ui.text("count", std::to_string(n) + (n == 1 ? " game" : " games"), 13, 1, th.textFaint, 1);
        // The grid builds its visible cells during layout, after this function returned:
        // the builder owns its copy of the page.
        auto games = std::make_shared<std::vector<model::GameSummary> const>(catalog.value);
        zui::GridSpec spec;
        spec.columns = 0;
        spec.minColumnWidth = 200;
        spec.itemAspect = 0.75f;
        spec.extraHeight = 54;
        spec.gap = 24;
        // The captured shared pointer keeps the copied page alive if a refresh replaces the
        // model's catalogue before the cells are built.
        ui.virtualGrid("grid", zui::Style{}.column(), spec, static_cast<int>(games->size()),
                       [this, &ui = ui, games](int i) { gameTile(ui, "tile", (*games)[static_cast<std::size_t>(i)], 0.75f); });
    } else if (catalog.ready) {
        std::string body = query.q.empty() ? "The catalog is empty." : "No games match \"" + query.q + "\".";
        zui::emptyState(ui, "none", zui::iconByName("search"), "Nothing found", body);
    } else if (catalog.error && !catalog.loading) {
        errorState(ui, "err", *catalog.error, [this] { model.refreshCatalog(); });
    } else {
        ui.begin("skel", zui::Style{}.row().spacing(24));
        for (int i = 0; i < 5; ++i) zui::skeleton(ui, "s" + std::to_string(i), zui::Style{}.px(200, 310).noShrink(), 14);
        ui.end();
    }
}

// The game is a reference into the catalogue, which a later refresh may replace, so the callbacks
// below copy its id instead of holding the reference.
void Shell::buildStoreFeatured(zui::Ui& ui, model::GameSummary const& game) {
    zui::Theme const& th = zui::theme();
    // The text moves under the art when the card is too narrow for both side by side.
    zui::Node* card = ui.begin("featured", zui::Style{}.row().wrapping().alignItems(zui::Align::Stretch));
    card->background = th.surface;
    card->radius = 20;
    std::string art = serverUrl(hooks.apiBase, game.hero_url.empty() ? game.cover_url : game.hero_url);
    zui::Style artStyle = zui::Style{}.wGrow(58).minSize(320, 0).h(300).alignItems(zui::Align::Center).justifyContent(zui::Justify::Center);
    zui::Node* artNode = nullptr;
    // Both branches use the id "art" and set artNode, so the activation, label and role below
    // apply to the picture and the placeholder alike. Only the placeholder opens a container that
    // needs its own end().
    if (!art.empty()) {
        artNode = ui.image("art", art, artStyle, 20);
        artNode->background = th.surfaceRaised;
    } else {
        artNode = ui.begin("art", artStyle);
        artNode->background = th.surfaceRaised;
        artNode->radius = 20;
        gameIcon(ui, "ph", game.logo_url, 112, game.name);
        ui.end();
    }
    // The picture opens the game as its button does: it is the part of the banner under
    // the chips, where Up and Down come through on their way between them and the grid.
    zui::widgets::makeActivatable(artNode, [this, id = game.id] { navigate(Page::Game, id); });
    artNode->extras().label = "Featured: " + game.name;
    artNode->role = zui::Role::Button;
    ui.begin("text", zui::Style{}.column().wGrow(42).minSize(280, 0).pad(36).spacing(12).justifyContent(zui::Justify::Center));
    zui::badge(ui, "b", "FEATURED", th.accent, th.onAccent)->style.alignSelf = zui::Align::Start;
    ui.text("name", game.name, 30, 3, th.text, 2);
    ui.text("desc", game.short_description, 14, 0, th.textMuted, 3);
    platformBadges(ui, "platforms", game.platforms, 16, false);
    ui.begin("act", zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
    zui::ButtonOptions view;
    view.variant = zui::ButtonVariant::Primary;
    view.size = zui::ButtonSize::Medium;
    zui::button(ui, "view", "View game", [this, id = game.id] { navigate(Page::Game, id); }, view);
    // Owning the game replaces the amount with "In your library". A game without a price gets no
    // text beside the button.
    if (game.price) {
        std::string price = model.owns(game.id) ? "In your library" : formatPrice(game.price->amount, game.price->currency);
        ui.text("price", price, 14, 2, th.textMuted, 1);
    }
    ui.end();
    ui.end();
    ui.end();
}

} // namespace zg::features
