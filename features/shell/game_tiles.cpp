// The shapes every browse page shows games in: the tile, the scrolling tile row, the
// square icon, the logo lookup and the platform badges. Nothing is kept between frames.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "services/game_runner.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/tile.h"

#include <array>
#include <cmath>
#include <string>

namespace zg::features {

namespace {

// The actions row uses the same three end states. Change both together, or a tile and the game's
// own page would disagree on whether a download is going on.
bool isActive(services::JobState state) {
    return state != services::JobState::Installed && state != services::JobState::Failed &&
           state != services::JobState::Cancelled;
}

// The key does three jobs: it is the start of the platform ids, part of the logo's file name, and
// the id of the node drawn for it. The label is the text people see.
struct PlatformRow {
    char const* key;
    char const* label;
};

// The badges appear in this order, whatever order the game lists its platforms in. A new row also
// needs its logo in both sizes, -64.png and -128.png, under res:platforms/.
constexpr std::array<PlatformRow, 3> kPlatforms{{{"windows", "Windows"}, {"macos", "macOS"}, {"linux", "Linux"}}};

} // namespace

// An aspect of 1 or more is a wide or square tile and prefers the hero image; a smaller one is
// upright and prefers the cover. Each falls back to the other when its first choice is missing.
void Shell::gameTile(zui::Ui& ui, std::string_view id, model::GameSummary const& game, float aspect) {
    std::string const& first = aspect >= 1 ? game.hero_url : game.cover_url;
    std::string const& second = aspect >= 1 ? game.cover_url : game.hero_url;
    std::string const art = first.empty() ? second : first;

    std::string caption;
    // Stays at -1 unless a job is active and its total size is known, which tells "no figure yet"
    // apart from a real 0.
    float progress = -1;
    bool const installed = model.installedGame(game.id).has_value();
    std::optional<services::JobSnapshot> const job = model.downloadJob(game.id);
    services::GameRunner const* runner = model.services.gameRunner;
    // The first match sets the caption, in the same priority as the actions row: running, active
    // job, installed, owned, price. The developer's name is left for games with none of these.
    if (runner && runner->isRunning(game.id)) {
        caption = "Playing now";
    } else if (job && isActive(job->state)) {
        caption = services::stateName(job->state);
        if (job->bytesTotal > 0)
            progress = static_cast<float>(static_cast<double>(job->bytesDone) / static_cast<double>(job->bytesTotal));
    } else if (installed) {
        caption = "Installed";
    } else if (model.owns(game.id)) {
        caption = "In your library";
    } else if (game.price) {
        caption = formatPrice(game.price->amount, game.price->currency);
    } else {
        caption = game.developer;
    }

    zui::TileOptions options;
    options.image = serverUrl(hooks.apiBase, art);
    options.title = game.name;
    options.subtitle = std::move(caption);
    if (model.updates.contains(game.id)) options.badge = "UPDATE";
    options.aspect = aspect;
    options.progress = progress;
    options.placeholderIcon = zui::iconByName("gamepad-2");
    options.placeholderImage = serverUrl(hooks.apiBase, game.logo_url);
    std::string const gameId = game.id;
    // The first callback opens the game's page, the second starts the game. The second does
    // nothing unless the game was installed when the tile was built.
    zui::tile(
        ui, id, options, [this, gameId] { navigate(Page::Game, gameId); },
        [this, gameId, installed] {
            if (installed) play(gameId);
        });
}

void Shell::gameTileRow(zui::Ui& ui, std::string_view id, std::string_view title,
                        std::vector<model::GameSummary> const& games, float aspect, std::function<void()> seeAll) {
    // An empty list draws nothing at all, header included, so callers can pass a list that hasn't
    // loaded.
    if (games.empty()) return;
    ui.begin(id, zui::Style{}.column().spacing(16));
    // An empty function means there is no "See all" link. It has to be tested before the move,
    // which leaves it in an unspecified state.
    if (seeAll) {
        zui::sectionHeader(ui, "h", title, "See all", std::move(seeAll));
    } else {
        zui::sectionHeader(ui, "h", title);
    }
    zui::Node* row = ui.begin("row", zui::Style{}.row().spacing(20).alignItems(zui::Align::Stretch).scrollX());
    row->focusScope = true;
    // Uses the same aspect test as gameTile, so the cell's width matches the art chosen: 340 for
    // wide tiles, 196 for upright ones. The cells don't shrink, which is what makes a long row
    // scroll.
    float const cell = aspect >= 1 ? 340.0f : 196.0f;
    for (std::size_t i = 0; i < games.size(); ++i) {
        // The numbered cell tells the tiles apart, as every tile inside uses the same id.
        ui.begin("c" + std::to_string(i), zui::Style{}.column().w(cell).noShrink());
        gameTile(ui, "tile", games[i], aspect);
        ui.end();
    }
    ui.end();
    ui.end();
}

// Both branches make one node of the same size and corner radius, so a missing logo doesn't shift
// the layout. Radius and glyph scale with the size: at 56 the radius is 12.32 and the glyph is
// 25.76, rounded to 26.
void Shell::gameIcon(zui::Ui& ui, std::string_view id, std::string const& url, float size, std::string_view label) {
    zui::Theme const& th = zui::theme();
    std::string const source = serverUrl(hooks.apiBase, url);
    zui::Node* node = nullptr;
    if (!source.empty()) {
        node = ui.image(id, source, zui::Style{}.px(size, size).noShrink(), 0.22f * size, true);
    } else {
        node = ui.begin(id, zui::Style{}.px(size, size).noShrink().alignItems(zui::Align::Center).justifyContent(
                                zui::Justify::Center));
        node->background = th.surfaceRaised;
        node->radius = 0.22f * size;
        ui.icon("i", zui::iconByName("gamepad-2"), std::round(0.46f * size), th.textMuted);
        ui.end();
    }
    // Role and label are set after the branches, so the placeholder is announced by the same name
    // as a real logo.
    node->role = zui::Role::Image;
    node->extras().label = std::string(label);
}

// Tries the library, then loaded game details, then the catalog, and returns the first logo that
// isn't empty. The catalog is walked from the start, so it comes last. The result is empty when no
// source has one, and gameIcon then draws its placeholder.
std::string Shell::gameLogoUrl(std::string const& gameId) const {
    if (model::LibraryItem const* item = model.libraryItem(gameId); item && !item->game.logo_url.empty())
        return item->game.logo_url;
    if (auto it = model.gameDetails.find(gameId); it != model.gameDetails.end() && it->second.ready &&
                                                  !it->second.value.logo_url.empty())
        return it->second.value.logo_url;
    for (model::GameSummary const& game : model.catalog.value)
        if (game.id == gameId && !game.logo_url.empty()) return game.logo_url;
    return {};
}

// Folds ids such as "windows-x64" and "windows-arm64" into one entry per system with a flag for
// each architecture. Repeated ids merely set the same flag again. The detailed form is a column
// with names and badges, the other a row of logos with tooltips.
void Shell::platformBadges(zui::Ui& ui, std::string_view id, std::vector<std::string> const& platforms, float size,
                           bool detailed) {
    zui::Theme const& th = zui::theme();
    std::array<bool, kPlatforms.size()> x64{}, arm64{};
    bool seen = false;
    for (std::string const& platform : platforms) {
        for (std::size_t row = 0; row < kPlatforms.size(); ++row) {
            // The hyphen is part of the prefix, so a key matches only as a whole word. From
            // "windows-arm64" the part after it is "arm64".
            std::string const prefix = std::string(kPlatforms[row].key) + "-";
            if (!platform.starts_with(prefix)) continue;
            seen = true;
            std::string_view const arch = std::string_view(platform).substr(prefix.size());
            if (arch == "x64") x64[row] = true;
            if (arch == "arm64") arm64[row] = true;
        }
    }
    // With no known platform this returns before opening a container, so no empty node takes up
    // spacing in the parent.
    if (!seen) return;
    auto archText = [&](std::size_t row) -> std::string {
        if (x64[row] && arm64[row]) return detailed ? "x64, ARM64" : "x64 \u00b7 ARM64";
        // Relies on at least one flag being set, as anything that isn't x64 is reported as ARM64.
        // The loops below skip systems with neither before they call it.
        return x64[row] ? "x64" : "ARM64";
    };
    auto logo = [&](std::size_t row) {
        std::string const key = kPlatforms[row].key;
        // The choice depends on the size in real pixels, not layout units. A size of 18 at scale 2
        // is 36 and uses the 64 pixel file; at scale 2.5 it is 45 and uses the 128 one.
        return "res:platforms/platform-" + key + (size * ui.scale > 40 ? "-128.png" : "-64.png");
    };
    if (!detailed) {
        ui.begin(id, zui::Style{}.row().spacing(12).alignItems(zui::Align::Center));
        for (std::size_t row = 0; row < kPlatforms.size(); ++row) {
            if (!x64[row] && !arm64[row]) continue;
            zui::Node* image = ui.image(kPlatforms[row].key, logo(row), zui::Style{}.px(size, size).noShrink(), 0, true);
            image->tint = th.textMuted;
            image->focusable = true;
            // The compact row shows no text, so the system's name and its architectures are given
            // in the tooltip and the label.
            image->extras().tooltip = std::string(kPlatforms[row].label) + " (" + archText(row) + ")";
            image->role = zui::Role::Image;
            image->extras().label = std::string(kPlatforms[row].label) + ": " + archText(row);
        }
        ui.end();
        return;
    }
    ui.begin(id, zui::Style{}.column().spacing(10));
    for (std::size_t row = 0; row < kPlatforms.size(); ++row) {
        if (!x64[row] && !arm64[row]) continue;
        zui::Node* line = ui.begin(kPlatforms[row].key, zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        zui::Node* image = ui.image("i", logo(row), zui::Style{}.px(size, size).noShrink(), 0, true);
        image->tint = th.text;
        zui::Node* name = ui.text("n", kPlatforms[row].label, 13, 1, th.text, 1);
        name->style.widthKind = zui::SizeKind::Grow;
        name->style.width = 1;
        if (x64[row]) zui::badge(ui, "x64", "x64", th.surfaceRaised, th.textMuted);
        if (arm64[row]) zui::badge(ui, "arm", "ARM64", th.surfaceRaised, th.textMuted);
        // The line carries one label for logo, name and badges, so it can be read as a single
        // phrase such as "Linux: x64".
        line->role = zui::Role::Text;
        line->extras().label = std::string(kPlatforms[row].label) + ": " + archText(row);
        ui.end();
    }
    ui.end();
}

} // namespace zg::features
