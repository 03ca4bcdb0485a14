// Placeholders of the studio, game and store-listing screens until they are built.
#include "features/developer/portal/developer_tab.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zg::features::developer {

namespace {
// Takes the header title from screenInfo, so the three screens that call this differ in nothing
// but the Screen value they pass.
void placeholder(DeveloperTab& tab, zui::Ui& ui, Screen s) {
    tab.pageHeader(ui, screenInfo(s).label, {}, {});
    DeveloperTab::noticeRow(ui, "soon", zui::iconByName("info"), zui::theme().textMuted, "This screen is not ready yet.");
}
} // namespace

void DeveloperTab::buildGames(zui::Ui& ui) { placeholder(*this, ui, Screen::Games); }
void DeveloperTab::buildStudios(zui::Ui& ui) { placeholder(*this, ui, Screen::Studios); }
void DeveloperTab::buildListing(zui::Ui& ui) { placeholder(*this, ui, Screen::Listing); }
void DeveloperTab::buildCreateStudio(zui::Ui& ui) {
    pageHeader(ui, "Developer", "Create a studio to publish games on Zenvar Games.", {});
}
void DeveloperTab::buildStudioDialogs(zui::Ui&) {}
void DeveloperTab::buildNewGameDialog(zui::Ui&) {}
void DeveloperTab::createGame() {}
void DeveloperTab::openCreateStudio() {
    creatingStudio = true;
    // Closes whichever dialog is open, so that it does not stay up while creatingStudio is set.
    dialog = Dialog::None;
    requestRebuild();
}
void DeveloperTab::selectStudio(std::string const& orgId) {
    // Picking the studio that is already selected skips the save but still requests a rebuild.
    if (orgId != selectedOrgId) {
        selectedOrgId = orgId;
        saveSelection();
    }
    requestRebuild();
}
void DeveloperTab::loadMembers() {}
void DeveloperTab::resetStudioSettingsForm() {}
void DeveloperTab::resetListingForm() {
    // Starting from a default form drops what was typed for the previous game; listingSourceId
    // then records which game the form was filled from.
    listingForm = ListingForm{};
    listingForm.game = gameDetail.value;
    listingSourceId = gameDetail.value.id;
}

} // namespace zg::features::developer
