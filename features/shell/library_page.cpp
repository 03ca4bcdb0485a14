// The library page: the player's games with tabs, sorts and search.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildLibrary(zui::Ui& ui) {
    buildHeader(ui, "Library", {});
}

} // namespace zg::features
