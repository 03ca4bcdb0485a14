// The home page: one game in front (the hero), then the sections the model has something
// for. The feed sections (friends, achievements, news) are in home_feed.cpp.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/browse_text.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/whole_words.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

#include <algorithm>

namespace zg::features {

namespace {

// Logical pixels: the window width below which the Home banner puts its art above its texts.
constexpr float kHeroStacksBelow = 760;

struct Hero {
    model::GameSummary game;
    bool played = false;
    model::LibraryItem const* item = nullptr;
};

} // namespace

void Shell::buildHome(zui::Ui& ui) {
    auto const& library = model.library.value;
    std::vector<services::InstallRecord> installs = model.installedGames();

    // The hero: the installed game played last, else the first library game, else the
    // first catalogue game, else the first installed game.
    std::optional<Hero> hero;
    model::LibraryItem const* best = nullptr;
    for (model::LibraryItem const& item : library) {
        if (item.last_played_at < 0 || !model.installedGame(item.game.id)) continue;
        if (!best || item.last_played_at > best->last_played_at) best = &item;
    }
    if (best) hero = Hero{best->game, best->last_played_at > 0, best};
    else if (!library.empty()) hero = Hero{library.front().game, false, &library.front()};
    else if (!model.catalog.value.empty()) hero = Hero{model.catalog.value.front(), false, nullptr};
    else if (!installs.empty()) hero = Hero{summaryFromInstall(installs.front()), false, nullptr};

    if (hero) {
        buildHomeHero(ui, hero->game, hero->played, hero->item);
    } else if ((!model.library.loading && !model.catalog.loading) || model.library.ready) {
        zui::emptyState(ui, "welcome", zui::iconByName("gamepad-2"), "Welcome to Zenvar Games",
                        "Find your first game in the store.", "Browse the store", [this] { navigate(Page::Store, {}); });
    } else {
        zui::skeleton(ui, "hero-skel", zui::Style{}.h(380), 20);
    }

    // Recently played, most recent first; the hero stays out only when it is the one.
    std::vector<model::LibraryItem const*> played;
    for (model::LibraryItem const& item : library)
        if (item.last_played_at > 0) played.push_back(&item);
    std::stable_sort(played.begin(), played.end(),
                     [](auto* a, auto* b) { return a->last_played_at > b->last_played_at; });
    std::vector<model::GameSummary> recent;
    for (std::size_t i = 0; i < played.size() && i < 10; ++i) {
        if (played.size() < 2 && hero && played[i]->game.id == hero->game.id) continue;
        recent.push_back(played[i]->game);
    }
    gameTileRow(ui, "recent", "Recently played", recent, 16.0f / 9.0f, [this] {
        libraryTab = 3;
        navigate(Page::Library, {});
    });

    std::vector<model::GameSummary> installed;
    for (services::InstallRecord const& record : installs) {
        model::LibraryItem const* item = model.libraryItem(record.game_id);
        installed.push_back(item ? item->game : summaryFromInstall(record));
    }
    gameTileRow(ui, "installed", "Installed", installed, 0.75f, [this] {
        libraryTab = 1;
        navigate(Page::Library, {});
    });

    buildHomeUpdates(ui);
    buildHomeFriends(ui);
    buildHomeAchievements(ui);

    std::vector<model::GameSummary> recommended;
    for (model::GameSummary const& g : model.catalog.value)
        if (!model.owns(g.id)) recommended.push_back(g);
    gameTileRow(ui, "rec", "Recommended for you", recommended, 0.75f, [this] { navigate(Page::Store, {}); });

    buildHomeNews(ui);
}

void Shell::buildHomeHero(zui::Ui& ui, model::GameSummary const& game, bool played, model::LibraryItem const* item) {
    zui::Theme const& th = zui::theme();
    // At least 400 high, and as high as its texts need at larger interface sizes: a fixed
    // height would lay the title over the description and the actions over the meta line.
    // In a narrow window (a small one at a large interface size) the art goes above the
    // texts, which then have the card's whole width: beside it they would get a column too
    // narrow for the title's words.
    bool const stacked = ui.logicalWidth() < kHeroStacksBelow;
    zui::Style heroStyle = stacked ? zui::Style{}.column().noShrink() : zui::Style{}.row().alignItems(zui::Align::Stretch);
    heroStyle.minHeight = stacked ? 0 : 400;
    zui::Node* card = ui.begin("hero", heroStyle);
    card->background = th.surface;
    card->radius = 20;
    auto const buildArt = [&](zui::Style const& style) {
        zui::Node* art = ui.image(
            "art", serverUrl(hooks.apiBase, game.hero_url.empty() ? game.cover_url : game.hero_url), style, 20);
        art->background = th.surfaceRaised;
        art->extras().label = game.name;
    };
    // A low strip of the art, so the title still shows in the first screen.
    if (stacked) buildArt(zui::Style{}.wPct(100).ratio(2.4f).maxSize(zui::kUnbounded, 200));

    zui::Style textStyle = zui::Style{}.column().spacing(16).justifyContent(zui::Justify::Center);
    if (stacked) textStyle.pad(28);
    else textStyle.wPct(44).pad(44);
    ui.begin("text", textStyle);
    zui::Node* kind = played ? zui::badge(ui, "kind", "CONTINUE PLAYING", th.accent, th.onAccent)
                             : zui::badge(ui, "kind", model.owns(game.id) ? "IN YOUR LIBRARY" : "FEATURED", th.surfaceRaised,
                                          th.textMuted);
    kind->style.alignSelf = zui::Align::Start;
    // The art beside it already shows the game: the title stands alone.
    ui.begin("namerow", zui::Style{}.row().noShrink());
    // The card grows with its texts, so the whole name always shows, and in a narrow
    // column it is set smaller rather than broken inside a word.
    zui::Node* title = ui.text("title", game.name, 40, 3, th.text, 0);
    title->style.wGrow();
    zui::keepWholeWords(title, 24);
    ui.end();
    if (!game.short_description.empty()) ui.text("desc", game.short_description, 15, 0, th.textMuted, 0)->style.shrink = false;
    if (item && item->playtime_seconds > 0) {
        ui.begin("meta", zui::Style{}.row().spacing(16).alignItems(zui::Align::Center).wrapping());
        ui.icon("ci", zui::iconByName("clock"), 14, th.textFaint);
        ui.text("pt", formatPlaytime(item->playtime_seconds), 13, 1, th.textMuted, 1);
        if (item->last_played_at > 0)
            ui.text("lp", "Last played " + formatTimeAgo(item->last_played_at, unixNow()), 13, 0, th.textFaint, 2);
        ui.end();
    }
    ui.box("sp", zui::Style{}.h(6));
    gamePrimaryActions(ui, game, nullptr, true);
    ui.end();

    if (!stacked) buildArt(zui::Style{}.wGrow());
    ui.end();
}

void Shell::buildHomeUpdates(zui::Ui& ui) {
    std::set<std::string> const& ids = model.updates;
    if (ids.empty()) return;
    ui.begin("updates", zui::Style{}.column().spacing(12));
    if (ids.size() >= 2) {
        zui::sectionHeader(ui, "h", "Updates available", "Update all", [this] {
            // A copy: each queued install may change the set.
            std::set<std::string> all = model.updates;
            for (std::string const& id : all) queueInstall(id);
        });
    } else {
        zui::sectionHeader(ui, "h", "Updates available");
    }
    int i = 0;
    for (std::string const& id : ids) {
        ui.begin("u" + std::to_string(i++), zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
        zui::ListRowOptions row;
        row.icon = zui::iconByName("refresh-cw");
        row.title = model.gameTitle(id);
        row.subtitle = "A new version is ready to install";
        zui::listRow(ui, "row", row, [this, id] { navigate(Page::Game, id); })->style.wGrow();
        zui::ButtonOptions go;
        go.variant = zui::ButtonVariant::Primary;
        go.size = zui::ButtonSize::Small;
        zui::button(ui, "go", "Update", [this, id] { queueInstall(id); }, go);
        ui.end();
    }
    ui.end();
}

} // namespace zg::features
