#pragma once
// The flow every game-configuration set shares, written once over its loaded set and its
// working copy: the notices above its table, taking an editor's row, removing a row with
// its toast, the set's check before the save confirmation, the frame of that dialog,
// throwing the edits away, and sending the whole set with the handling of its answer. A
// screen keeps its columns, its editor form and its texts.
//
// A SetEditor is a view made where it is needed (`SetEditor(tab, tab.achievements,
// tab.achievementEdits)`); it holds references to members of the tab and keeps nothing
// of its own, so it is never stored. Answers it waits for capture the tab's members, not
// the view. Main thread only, while a frame builds, a control is used or an answer lands.
#include "features/developer/portal/config/config_kit.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/load.h"
#include "features/developer/portal/text_helpers.h"
#include "ui/color.h"
#include "ui/icons.h"
#include "ui/widgets/dialog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zg::features::developer {

// The words of a set's save confirmation.
struct SaveDialogText {
    std::string_view id;  // the dialog's id ("saveach")
    std::string title;
    std::string body;
    float width = 520;
    std::string_view confirm;  // the primary button ("Save achievements")
};

template <class T>
class SetEditor {
public:
    // A whole-set replacement of DevApi (putAchievements, putModes, ...).
    using Put = void (DevApi::*)(std::string const& game, std::vector<T> const& list,
                                 DevCallback<std::vector<T>> callback);

    SetEditor(DeveloperTab& tab, Load<std::vector<T>>& loaded, EditedList<T>& edits)
        : tab_(tab), loaded_(loaded), edits_(edits) {}

    // The notices above the set's table: "dirty" with `unsavedText` while there are
    // unsaved edits, "err" with the set's error text. A section that shares its page with
    // another set puts `idPrefix` in front of both ids ("m": "mdirty", "merr").
    void notices(zui::Ui& ui, std::string_view unsavedText, std::string const& idPrefix = {}) const {
        if (edits_.dirty) DeveloperTab::noticeRow(ui, idPrefix + "dirty", zui::iconByName("pencil"), kWarning, unsavedText);
        if (!edits_.error.empty())
            DeveloperTab::noticeRow(ui, idPrefix + "err", zui::iconByName("triangle-alert"), kAccent, edits_.error)
                ->revealsOnShow = true;
        // The set's messages quote keys and ids ("Achievement \"first_win\": ...").
        allowIdentifiers(ui, idPrefix + "err/t");
    }

    // Takes the row an editor built and checked: over the row at `at` (what rowOfKey
    // found), or appended when `at` is -1. The set is unsaved and its notice cleared.
    void accept(int at, T row) {
        if (at >= 0 && at < static_cast<int>(edits_.items.size()))
            edits_.items[static_cast<std::size_t>(at)] = std::move(row);
        else
            edits_.items.push_back(std::move(row));
        edited();
        edits_.error.clear();
        tab_.requestRebuild();
    }

    // Removes the row at `index` with an info toast "Removed <nameOf(row)>" and
    // `message`; nothing is sent, and the set's notice stays until the next check. An
    // index outside the working copy (a frame older than the last change) does nothing.
    template <class NameOf>
    void remove(int index, NameOf nameOf, std::string const& message) {
        if (index < 0 || index >= static_cast<int>(edits_.items.size())) return;
        auto const it = edits_.items.begin() + index;
        tab_.toast("Removed " + nameOf(*it), message, zui::ToastKind::Info);
        edits_.items.erase(it);
        edited();
        tab_.requestRebuild();
    }

    // "Save changes": `problem` is the set validator's first message over the working
    // copy. A message becomes the set's notice and opens nothing; none clears the notice
    // and opens `confirmation`.
    void confirm(std::string problem, DeveloperTab::Dialog confirmation) {
        edits_.error = std::move(problem);
        if (edits_.error.empty()) tab_.openConfigDialog(confirmation);
        tab_.requestRebuild();
    }

    // The save confirmation: its title and body, the rows `summary` draws, the dialog's
    // error line "err", and the footer "Cancel" and `text.confirm`, which calls `save`
    // (the busy row in its place while the save runs).
    void saveDialog(zui::Ui& ui, SaveDialogText const& text, std::function<void()> const& summary,
                    std::function<void()> save) const {
        zui::DialogOptions options;
        options.title = text.title;
        options.body = text.body;
        options.width = text.width;
        options.onDismiss = [&tab = tab_] { tab.closeDialog(); };
        zui::dialog(ui, text.id, options, [&] {
            summary();
            DeveloperTab::formError(ui, "err", tab_.dialogError);
            allowIdentifiers(ui, "err/t");
        }, [&] {
            tab_.standardFooter(ui, text.confirm, zui::ButtonVariant::Primary, zui::iconByName("save"), std::move(save));
        });
    }

    // The working copy becomes the loaded set again, with no unsaved edits and no notice;
    // a save still on its way cannot mark the copy saved.
    void discard() {
        edits_.dirty = false;
        edits_.error.clear();
        edits_.items = loaded_.value;
        ++edits_.revision;
        tab_.requestRebuild();
    }

    // Sends the whole working copy for the selected game from the open save confirmation.
    // The answer acts on the dialog only while it is still the one that sent it (its busy
    // row, its error line, its closing), and clears the unsaved state only while the
    // working copy holds no edit made after the send; a later save of the same set
    // supersedes it and its answer is dropped. A failure, worded by `message`, becomes the
    // set's notice and the dialog's error. On success `saved` receives the server's answer
    // and whether the working copy is still the one that was sent (see keepSaved).
    template <class Saved>
    void save(Put put, Saved saved, std::string (*message)(Error const&) = &errorText) {
        std::uint64_t const revision = edits_.revision;
        std::uint64_t const sender = tab_.dialogTicket;
        tab_.dialogBusy = true;
        tab_.dialogError.clear();
        // Through std::invoke: GCC's alignment sanitizer misreads `(tab_.api.*put)(...)`
        // on a reference member.
        std::invoke(
            put, tab_.api, tab_.selectedGameId, edits_.items,
            tab_.guard.template guardedInFlight<std::vector<T>>(
                InFlight{&edits_.saving, &edits_.saveTicket},
                [&tab = tab_, &edits = edits_, revision, sender, message,
                 saved = std::move(saved)](Result<std::vector<T>> result) {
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
        tab_.requestRebuild();
    }

    // A save's answer taken as it stands, without loading the set again: it becomes the
    // loaded set, and the working copy too while `current` (no edit came after the send).
    void keepSaved(std::vector<T> saved, bool current) {
        loaded_.value = saved;
        loaded_.loaded = true;
        if (current) edits_.items = std::move(saved);
    }

private:
    static constexpr zui::Color kWarning = zui::Color::rgb(0xe0a93b);
    static constexpr zui::Color kAccent = zui::Color::rgb(0xd4323c);

    // Every change of the working copy: unsaved, and a newer revision than any save on
    // its way.
    void edited() {
        edits_.dirty = true;
        ++edits_.revision;
    }

    DeveloperTab& tab_;
    Load<std::vector<T>>& loaded_;
    EditedList<T>& edits_;
};

} // namespace zg::features::developer
