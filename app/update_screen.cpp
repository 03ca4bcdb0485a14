/*
 * Lays out a centred column with the mark, two lines of text and either a progress bar or a
 * spinner, anew from the given overlay at each call and with no state of its own.
 */
#include "app/update_screen.h"

#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/indicators.h"

#include <algorithm>

namespace zg::app {

void buildUpdateScreen(zui::Ui& ui, const services::selfupdate::UpdateOverlay& overlay) {
    const auto& t = zui::theme();
    ui.begin("update", zui::Style{}
                           .fill()
                           .column()
                           .spacing(20)
                           .justifyContent(zui::Justify::Center)
                           .alignItems(zui::Align::Center));
    zui::brandMark(ui, "mark", 96);
    ui.box("sp", zui::Style{}.h(8));
    ui.text("title", overlay.title, 22, 2, t.text);
    ui.text("detail", overlay.detail, 14, 1, t.textMuted);
    // The sign picks the widget: 0 draws an empty bar, -1 a spinner. The clamp holds a value such
    // as 1.2 at a full bar.
    if (overlay.progress >= 0) {
        ui.begin("bar", zui::Style{}.column().w(360));
        zui::progressBar(ui, "p", std::clamp(overlay.progress, 0.0f, 1.0f), 6, t.accent);
        ui.end();
    } else {
        zui::spinner(ui, "spin", 18);
    }
    ui.end();
}

} // namespace zg::app
