// The dialogs of the game-configuration screens that the portal's dialog switch hands
// over: each editor and save confirmation is built beside its screen.
#include "features/developer/portal/developer_tab.h"

namespace zg::features::developer {

void DeveloperTab::openConfigDialog(Dialog kind) {
    dialog = kind;
    dialogBusy = false;
    dialogError.clear();
    // Answers to a dialog that was open before never act on this one.
    dialogTicket = guard.nextTicket();
    requestRebuild();
}

void DeveloperTab::buildConfigDialogs(zui::Ui& ui) {
    switch (dialog) {
    case Dialog::AchievementEditor: buildAchievementDialog(ui); return;
    case Dialog::SaveAchievements: buildSaveAchievementsDialog(ui); return;
    case Dialog::LeaderboardEditor: buildLeaderboardDialog(ui); return;
    case Dialog::SaveLeaderboards: buildSaveBoardsDialog(ui); return;
    case Dialog::NewSeason: buildSeasonDialog(ui); return;
    case Dialog::ProductEditor: buildProductDialog(ui); return;
    case Dialog::SaveProducts: buildSaveProductsDialog(ui); return;
    case Dialog::RatingModeEditor: buildRatingModeDialog(ui); return;
    case Dialog::SaveRatingModes: buildSaveRatingModesDialog(ui); return;
    default: return;
    }
}

} // namespace zg::features::developer
