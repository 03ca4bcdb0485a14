// The store page: catalogue search, categories, sorts and the wishlist.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildStore(zui::Ui& ui) {
    buildHeader(ui, "Store", {});
}

} // namespace zg::features
