// The portal's left sub-navigation: the game switcher, the screens by group, the lock.
#include "features/developer/portal/developer_tab.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/nav_item.h"

namespace zg::features::developer {

void DeveloperTab::buildSubNav(zui::Ui& ui) {
    auto const& t = zui::theme();
    zui::Node* sections = ui.begin("sections", zui::Style{}.column().w(232).spacing(2).noShrink());
    sections->focusScope = true;
    auto entry = [&](Screen s, int badge) {
        ScreenInfo const& info = screenInfo(s);
        zui::navItem(ui, info.route, info.icon, info.label, screen == s, false, [this, s] { setScreen(s); }, badge);
    };
    auto group = [&](std::string_view id, std::string_view label) {
        zui::Style style = zui::Style{}.row().h(34).alignItems(zui::Align::Center).noShrink();
        style.padLeft = 14;
        style.padTop = 12;
        ui.begin(id, style);
        ui.text("t", label, 11, zui::kFontSemiBold, t.textFaint, 1);
        ui.end();
    };
    entry(Screen::Games, 0);
    entry(Screen::Studios, 0);
    if (!selectedGameId.empty()) {
        group("g-game", "GAME");
        for (Screen s : gameScreens) entry(s, 0);
        entry(Screen::Reviews, metrics.loaded ? static_cast<int>(metrics.value.pending_score_reviews) : 0);
    }
    group("g-studio", "STUDIO");
    entry(Screen::Announcements, 0);
    if (isAdmin()) {
        group("g-admin", "PLATFORM ADMIN");
        entry(Screen::AdminUsers, 0);
        entry(Screen::AdminReports, 0);
        entry(Screen::AdminAudit, 0);
    }
    ui.box("sp2", zui::Style{}.h(16).noShrink());
    zui::ButtonOptions options;
    options.variant = zui::ButtonVariant::Ghost;
    options.size = zui::ButtonSize::Small;
    options.icon = zui::iconByName("lock");
    zui::button(ui, "lock", "Lock developer tools", [this] {
        dialog = Dialog::Lock;
        dialogError.clear();
        requestRebuild();
    }, options);
    ui.end();
}

} // namespace zg::features::developer
