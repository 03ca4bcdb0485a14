#pragma once
// Pieces every game-configuration screen shares: the header actions of an edited set,
// the row actions and row container of its tables, and finding the row an editor opened
// (the flow of the set itself is SetEditor's). Main thread only, while a frame builds or
// an answer lands.
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/text_helpers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::features::developer {

// "add" (label), "discard" while dirty, and "save" "Save changes" enabled while dirty.
void editActions(zui::Ui& ui, bool dirty, std::string label, std::function<void()> add, std::function<void()> discard,
                 std::function<void()> save);
// Row "act": the icon buttons "edit" and "remove", their tooltips naming `key`.
void rowActions(zui::Ui& ui, std::string_view key, std::function<void()> edit, std::function<void()> remove);
// Opens a table row container; the caller fills and closes it.
zui::Node* tableRow(zui::Ui& ui, std::string_view id, float minHeight = 56);
// Makes `node` the part of a table row that opens the row's editor: clickable and
// focusable, a list row named `label`, with the hand cursor.
void opensEditor(zui::Node* node, std::string const& label, std::function<void()> open);
// Box "ib", the 36-px picture of a row: icon "i", the glyph of `iconName`, or `fallback`
// when the name is empty or not in the icon table.
void iconBox(zui::Ui& ui, std::string const& iconName, int fallback);

// Marks the text at `localPath` below the open container as one that may name keys and
// ids ("Achievement \"first_win\": ..."), so the layout audit does not take them for
// leaked identifiers. Nothing happens when no such node was built.
void allowIdentifiers(zui::Ui& ui, std::string_view localPath);
// The same for the choices of the open list of dropdown `dropdownId` ("overlay/<id>_menu").
void allowIdentifiersInChoices(zui::Ui& ui, std::string_view dropdownId);

// Where an editor writes back: the row it was opened on, found again by its key, since
// a reload of a clean set may have moved or dropped it. `index` is the position the
// editor opened; -1 (or a key no row holds any more) means a new row.
template <class T, class KeyOf>
int rowOfKey(std::vector<T> const& rows, int index, std::string const& key, KeyOf keyOf) {
    if (index < 0) return -1;
    if (index < static_cast<int>(rows.size()) && keyOf(rows[static_cast<std::size_t>(index)]) == key) return index;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (keyOf(rows[i]) == key) return static_cast<int>(i);
    return -1;
}

// Whether a row other than `except` has `key`.
template <class T, class KeyOf>
bool keyTaken(std::vector<T> const& rows, int except, std::string const& key, KeyOf keyOf) {
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (static_cast<int>(i) != except && keyOf(rows[i]) == key) return true;
    return false;
}

} // namespace zg::features::developer
