// Portal routes ("achievements:my-game", "create-studio") and the selected studio and
// game, which survive locking and restarts.
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/saved_selection.h"

namespace zg::features::developer {

// Turns a route into a selection and a screen change. A parsed route opens the create-studio form,
// picks a studio, or goes through selectGame, which swaps the game state before the screen is set.
// Both selections are written to disk as they change, and loadSelection brings them back into the
// same two members.
void DeveloperTab::openRoute(std::string const& route) {
    std::optional<PortalRoute> const parsed = parsePortalRoute(route);
    if (!parsed) return;
    if (parsed->createStudio) {
        openCreateStudio();
        return;
    }
    if (parsed->screen == Screen::Studios) {
        if (parsed->id) {
            std::string id = *parsed->id;
            for (Org const& org : studios.value)
                if (org.slug == *parsed->id) {
                    id = org.id;
                    break;
                }
            selectedOrgId = id;
            // Written even when unchanged: the route names the studio to come back to.
            saveSelection();
        }
        setScreen(Screen::Studios);
        return;
    }
    if (!parsed->id) {
        setScreen(parsed->screen);
        return;
    }
    selectGame(*parsed->id, parsed->screen);
}

// Text that matches no loaded slug is kept and used as the id itself, so callers may pass either
// form.
void DeveloperTab::selectGame(std::string const& idOrSlug, Screen target) {
    std::string id = idOrSlug;
    for (Game const& g : games.value)
        if (g.slug == idOrSlug) id = g.id;
    // Choosing the selected game again keeps its loaded state and only switches the screen.
    if (id != selectedGameId) {
        selectedGameId = id;
        resetGameState();
        saveSelection();
    }
    setScreen(target);
}

void DeveloperTab::saveSelection() const {
    developer::saveSelection(hooks.developerDir, SavedSelection{selectedGameId, selectedOrgId});
}

void DeveloperTab::loadSelection() {
    SavedSelection selection;
    developer::loadSelection(hooks.developerDir, selection);
    selectedGameId = selection.gameId;
    selectedOrgId = selection.orgId;
}

} // namespace zg::features::developer
