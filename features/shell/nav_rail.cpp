// The fixed pieces around the pages: the navigation rail, the offline banner, and the
// two full-window screens that replace the frame (splash and self-update).
#include "features/model/app_model.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/button.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/nav_item.h"

#include <algorithm>
#include <string>

namespace zg::features {

namespace {

struct RailEntry {
    Shell::Page page;
    char const* icon;
    char const* label;
    bool online;  // left out while browsing offline
};

// The rail shows these from top to bottom in this order. Developer, Settings and the profile row
// are added by buildNav, since they have conditions or a place of their own.
constexpr RailEntry kSectionEntries[] = {
    {Shell::Page::Home, "house", "Home", false},
    {Shell::Page::Library, "library-big", "Library", false},
    {Shell::Page::Store, "store", "Store", true},
    {Shell::Page::SeriesList, "layers", "Series", true},
    {Shell::Page::Friends, "users", "Friends", true},
    {Shell::Page::Downloads, "download", "Downloads", false},
};

} // namespace

// Builds the rail from top to bottom: brand, sections, a growing gap, Settings and the signed-in
// user. `compact` narrows it from 252 to 84 and drops the user's name and handle; it is also
// handed to each nav item.
void Shell::buildNav(zui::Ui& ui, bool compact) {
    zui::Theme const& th = zui::theme();
    zui::Style rail = zui::Style{}.column().w(compact ? 84.0f : 252.0f).hPct(100).noShrink().spacing(4);
    rail.padLeft = rail.padRight = compact ? 14.0f : 20.0f;
    rail.padTop = 28;
    rail.padBottom = 20;
    zui::Node* nav = ui.begin("nav", rail);
    nav->background = th.background;
    nav->focusScope = true;

    zui::Style brand = zui::Style{}.row().h(44).spacing(12).alignItems(zui::Align::Center);
    if (compact) {
        brand.justify = zui::Justify::Center;
    } else {
        brand.padLeft = 8;
    }
    ui.begin("brand", brand);
    // The wordmark carries the mark itself; the narrow rail has room for the mark alone.
    if (compact) zui::brandMark(ui, "mark", 34);
    else zui::brandWordmark(ui, "word", 22);
    ui.end();
    ui.box("sp", zui::Style{}.h(24));

    // The highlight follows the first history entry, not the last: with Library then Profile in
    // the history, Library stays lit. The history must hold at least one entry here, as front() on
    // an empty container is undefined.
    Page const section = history.front().page;
    bool const signedIn = model.isSignedIn();
    for (RailEntry const& entry : kSectionEntries) {
        // Browsing offline leaves Home, Library and Downloads.
        if (offlineBrowsing && entry.online) continue;
        int badge = 0;
        // Friends has a count only with a signed-in user, while downloads are counted either way;
        // the other sections keep 0.
        if (entry.page == Page::Friends && signedIn) badge = model.friendsBadgeCount();
        if (entry.page == Page::Downloads) badge = model.activeDownloadCount();
        Page const target = entry.page;
        // The id comes from the page's enum value and not its position, so an item keeps its
        // identity when entries before it are skipped offline.
        zui::navItem(ui, "n" + std::to_string(static_cast<int>(target)), zui::iconByName(entry.icon), entry.label,
                     section == target, compact, [this, target] { navigate(target, {}); }, badge);
    }
    if (isDeveloper()) {
        zui::navItem(ui, "developer", zui::iconByName("code-xml"), "Developer", section == Page::Developer, compact,
                     [this] { navigate(Page::Developer, {}); });
    }
    // Takes up the free height, which pushes Settings and the user row to the bottom.
    ui.box("fill", zui::Style{}.hGrow(1));
    zui::navItem(ui, "settings", zui::iconByName("settings"), "Settings", section == Page::Settings, compact,
                 [this] { navigate(Page::Settings, {}); });

    if (std::optional<model::User> const user = model.user()) {
        zui::Style row = zui::Style{}.row().h(56).spacing(12).alignItems(zui::Align::Center);
        if (compact) {
            row.justify = zui::Justify::Center;
        } else {
            row.padLeft = row.padRight = 8;
        }
        zui::Node* me = ui.begin("me", row);
        me->radius = th.radiusMedium;
        // An empty param stands for the player's own profile, which is what the click below
        // navigates to. Another player's profile carries an id and doesn't light this row.
        bool const ownProfile = section == Page::Profile && history.front().param.empty();
        if (ownProfile) me->background = th.surfaceRaised;
        me->hoverBackground = th.surfaceHover;
        me->focusable = true;
        me->clickable = true;
        me->cursor = 1;
        me->role = zui::Role::Button;
        // The compact rail draws no text in this row, so the label is what names it there.
        me->extras().label = "Profile";
        me->extras().onClick = [this] { navigate(Page::Profile, {}); };
        // The colour passed with the avatar follows the connection: faint while the model is
        // offline, the success colour otherwise.
        zui::avatar(ui, "av", serverUrl(hooks.apiBase, user->avatar_url), user->display_name, 34, model.offline ? th.textFaint : th.success);
        if (!compact) {
            ui.begin("t", zui::Style{}.column().wGrow(1).spacing(2));
            ui.text("name", user->display_name, 13, 2, th.text, 1);
            ui.text("handle", "@" + user->handle, 12, 0, th.textFaint, 1);
            ui.end();
        }
        ui.end();
    }
    ui.end();
}

void Shell::buildOfflineBanner(zui::Ui& ui) {
    // Two separate states bring up the banner: the model being offline, and the player browsing
    // offline. When both hold, offlineBrowsing decides the message, the button's label and its
    // action.
    if (!model.offline && !offlineBrowsing) return;
    zui::Theme const& th = zui::theme();
    // One line where it fits; in a narrow window the message takes a second or a third.
    zui::Style style = zui::Style{}.row().spacing(10).alignItems(zui::Align::Center).noShrink();
    style.minHeight = 40;
    style.padTop = style.padBottom = 6;
    style.padLeft = style.padRight = 48;
    zui::Node* banner = ui.begin("offline", style);
    banner->background = th.surface;
    ui.icon("i", zui::iconByName("wifi-off"), 15, th.warning);
    zui::Node* text = ui.text("t",
                              offlineBrowsing ? "Offline mode \u2014 installed games only"
                                              : "You're offline. Showing saved data; changes sync when you reconnect.",
                              13, 1, th.textMuted, 3);
    // The message takes the width left over by the icon and the button, which keeps the button at
    // the right end.
    text->style.widthKind = zui::SizeKind::Grow;
    text->style.width = 1;
    zui::ButtonOptions options;
    options.variant = zui::ButtonVariant::Ghost;
    options.size = zui::ButtonSize::Small;
    zui::button(ui, "retry", offlineBrowsing ? "Sign in" : "Retry",
                [this] {
                    // Read at the click and not when the banner was built. Leaving offline
                    // browsing only clears the flag and redraws; the next build decides what to
                    // show. Otherwise the click reloads the model's data.
                    if (offlineBrowsing) {
                        offlineBrowsing = false;
                        redraw();
                    } else {
                        model.refreshAll();
                    }
                },
                options);
    ui.end();
}

void Shell::buildSplash(zui::Ui& ui) {
    ui.begin("splash", zui::Style{}.column().fill().spacing(28).alignItems(zui::Align::Center).justifyContent(
                           zui::Justify::Center));
    zui::brandMark(ui, "mark", 96);
    zui::spinner(ui, "spin", 18);
    ui.end();
}

// Draws only what the overlay holds and keeps no state of its own, so progress moves only when
// this is built again with a newer overlay.
void Shell::buildUpdateScreen(zui::Ui& ui, UpdateOverlay const& overlay) {
    zui::Theme const& th = zui::theme();
    ui.begin("update", zui::Style{}.column().fill().spacing(20).alignItems(zui::Align::Center).justifyContent(
                           zui::Justify::Center));
    zui::brandMark(ui, "mark", 96);
    ui.box("sp", zui::Style{}.h(8));
    ui.text("title", overlay.title, 22, 2, th.text, 1);
    ui.text("detail", overlay.detail, 14, 1, th.textMuted, 1);
    // A negative progress means the amount is unknown and gives a spinner. 0 draws an empty bar,
    // 0.5 half a bar, and 1.2 is clamped to a full one.
    if (overlay.progress >= 0) {
        ui.begin("bar", zui::Style{}.column().w(360));
        zui::progressBar(ui, "p", std::clamp(overlay.progress, 0.0f, 1.0f), 6, th.accent);
        ui.end();
    } else {
        zui::spinner(ui, "spin", 18);
    }
    ui.end();
}

void Shell::buildHeader(zui::Ui& ui, std::string_view title, std::string_view subtitle) {
    zui::Theme const& th = zui::theme();
    ui.begin("hdr", zui::Style{}.column().spacing(6));
    // Back appears only when there is an entry to return to; with a single history entry the title
    // comes first.
    if (history.size() > 1) {
        zui::ButtonOptions options;
        options.variant = zui::ButtonVariant::Ghost;
        options.size = zui::ButtonSize::Small;
        options.icon = zui::iconByName("arrow-left");
        // The callback has no use for what back() returns, so the cast drops it.
        zui::button(ui, "back", "Back", [this] { (void)back(); }, options);
    }
    ui.text("title", title, th.fontSizeXLarge + 4, 3, th.text, 2);
    // An empty subtitle adds no node, so the column's spacing leaves no gap under the title.
    if (!subtitle.empty()) ui.text("sub", subtitle, 15, 0, th.textMuted, 2);
    ui.end();
}

} // namespace zg::features
