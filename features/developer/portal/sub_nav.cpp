// The portal's left sub-navigation: the game switcher, the screens by group, the lock.
// Below 1180 logical px it turns compact: icons only, with the labels as tooltips.
#include "features/developer/portal/developer_tab.h"
#include "features/shell/server_urls.h"
#include "ui/fonts.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/nav_item.h"

namespace zg::features::developer {

namespace {

constexpr float kCompactBelow = 1180;
constexpr int kGamepadIcon = 0xE0E2;  // gamepad-2
constexpr int kChevronIcon = 0xE073;  // chevron-right
constexpr int kLockIcon = 0xE10F;     // lock

} // namespace

// Divides the physical width by the interface scale before comparing. A 1600 px window at scale
// 1.25 is 1280 logical px and keeps the labels, while at scale 1.5 it is about 1067 and turns
// compact. A width of exactly 1180 still shows labels.
bool DeveloperTab::compactNav(zui::Ui const& ui) {
    // A scale of zero or less counts as 1, so the division below never sees a zero or negative
    // divisor.
    float const scale = ui.scale > 0 ? ui.scale : 1.0f;
    return static_cast<float>(ui.width) / scale < kCompactBelow;
}

// Builds the whole column from the tab's current state. The click handlers change that state and
// the next build shows the result, so nothing here edits nodes after the fact. Each begin needs
// its matching end on both the compact and the full path.
void DeveloperTab::buildSubNav(zui::Ui& ui) {
    auto const& t = zui::theme();
    bool const compact = compactNav(ui);
    zui::Node* sections = ui.begin("sections", zui::Style{}.column().w(compact ? 56 : 232).spacing(2).noShrink());
    sections->focusScope = true;

    // The game switcher: the selected game (which may not be loaded yet) and a way to
    // the Games screen to pick another.
    Game const* game = selectedGame();
    std::string const name = game ? game->name : std::string("No game selected");
    zui::Style switcher = zui::Style{}.row().h(compact ? 56 : 60).spacing(12).alignItems(zui::Align::Center).noShrink();
    if (compact) {
        switcher.justifyContent(zui::Justify::Center);
    } else {
        switcher.padLeft = 10;
        switcher.padRight = 10;
    }
    zui::Node* row = ui.begin("game", switcher);
    row->background = t.surface;
    row->hoverBackground = zui::Color::rgb(0x1d1d20);
    row->radius = 10;
    row->clickable = true;
    row->focusable = true;
    row->role = zui::Role::Button;
    row->extras().label = game ? "Switch game (" + name + ")" : std::string("Select a game");
    if (compact) row->extras().tooltip = game ? name + " \u00b7 switch game" : std::string("Select a game");
    // Captures `this` but not `game`, since the click comes after this build and the pointer from
    // selectedGame() is not kept for it.
    row->extras().onClick = [this] {
        creatingStudio = false;
        // Assigned directly, not through setScreen as the entries below do, so the handler asks
        // for the reload and the rebuild itself.
        screen = Screen::Games;
        reload();
        requestRebuild();
    };
    zui::Node* iconBox =
        ui.begin("ib", zui::Style{}.px(36, 36).justifyContent(zui::Justify::Center).alignItems(zui::Align::Center).noShrink());
    iconBox->radius = 6;
    // Only https (or this machine) is fetched, resolved against the API base.
    std::string const logo = game ? serverUrl(hooks.apiBase, game->logo_url) : std::string();
    // An empty address covers both no game and a logo that serverUrl gives no address for. Both
    // get the gamepad icon, on the accent colour when a game is selected and on a muted box
    // otherwise.
    if (!logo.empty()) {
        ui.image("logo", logo, zui::Style{}.px(36, 36), 6, true);
    } else {
        iconBox->background = game ? t.accent : t.surfaceRaised;
        ui.icon("i", kGamepadIcon, 17, game ? t.onAccent : t.textMuted);
    }
    ui.end();
    if (!compact) {
        ui.begin("t", zui::Style{}.column().wGrow(1).spacing(2));
        zui::Node* title = ui.text("name", name, 14, zui::kFontSemiBold, t.text, 1);
        title->ellipsisOk = true;
        // The second line falls back in steps: the hint without a game, then the studio's name,
        // then the game's slug if orgName has no name. Only the slug sets rawId, which lets that
        // text show an identifier as it is.
        std::string org = "Choose one in Games";
        bool rawId = false;
        if (game) {
            org = orgName(game->org_id);
            if (org.empty()) {
                org = game->slug;
                rawId = true;
            }
        }
        zui::Node* studio = ui.text("org", org, 12, zui::kFontRegular, t.textFaint, 1);
        studio->ellipsisOk = true;
        studio->rawIdOk = rawId;
        ui.end();
        ui.icon("chev", kChevronIcon, 15, t.textFaint);
    }
    ui.end();
    ui.box("sp", zui::Style{}.h(10).noShrink());

    // The outer lambda may capture by reference because it runs only during this build. The click
    // handler outlives it, so it takes `this` and a copy of `s`.
    auto entry = [&](Screen s, int badge) {
        ScreenInfo const& info = screenInfo(s);
        zui::navItem(ui, info.route, info.icon, info.label, screen == s, compact, [this, s] { setScreen(s); }, badge);
    };
    // Compact mode has no room for a heading, so a divider centred in a 17 px strip marks the
    // group instead of the 34 px label row.
    auto group = [&](std::string_view id, std::string_view label) {
        if (compact) {
            ui.begin(id, zui::Style{}.column().h(17).justifyContent(zui::Justify::Center).noShrink());
            zui::divider(ui, "d");
            ui.end();
            return;
        }
        zui::Style style = zui::Style{}.row().h(34).alignItems(zui::Align::Center).noShrink();
        style.padLeft = 14;
        style.padTop = 12;
        ui.begin(id, style);
        ui.text("t", label, 11, zui::kFontSemiBold, t.textFaint, 1);
        ui.end();
    };
    entry(Screen::Games, 0);
    entry(Screen::Studios, 0);
    // Tests the id, not `game`, so the group also appears while the selected game is still
    // unloaded and selectedGame() gives null.
    if (!selectedGameId.empty()) {
        group("g-game", "GAME");
        for (Screen s : gameScreens) entry(s, 0);
        // Until the metrics are loaded the badge is 0, the same value the entries without a count
        // pass.
        entry(Screen::Reviews, metrics.loaded ? static_cast<int>(metrics.value.pending_score_reviews) : 0);
    }
    group("g-studio", "STUDIO");
    entry(Screen::Announcements, 0);
    // Without the admin role, both the heading and its three entries are left out, so no empty
    // group remains.
    if (isAdmin()) {
        group("g-admin", "PLATFORM ADMIN");
        entry(Screen::AdminUsers, 0);
        entry(Screen::AdminReports, 0);
        entry(Screen::AdminAudit, 0);
    }
    ui.box("sp2", zui::Style{}.h(16).noShrink());
    // Opens the confirmation dialog and does not lock anything by itself. The error and busy flag
    // are reset first, so nothing left from an earlier dialog shows up in this one.
    auto openLock = [this] {
        dialog = Dialog::Lock;
        dialogError.clear();
        dialogBusy = false;
        requestRebuild();
    };
    if (compact) {
        zui::Node* lockButton = zui::iconButton(ui, "lock", kLockIcon, "Lock developer tools", openLock, 40, false);
        lockButton->style.self(zui::Align::Center);
    } else {
        zui::ButtonOptions options;
        options.variant = zui::ButtonVariant::Ghost;
        options.size = zui::ButtonSize::Small;
        options.icon = kLockIcon;
        zui::button(ui, "lock", "Lock developer tools", openLock, options)->style.self(zui::Align::Start);
    }
    ui.end();
}

} // namespace zg::features::developer
