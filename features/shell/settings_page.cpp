// The settings page and its sections.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildSettings(zui::Ui& ui) {
    buildHeader(ui, "Settings", {});
}

} // namespace zg::features
