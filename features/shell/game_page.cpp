// The game page: header, media, primary actions, tabs and their sections.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildGame(zui::Ui& ui, std::string const& gameId) {
    (void)gameId;
    buildHeader(ui, "Game", {});
}

} // namespace zg::features
