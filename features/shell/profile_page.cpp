// The profile page: the player's own profile (empty id) or another player's.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildProfile(zui::Ui& ui, std::string const& playerId) {
    (void)playerId;
    buildHeader(ui, "Profile", {});
}

} // namespace zg::features
