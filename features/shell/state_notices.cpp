// Lasting notices about the launcher's own state: its database was replaced after damage,
// its data folder cannot be written. Unlike toasts they stay until the player dismisses them.
#include "features/shell/shell.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"

namespace zg::features {

void Shell::buildStateNotices(zui::Ui& ui, float width) {
    if (stateNotices.empty()) return;
    zui::Theme const& th = zui::theme();
    zui::Style outer = zui::Style{}.column().spacing(8).noShrink();
    if (width > 0) {
        outer.w(width);
    } else {
        outer.padLeft = outer.padRight = 48;
        outer.padTop = 12;
    }
    ui.begin("state", outer);
    for (std::size_t i = 0; i < stateNotices.size(); ++i) {
        StateNotice const& notice = stateNotices[i];
        zui::Node* card = ui.begin("n" + std::to_string(i), zui::Style{}.column().pad(16, 12).spacing(6));
        card->background = th.surface;
        card->radius = 12;
        card->borderColor = notice.error ? th.danger : th.hairline;
        card->borderWidth = 1;
        ui.begin("t", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.icon("icon", zui::iconByName(notice.error ? "triangle-alert" : "info"), 16,
                notice.error ? th.danger : th.warning);
        zui::Node* title = ui.text("title", notice.title, 14, 2, th.text, 2);
        title->style.widthKind = zui::SizeKind::Grow;
        title->style.width = 1;
        zui::ButtonOptions options;
        options.variant = zui::ButtonVariant::Ghost;
        options.size = zui::ButtonSize::Small;
        zui::button(ui, "dismiss", "Dismiss",
                    [this, i] {
                        if (i < stateNotices.size()) stateNotices.erase(stateNotices.begin() + static_cast<long>(i));
                        redraw();
                    },
                    options);
        ui.end();
        // Below the title row, across the whole card, so it wraps at the width it is measured at.
        ui.text("body", notice.body, 13, 0, th.textMuted, 5);
        ui.end();
    }
    ui.end();
}

} // namespace zg::features
