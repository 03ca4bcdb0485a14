#include "features/developer/portal/operations/ops_widgets.h"

#include <string.h>

#include "features/developer/portal/developer_tab.h"
#include "ui/app.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"

namespace zg::features::developer {

void refreshButton(DeveloperTab& tab, zui::Ui& ui) {
    zui::iconButton(ui, "refresh", 0xE149, "Refresh", [&tab] { tab.reload(); }, 40, false);
}

zui::Node* beginTableRow(zui::Ui& ui, std::string_view id, float height, bool minimumOnly) {
    zui::Style style = zui::Style{}.row().spacing(16).alignItems(zui::Align::Center);
    style.padLeft = 16;
    style.padRight = 16;
    if (minimumOnly) {
        style.minHeight = height;
        style.padTop = 8;
        style.padBottom = 8;
    } else {
        style.h(height);
    }
    return ui.begin(id, style);
}

void wideTable(zui::Ui& ui, std::string_view id, std::vector<TableColumn> const& columns, float trailWidth,
               std::function<void()> const& rows) {
    // Row padding 16 on each side, a gap of 16 between cells, 96 for each flexible column.
    float need = 32;
    for (TableColumn const& c : columns) need += (c.width > 0 ? c.width : 96) + 16;
    if (trailWidth > 0) need += trailWidth + 16;
    DeveloperTab::card(ui, id, [&] {
        ui.current->style.overflow = zui::Overflow::ScrollX;
        zui::Style wide = zui::Style{}.column().spacing(4);
        wide.minWidth = need;
        ui.begin("wide", wide);
        DeveloperTab::tableHeader(ui, "th", columns, trailWidth);
        ui.begin("rows", zui::Style{}.column().spacing(2));
        rows();
        ui.end();
        ui.end();
    }, 12, 4);
}

zui::Style fixedColumn(float width, float gap) { return zui::Style{}.column().w(width).noShrink().spacing(gap); }

void copyToClipboard(DeveloperTab& tab, std::string const& text, std::string const& title,
                     std::string const& message) {
    if (tab.app.window) tab.app.window->setClipboardText(text);
    tab.toast(title, message, zui::ToastKind::Success);
}

void stopEditing(DeveloperTab& tab) {
    if (tab.app.ui) tab.app.ui->stopEditing();
}

} // namespace zg::features::developer
