// The series page: the series' games in order and related games.
#include "features/shell/shell.h"

#include "ui/ui.h"

namespace zg::features {

void Shell::buildSeries(zui::Ui& ui, std::string const& seriesId) {
    (void)seriesId;
    buildHeader(ui, "Series", {});
}

} // namespace zg::features
