// The game page: loading and error states, hero, title block, tabs, and the side column
// with details and the install actions. The tabs' contents are in game_page_*.cpp and
// leaderboard_section.cpp; the media section is the gallery's.
#include "core/format.h"
#include "features/model/app_model.h"
#include "features/shell/browse_text.h"
#include "features/shell/browse_widgets.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "platform/system.h"
#include "services/host_platform.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/tabs.h"

namespace zg::features {

// Builds the whole page from the model on each call. Until the game's entry is ready it draws a
// placeholder or an error and returns; after that it lays out hero, main column and side column.
// Each ui.begin must meet its ui.end on every path, or the nodes that follow land in the wrong
// parent.
void Shell::buildGame(zui::Ui& ui, std::string const& gameId) {
    zui::Theme const& th = zui::theme();
    // Indexing creates an entry for a game not seen before. Such an entry is not ready, so the
    // first build shows the skeleton.
    auto& entry = model.gameDetails[gameId];
    if (!entry.ready) {
        buildHeader(ui, "", "");
        // An error is shown only when no load is under way, so pressing retry swaps the message
        // for the skeleton once loading starts.
        if (entry.error && !entry.loading) errorState(ui, "err", *entry.error, [this, gameId] { model.refreshGame(gameId); });
        else zui::skeleton(ui, "skel", zui::Style{}.h(360), 20);
        return;
    }
    // A copy, so the refresh calls and widgets below can change the model without altering the
    // data being drawn.
    model::GameDetail const detail = entry.value;
    // From here on the page uses the id in the loaded data, because gameId may be a slug while the
    // lists, installs and library are looked up by id. It refers to the local copy, and the
    // callbacks that list it in their capture take a string of their own.
    std::string const& id = detail.id;

    // The per-game lists load once the page knows the game's id. Navigation asks for them
    // only for ids shaped like the platform's own, so the page asks for any other id or
    // slug itself, once: the achievements entry it creates marks the game as asked for.
    if (!id.empty() && !model.achievements.contains(id)) {
        // The achievements come first among the requests, as their entry is what the test above
        // looks for. Cloud saves are asked for only with a session.
        model.refreshAchievements(id);
        model.refreshLeaderboards(id);
        if (model.isSignedIn()) model.refreshCloudSaves(id);
        model.refreshReviews(id);
    }

    std::optional<services::InstallRecord> const install = model.installedGame(id);
    model::LibraryItem const* item = model.libraryItem(id);
    std::vector<model::Category> features, genres;
    for (std::string const& slug : detail.categories) {
        // Only the group "feature" is set apart, for the marks row. Any other group ends up among
        // the genre chips.
        model::Category c = categoryFor(slug);
        (c.group == "feature" ? features : genres).push_back(std::move(c));
    }
    std::vector<model::GameDetail::Mode> const modes = gameModes(detail);

    if (history.size() > 1) {
        zui::ButtonOptions back;
        back.variant = zui::ButtonVariant::Ghost;
        back.size = zui::ButtonSize::Small;
        back.icon = zui::iconByName("arrow-left");
        // The local options object is also called back and hides the method of that name, hence
        // the explicit this->.
        zui::button(ui, "back", "Back", [this] { (void)this->back(); }, back)->style.alignSelf = zui::Align::Start;
    }
    // The cover stands in when the game has no hero image, and the name serves as the image's
    // label.
    zui::Node* hero = ui.image("hero", serverUrl(hooks.apiBase, detail.hero_url.empty() ? detail.cover_url : detail.hero_url),
                               zui::Style{}.h(360), 20);
    hero->background = th.surface;
    hero->extras().label = detail.name;

    // The side column moves under the main one when the page is too narrow for both.
    ui.begin("body", zui::Style{}.row().wrapping().spacing(40).alignItems(zui::Align::Start));
    // Main needs at least 440, the side column is fixed at 340 and the gap is 40, so both fit next
    // to each other from a width of 820. Changing one of these moves the point where the page
    // wraps.
    ui.begin("main", zui::Style{}.column().wGrow().minSize(440, 0).spacing(24));

    ui.begin("titles", zui::Style{}.column().spacing(10));
    ui.begin("namerow", zui::Style{}.row().spacing(18).alignItems(zui::Align::Center));
    gameIcon(ui, "symbol", detail.logo_url, 56, detail.name);
    ui.text("name", detail.name, 40, 3, th.text, 2)->style.wGrow();
    ui.end();
    std::string meta = detail.developer;
    // The publisher is left out when it equals the developer, so a self-published game doesn't
    // show the same name twice.
    if (!detail.publisher.empty() && detail.publisher != detail.developer) meta += " · " + detail.publisher;
    if (!detail.release_date.empty()) meta += " · " + formatLongDate(detail.release_date);
    if (!meta.empty()) ui.text("meta", meta, 14, 0, th.textMuted, 2);
    ui.begin("marks", zui::Style{}.row().spacing(4).alignItems(zui::Align::Center).wrapping());
    buildGameMarks(ui, detail, modes, features);
    ui.end();
    if (!genres.empty()) {
        ui.begin("cats", zui::Style{}.row().spacing(8).wrapping());
        for (std::size_t i = 0; i < genres.size(); ++i) {
            zui::Node* chip = zui::badge(ui, "c" + std::to_string(i), genres[i].name, th.surfaceRaised, th.textMuted);
            // A badge is plain decoration by itself. Focus, cursor, role and label are added here
            // so the chip works as a button for keyboard and assistive use too.
            chip->focusable = chip->clickable = true;
            chip->cursor = 1;
            chip->hoverBackground = th.surfaceHover;
            chip->extras().tooltip = "Browse " + genres[i].name + " games";
            chip->role = zui::Role::Button;
            chip->extras().label = genres[i].name;
            // The slug is copied into the callback because genres lives only until this build
            // ends.
            chip->extras().onClick = [this, slug = genres[i].slug] { showStoreCategory(slug); };
        }
        ui.end();
    }
    ui.end();

    gamePrimaryActions(ui, detail, &detail, true);

    std::vector<std::string> tabLabels = {"Overview", "Achievements", "Leaderboards"};
    if (detail.reviews_enabled) tabLabels.push_back("Reviews");
    // Back keeps the tab of the game left, which may be one this game does not have.
    gameTab = clampTab(gameTab, static_cast<int>(tabLabels.size()));
    // The widget gets a pointer to gameTab, so the choice is kept in the Shell and outlives this
    // build.
    zui::tabs(ui, "tabs", tabLabels, &gameTab, {});
    // The cases follow the order of tabLabels. Reviews is the optional tab and stays last: an
    // optional tab placed before the others would shift their numbers.
    switch (gameTab) {
    case 0:
        mediaSection(ui, detail);
        if (!detail.description.empty()) ui.text("desc", detail.description, 15, 0, th.textMuted, 0);
        if (!detail.editions.empty() || !detail.dlc.empty()) buildGameEditions(ui, detail);
        break;
    case 1: achievementsSection(ui, id); break;
    case 2: leaderboardSection(ui, id); break;
    default: buildGameReviews(ui, detail); break;
    }
    ui.end();  // main

    ui.begin("side", zui::Style{}.column().w(340).noShrink().spacing(16));
    zui::Node* info = ui.begin("info", zui::Style{}.column().pad(24).spacing(12));
    info->background = th.surface;
    info->radius = 14;
    ui.text("h", "Details", 15, 2, th.text, 1);
    detailRow(ui, "inst", "Installed version", install ? install->version : "Not installed");
    if (install) {
        // Without a system service the host is left blank, and the build's label is then made
        // without knowing the machine's platform.
        std::string host = model.services.system ? model.services.system->platformId() : std::string();
        detailRow(ui, "variant", "Installed build", services::platformLabel(install->platform, host));
    }
    detailRow(ui, "latest", "Latest version", detail.latest_version);
    // The size is signed, and casting a negative one straight to unsigned would turn -1 into about
    // 18 quintillion bytes. Raising it to 0 first avoids that; the cloud save figures below get
    // the same treatment.
    if (install) detailRow(ui, "size", "Size on disk", formatBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(0, install->size_bytes))));
    detailRow(ui, "pt", "Playtime", formatPlaytime(item ? item->playtime_seconds : 0));
    if (item && item->last_played_at > 0) detailRow(ui, "lp", "Last played", formatTimeAgo(item->last_played_at, unixNow()));
    if (item)
        detailRow(ui, "ach", "Achievements",
                  std::to_string(item->achievements_unlocked) + " / " + std::to_string(item->achievements_total));
    // Uses find, not indexing, so that drawing the page adds no entry. The row is missing until
    // the saves have loaded, while a loaded but empty list says "No saves yet".
    if (auto saves = model.cloudSaves.find(id); saves != model.cloudSaves.end() && saves->second.ready) {
        model::CloudSaves const& s = saves->second.value;
        auto bytes = [](std::int64_t n) { return formatBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(0, n))); };
        detailRow(ui, "cloud", "Cloud saves",
                  s.items.empty() ? std::string("No saves yet")
                                  : std::to_string(s.items.size()) + " slot(s) · " + bytes(s.used_bytes) + " of " + bytes(s.quota_bytes));
    }
    detailRow(ui, "rel", "Release date", formatLongDate(detail.release_date));
    if (!detail.platforms.empty()) {
        ui.begin("plat", zui::Style{}.column().spacing(10));
        ui.text("k", "Platforms", 13, 0, th.textMuted, 1);
        platformBadges(ui, "icons", detail.platforms, 16, true);
        ui.end();
    }
    if (!detail.min_client_version.empty())
        detailRow(ui, "minv", "Online requires", "v" + detail.min_client_version + " or newer");
    ui.end();  // info

    // One set of options is reused down the column, so each button has to set its own icon before
    // it is drawn. Uninstall takes a copy, because its Danger variant must not spread to others.
    zui::ButtonOptions side;
    side.variant = zui::ButtonVariant::Secondary;
    side.size = zui::ButtonSize::Medium;
    side.fill = true;
    if (!detail.series_id.empty()) {
        side.icon = zui::iconByName("layers");
        zui::button(ui, "series", "View series", [this, series = detail.series_id] { navigate(Page::Series, series); }, side);
    }
    if (install) {
        side.icon = zui::iconByName("shield");
        zui::button(ui, "verify", "Verify files", [this, id] { verifyGame(id); }, side);
        zui::ButtonOptions remove = side;
        remove.variant = zui::ButtonVariant::Danger;
        remove.icon = zui::iconByName("trash-2");
        // Nothing is removed here. The press records the target and opens the dialog, and the rest
        // is left to that.
        zui::button(ui, "uninstall", "Uninstall", [this, id] {
            dialog = Dialog::Uninstall;
            dialogTarget = id;
            redraw();
        }, remove);
    }
    ui.end();  // side
    ui.end();  // body
}

// The check runs in the background and answers later, when this Shell may be gone. The callback
// therefore holds a weak reference to alive and tests it before touching any member.
void Shell::verifyGame(std::string const& gameId) {
    services::DownloadManager* downloads = model.services.downloadManager;
    if (!downloads) return;
    std::weak_ptr<int> live = alive;
    downloads->verify(gameId, [this, live, gameId](Result<bool> result) {
        if (live.expired()) return;
        // There are three outcomes: the check itself failed, it found all files good, or it ran
        // and found damage. Only the last one starts a repair, which is a normal install of the
        // same game through queueInstall.
        if (!result) toast("Verification failed", result.error().message, zui::ToastKind::Error);
        else if (*result) toast("All files verified", "", zui::ToastKind::Success);
        else {
            toast("Some files are damaged", "Repairing…", zui::ToastKind::Error);
            queueInstall(gameId);
        }
    });
}

} // namespace zg::features
