#pragma once
// Pieces the operations and administration screens share beyond the page kit: the
// header's refresh button, table rows, the clipboard and the wiping of secrets.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/secret_text.h"
#include "features/developer/portal/text_helpers.h"
#include "ui/style.h"

namespace zui {
class Ui;
struct Node;
} // namespace zui

namespace zg::features::developer {

class DeveloperTab;
struct TableColumn;

// The round "refresh" button of a page header; it reloads the current screen.
void refreshButton(DeveloperTab& tab, zui::Ui& ui);

// A table row: fixed or minimum height, 16 px side padding, gap 16, centred children.
zui::Node* beginTableRow(zui::Ui& ui, std::string_view id, float height, bool minimumOnly);

// A table card: the header "th" and the column "rows" that `rows` fills, each row's cells in
// the columns' order and then its actions (`trailWidth` wide; 0 for none). Fitted to the
// card's width: the flexible columns first get the room their widest text needs, then the
// columns with a drop order are left out one by one while the rest does not fit, and then
// the actions stack; a row still wider than the card scrolls sideways, with its bar.
void wideTable(zui::Ui& ui, std::string_view id, std::vector<TableColumn> const& columns, float trailWidth,
               std::function<void()> const& rows);

// A fixed-width column that does not shrink.
zui::Style fixedColumn(float width, float gap);


// Puts `text` on the clipboard and confirms it with a success toast.
void copyToClipboard(DeveloperTab& tab, std::string const& text, std::string const& title,
                     std::string const& message);

// Ends text editing in the window, so a typed value is taken before a check reads it.
void stopEditing(DeveloperTab& tab);

} // namespace zg::features::developer
