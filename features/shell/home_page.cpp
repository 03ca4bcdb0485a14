// The home page: hero, news, recent unlocks and tile rows.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildHome(zui::Ui& ui) {
    buildHeader(ui, "Home", {});
}

} // namespace zg::features
