// One series: its artwork, its games in release order with their status and actions, and
// related games.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/browse_widgets.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"

#include <algorithm>

namespace zg::features {

namespace {

// Null means no badge, which is the case for a main entry. Any relation not named here, an empty
// one included, reads as an add-on.
char const* relationBadge(std::string const& relation) {
    if (relation == "main") return nullptr;
    if (relation == "spinoff") return "SPIN-OFF";
    if (relation == "remaster") return "REMASTER";
    return "ADD-ON";
}

} // namespace

// Builds the page from the model's entry for this series and returns early until that entry is
// ready. navigate requests the data; this method asks again only from the error state's retry.
void Shell::buildSeries(zui::Ui& ui, std::string const& seriesId) {
    zui::Theme const& th = zui::theme();
    auto const& entry = model.seriesDetails[seriesId];
    if (!entry.ready) {
        buildHeader(ui, "", "");
        // seriesId is captured by value, since the retry runs after this call has returned and the
        // caller's string may be gone.
        if (entry.error && !entry.loading) errorState(ui, "err", *entry.error, [this, seriesId] { model.refreshSeries(seriesId); });
        else zui::skeleton(ui, "skel", zui::Style{}.h(300), 20);
        return;
    }
    // A copy, so the rest of the page reads one consistent series even if the model's entry
    // changes.
    model::Series const series = entry.value;

    zui::ButtonOptions back;
    back.variant = zui::ButtonVariant::Ghost;
    back.size = zui::ButtonSize::Small;
    back.icon = zui::iconByName("arrow-left");
    // this-> is required: the local ButtonOptions named back hides the method of that name. The
    // method's result is dropped because the button has no use for knowing whether anything was
    // undone.
    zui::button(ui, "back", "Back", [this] { (void)this->back(); }, back)->style.alignSelf = zui::Align::Start;

    zui::Style heroStyle = zui::Style{}.column().h(300).pad(40).justifyContent(zui::Justify::End);
    std::string heroUrl = serverUrl(hooks.apiBase, series.hero_url);
    zui::Node* hero = ui.begin("hero", heroStyle);
    // serverUrl gives an empty string for a missing address and for one that may not be opened.
    // The hero then stays a plain panel with the surface background and keeps its height.
    if (!heroUrl.empty()) {
        hero->kind = zui::NodeKind::Image;
        hero->extras().imageSource = heroUrl;
        hero->contain = false;
        hero->role = zui::Role::Image;
        hero->extras().label = series.name;
    }
    hero->background = th.surface;
    hero->radius = 20;
    if (std::string logo = serverUrl(hooks.apiBase, series.logo_url); !logo.empty()) {
        zui::Node* image = ui.image("logo", logo, zui::Style{}.px(320, 110).self(zui::Align::Start), 0, true);
        image->extras().label = series.name;
    }
    ui.end();

    ui.begin("intro", zui::Style{}.column().spacing(10));
    ui.text("name", series.name, 36, 3, th.text, 1);
    if (!series.description.empty()) ui.text("desc", series.description, 15, 0, th.textMuted, 0);
    ui.end();

    zui::sectionHeader(ui, "h", "Games in release order");
    // Sorted on a copy because series is const. The sort is stable, so entries with equal order
    // keep the sequence they came in: orders 2, 1, 1 become the first 1, the second 1, then 2.
    std::vector<model::SeriesEntry> entries = series.entries;
    std::stable_sort(entries.begin(), entries.end(), [](auto const& a, auto const& b) { return a.order < b.order; });
    ui.begin("entries", zui::Style{}.column().spacing(12));
    // Row ids come from the sorted position, e0, e1 and so on, so they are unique even if one game
    // appears twice or two entries share an order.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        model::SeriesEntry const& e = entries[i];
        model::GameSummary const& g = e.game;
        // The actions move under the entry's text when the row is too narrow for both.
        zui::Node* row =
            ui.begin("e" + std::to_string(i), zui::Style{}.row().wrapping().pad(16).spacing(20).alignItems(zui::Align::Center));
        row->background = th.surface;
        row->radius = 14;
        ui.text("ord", std::to_string(e.order), 22, 3, th.textFaint, 1)->style.w(36).noShrink();
        zui::Node* cover = ui.image("cover", serverUrl(hooks.apiBase, g.cover_url), zui::Style{}.px(90, 120).noShrink(), 10);
        cover->background = th.surfaceRaised;
        cover->focusable = cover->clickable = true;
        cover->cursor = 1;
        cover->extras().label = g.name;
        // The id is copied into the callback, because entries is a local vector that no longer
        // exists when the click arrives.
        cover->extras().onClick = [this, id = g.id] { navigate(Page::Game, id); };
        ui.begin("t", zui::Style{}.column().wGrow().minSize(220, 0).spacing(6));
        ui.begin("n", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.text("name", g.name, 17, 2, th.text, 2);
        if (char const* badge = relationBadge(e.relation)) zui::badge(ui, "rel", badge, th.surfaceRaised, th.textMuted);
        ui.end();
        // Keeps the date part of a timestamp: "2024-05-17T00:00:00Z" becomes "2024-05-17". A
        // shorter or empty string is taken as it is.
        std::string meta = g.release_date.substr(0, 10);
        if (!g.developer.empty()) meta += " · " + g.developer;
        ui.text("meta", meta, 13, 0, th.textMuted, 1);
        std::string status;
        // The first match wins: an installed game says so even when it is also owned, and a price
        // appears only for a game that is neither. With no price either, the status line is blank.
        if (model.installedGame(g.id)) status = "Installed";
        else if (model.owns(g.id)) status = "In your library";
        else if (g.price) status = formatPrice(g.price->amount, g.price->currency);
        ui.text("status", status, 12, 1, th.textFaint, 1);
        ui.end();
        gamePrimaryActions(ui, g, nullptr, false);
        ui.end();
    }
    ui.end();
    gameTileRow(ui, "related", "Related", series.related, 0.75f, {});
}

} // namespace zg::features
