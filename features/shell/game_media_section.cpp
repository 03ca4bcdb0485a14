// The game page's media section. The gallery (screenshots, trailer, lightbox) takes this
// place; until then the page shows the screenshots as a plain row.
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"
#include "ui/theme.h"
#include "ui/ui.h"

namespace zg::features {

void Shell::mediaSection(zui::Ui& ui, model::GameDetail const& detail) {
    if (detail.screenshots.empty()) return;
    ui.begin("media", zui::Style{}.row().spacing(12).scrollX());
    for (std::size_t i = 0; i < detail.screenshots.size() && i < 6; ++i) {
        zui::Node* shot = ui.image("s" + std::to_string(i), serverUrl(hooks.apiBase, detail.screenshots[i]),
                                   zui::Style{}.px(320, 180).noShrink(), 14);
        shot->background = zui::theme().surface;
        shot->label = detail.name + " screenshot " + std::to_string(i + 1);
    }
    ui.end();
}

} // namespace zg::features
