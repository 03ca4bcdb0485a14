// The downloads page: active jobs, recent jobs and installed games.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildDownloads(zui::Ui& ui) {
    buildHeader(ui, "Downloads", {});
}

} // namespace zg::features
