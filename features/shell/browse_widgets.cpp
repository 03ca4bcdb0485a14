/*
 * Builds the load-error card and the label/value row in the caller's open container; neither keeps
 * state between builds.
 */
#include "features/shell/browse_widgets.h"

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/notices.h"

namespace zg::features {

zui::Node* errorState(zui::Ui& ui, std::string_view id, Error const& error, std::function<void()> retry) {
    return zui::emptyState(ui, id, zui::iconByName("cloud-off"), "Couldn't load this page", error.message, "Try again",
                           std::move(retry));
}

void detailRow(zui::Ui& ui, std::string_view id, std::string_view label, std::string_view value) {
    // Leaving before ui.begin keeps begin and end paired, and an empty value leaves no stray label
    // or gap in the caller's layout.
    if (value.empty()) return;
    zui::Theme const& th = zui::theme();
    ui.begin(id, zui::Style{}.row().alignItems(zui::Align::Start).justifyContent(zui::Justify::SpaceBetween).spacing(12));
    ui.text("k", label, 13, 0, th.textMuted, 1)->style.shrink = false;
    zui::Node* v = ui.text("v", value, 13, 1, th.text, 2);
    v->textAlign = 2;
    v->style.maxWidth = 200;
    ui.end();
}

} // namespace zg::features
