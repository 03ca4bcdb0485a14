// The series list page.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildSeriesList(zui::Ui& ui) {
    buildHeader(ui, "Series", {});
}

} // namespace zg::features
