#pragma once
// Pieces every game-configuration screen shares: the header actions of an edited set,
// the row actions and row container of its tables, finding the row an editor opened,
// and sending a whole set. Main thread only, while a frame builds or an answer lands.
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

// Records an accepted edit: the set is unsaved and its notice cleared.
template <class T>
void markEdited(EditedList<T>& edits) {
    edits.dirty = true;
    edits.error.clear();
    ++edits.revision;
}

// Sends the whole working copy from the open save confirmation. The answer acts on the
// dialog only while it is still the one that sent it (its busy row, its error line, its
// closing), and clears the unsaved state only while the working copy holds no edit made
// after the send; a later save of the same set supersedes it and its answer is dropped.
// `saved` receives the server's answer and whether the working copy is still the one
// that was sent; `message` words a failure.
template <class T, class Put, class Saved>
void sendWholeSet(DeveloperTab& tab, EditedList<T>& edits, Put&& put, Saved saved,
                  std::string (*message)(Error const&) = &errorText) {
    std::uint64_t const revision = edits.revision;
    std::uint64_t const sender = tab.dialogTicket;
    tab.dialogBusy = true;
    tab.dialogError.clear();
    put(edits.items, tab.guard.guardedInFlight<std::vector<T>>(
                         InFlight{&edits.saving, &edits.saveTicket},
                         [&tab, &edits, revision, sender, message, saved = std::move(saved)](Result<std::vector<T>> result) {
                             bool const ownDialog = tab.dialogTicket == sender;
                             if (ownDialog) tab.dialogBusy = false;
                             if (!result) {
                                 edits.error = message(result.error());
                                 if (ownDialog) tab.dialogError = edits.error;
                                 return;
                             }
                             bool const current = edits.revision == revision;
                             if (current) {
                                 edits.dirty = false;
                                 edits.error.clear();
                             }
                             if (ownDialog) tab.closeDialog();
                             saved(std::move(*result), current);
                         }));
    tab.requestRebuild();
}

} // namespace zg::features::developer
