// The Storage section: where new games install, and the cached artwork and data.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/shell.h"

#include "core/format.h"
#include "platform/system.h"
#include "services/local_db.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/image_cache.h"
#include "ui/theme.h"
#include "ui/window.h"
#include "ui/widgets/button.h"
#include "ui/widgets/text_field.h"

#include <algorithm>
#include <system_error>

namespace zg::features {

namespace {

// Paused and finished jobs leave the library alone; the others may be writing to it.
int runningDownloads(const AppModel& model) {
    // No download manager means nothing can be running, so the count is 0.
    if (!model.services.downloadManager) return 0;
    auto jobs = model.services.downloadManager->jobs();
    // A job counts unless it is paused or finished: one paused, one finished and two in other
    // states give 2.
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const services::JobSnapshot& j) {
        return j.state != services::JobState::Paused && !services::isFinished(j.state);
    }));
}

// What a folder chooser guarantees of its answer, asked of a folder typed by hand: a
// whole path to a folder that exists. An empty text means it passes.
std::string libraryFolderProblem(const std::string& folder) {
    // Checked in this order so that an empty or relative text is told about its form before the
    // disk is asked. The error_code overload keeps a failed lookup from throwing; it then reads as
    // no folder there. A link to a folder passes, because is_directory follows links.
    const std::filesystem::path path(folder);
    if (folder.empty() || !path.is_absolute()) return "Enter the whole path of a folder, starting with /.";
    std::error_code ec;
    if (!std::filesystem::is_directory(path, ec)) return "No folder is there.";
    return {};
}

// The shared last step for a chosen and a typed folder. It does no checking of its own. `folder`
// may refer to `shell.typedLibraryFolder` itself, so that member must not be cleared or changed
// here before the toast has used it.
void useLibraryFolder(Shell& shell, const std::string& folder) {
    shell.typedLibraryFolderError.clear();
    shell.model.settings.library_dir = folder;
    shell.model.saveSettings();
    shell.toast("New games install to", folder, zui::ToastKind::Success);
    shell.redraw();
}

// On a problem the setting stays as it was and the typed text is kept, so the player can correct
// it; the redraw makes the message appear.
void useTypedLibraryFolder(Shell& shell) {
    if (std::string problem = libraryFolderProblem(shell.typedLibraryFolder); !problem.empty()) {
        shell.typedLibraryFolderError = std::move(problem);
        shell.redraw();
        return;
    }
    useLibraryFolder(shell, shell.typedLibraryFolder);
}

} // namespace

void libraryLocationCard(Shell& shell, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    const std::string& folder = shell.model.settings.library_dir;
    settingLabel(ui, "l", "Game library location", folder);
    // The free space line is left out when there is no system service or it has no figure for this
    // folder.
    if (platform::System* system = shell.model.services.system)
        if (auto free = system->freeDiskSpace(std::filesystem::path(folder)))
            ui.text("free", zg::formatBytes(*free) + " free on this drive", 13, zui::kFontRegular, t.textMuted, 1);
    zui::ButtonOptions change;
    change.variant = zui::ButtonVariant::Secondary;
    change.icon = zui::iconByName("folder");
    // One job still at work is enough to disable the button, while a list of only paused and
    // finished jobs leaves it enabled. The typed folder's button below reuses this answer.
    change.disabled = runningDownloads(shell.model) > 0;
    if (change.disabled) change.tooltip = "Finish or pause downloads first";
    zui::Window* window = &ui.window;
    zui::button(ui, "change", "Change location", [s, window] {
        // The chooser answers through a callback, possibly after the Shell is gone, so the token
        // is tested before `s` is touched.
        std::weak_ptr<int> alive = s->alive;
        window->pickFolder(s->model.settings.library_dir, [s, alive](zui::FolderChoice picked) {
            if (alive.expired()) return;
            // No chooser at all is different from no choice: it switches the card to the typed
            // field. That field starts from the current folder, unless the player has already
            // typed something there.
            if (picked.unavailable) {
                s->folderChooserMissing = true;
                if (s->typedLibraryFolder.empty()) s->typedLibraryFolder = s->model.settings.library_dir;
                s->redraw();
                return;
            }
            // An empty path from a working chooser means no folder was picked, so nothing is
            // changed or saved.
            if (picked.path.empty()) return;
            useLibraryFolder(*s, picked.path);
        });
    }, change);
    if (shell.folderChooserMissing) {
        ui.text("nochooser", "No folder chooser is available on this desktop.", 13, zui::kFontRegular, t.textMuted, 2);
        ui.begin("typed", zui::Style{}.row().spacing(10).alignItems(zui::Align::End));
        zui::TextFieldOptions field;
        field.label = "Library folder";
        field.placeholder = "/path/to/games";
        field.onSubmit = [s] { useTypedLibraryFolder(*s); };
        // The message was about the earlier text, so it goes as soon as that text is edited.
        field.onChange = [s] { s->typedLibraryFolderError.clear(); };
        // The field edits the Shell's member directly, because the text has to outlive this
        // frame's nodes.
        zui::Node* typed = zui::textField(ui, "path", &shell.typedLibraryFolder, field);
        // The growth is set on the parent of the returned node, so the field as a whole fills the
        // row beside the button.
        typed->parent->style.wGrow();
        zui::ButtonOptions use;
        use.variant = zui::ButtonVariant::Secondary;
        use.disabled = change.disabled;
        zui::button(ui, "use", "Use this folder", [s] { useTypedLibraryFolder(*s); }, use);
        ui.end();
        if (!shell.typedLibraryFolderError.empty())
            ui.text("typederror", shell.typedLibraryFolderError, 13, zui::kFontRegular, t.danger, 2)->revealsOnShow = true;
    }
    ui.text("note", "Installed games stay where they are; new installs and updates use the new location.", 12,
            zui::kFontRegular, t.textFaint, 2);
}

void cachedDataCard(Shell& shell, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    settingLabel(ui, "l", "Cached data", "Artwork and offline data. Cleared items download again when needed.");
    ui.text("img",
            "Artwork in memory: " + zg::formatBytes(ui.images.memoryBytes()) + " (" + std::to_string(ui.images.entryCount()) +
                " images)",
            13, zui::kFontRegular, t.textMuted, 1);
    // The buttons go under one another when the card is too narrow for both.
    ui.begin("b", zui::Style{}.row().wrapping().spacing(10));
    zui::ButtonOptions plain;
    plain.variant = zui::ButtonVariant::Secondary;
    // The click comes after this function has returned, so the handler keeps a pointer to the
    // cache rather than anything local to this frame.
    zui::ImageCache* images = &ui.images;
    zui::button(ui, "img", "Clear artwork cache", [s, images] {
        images->clearDiskCache();
        s->toast("Artwork cache cleared", "", zui::ToastKind::Success);
    }, plain);
    zui::button(ui, "data", "Clear offline data", [s] {
        // A missing database is turned into the same kind of result as a failed clear, so one test
        // below handles both: without a database the player sees "Couldn't clear data" with "No
        // local database." under it.
        auto cleared = s->model.services.localDb
                           ? s->model.services.localDb->clearCache()
                           : std::expected<void, Error>(std::unexpected(Error(Error::Kind::Internal, "db_error", "No local database.")));
        if (cleared) s->toast("Offline data cleared", "Fresh data loads from the platform.", zui::ToastKind::Success);
        else s->toast("Couldn't clear data", cleared.error().message, zui::ToastKind::Error);
        // Runs after the clearing, so the reload does not have its fresh data wiped. It runs
        // whether or not the clearing worked.
        s->model.refreshAll();
    }, plain);
    ui.end();
}

} // namespace zg::features
