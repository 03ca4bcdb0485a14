// Placeholders of the game-configuration screens until they are built.
#include "features/developer/portal/developer_tab.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zg::features::developer {

namespace {
// Draws the page header with the screen's own label and a single notice below it, and reads no
// data.
void placeholder(DeveloperTab& tab, zui::Ui& ui, Screen s) {
    tab.pageHeader(ui, screenInfo(s).label, {}, {});
    DeveloperTab::noticeRow(ui, "soon", zui::iconByName("info"), zui::theme().textMuted, "This screen is not ready yet.");
}
} // namespace

// These are the same member functions that achievements_screen.cpp and config_dialogs.cpp define,
// so a program can link only one definition of each.
void DeveloperTab::buildAchievements(zui::Ui& ui) { placeholder(*this, ui, Screen::Achievements); }
void DeveloperTab::buildLeaderboards(zui::Ui& ui) { placeholder(*this, ui, Screen::Leaderboards); }
void DeveloperTab::buildModes(zui::Ui& ui) { placeholder(*this, ui, Screen::Modes); }
void DeveloperTab::buildProducts(zui::Ui& ui) { placeholder(*this, ui, Screen::Products); }
// The remaining members are empty so that calls to them still link: they draw nothing and start no
// request.
void DeveloperTab::buildConfigDialogs(zui::Ui&) {}
void DeveloperTab::buildIconPicker(zui::Ui&) {}
void DeveloperTab::buildModeDialogs(zui::Ui&) {}
void DeveloperTab::loadGameModes() {}
void DeveloperTab::loadSeasons(std::string const&) {}

} // namespace zg::features::developer
