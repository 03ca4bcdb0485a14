// The Developer page: the portal for a developer, the create-studio card for another
// signed-in player, and a locked notice for everyone else.
#include "features/model/app_model.h"
#include "features/shell/shell.h"
#include "ui/icons.h"
#include "ui/ui.h"
#include "ui/widgets/notices.h"

namespace zg::features {

void Shell::buildDeveloper(zui::Ui& ui, std::string const& route) {
    (void)route;  // the route was handed to the portal when the page was opened
    if (isDeveloper()) {
        buildHeader(ui, "Developer", "Manage your studios, games, releases and players on Zenvar Games.");
        developerTab->build(ui);
        return;
    }
    if (developerTab && model.isSignedIn()) {
        developerTab->buildCreateStudio(ui);
        return;
    }
    buildHeader(ui, "Developer", {});
    zui::emptyState(ui, "nodev", zui::iconByName("lock"), "Sign in to publish games",
                    "Developer tools are available to signed-in accounts.");
}

} // namespace zg::features
