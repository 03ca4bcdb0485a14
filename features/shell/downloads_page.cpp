// The Downloads page: the bandwidth limit, one card per unfinished install, the jobs
// finished in this run, and the installed games with their disk use.
#include "features/model/app_model.h"
#include "features/shell/download_text.h"
#include "features/shell/settings_card.h"
#include "features/shell/server_urls.h"
#include "features/shell/shell.h"

#include "core/format.h"
#include "platform/system.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/indicators.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

namespace zg::features {

namespace {

void buildBandwidthRow(Shell& shell, zui::Ui& ui) {
    // Static because the dropdown receives its address. It is set from the settings on each build,
    // so a limit changed on the settings card shows here too.
    static int selected = 0;
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    ui.begin("bw", zui::Style{}.row().spacing(16).alignItems(zui::Align::Center));
    ui.icon("i", zui::iconByName("zap"), 16, t.textMuted);
    ui.text("t", "Bandwidth limit", 14, zui::kFontMedium, t.textMuted, 1);
    ui.begin("dd", zui::Style{}.column().w(180));
    std::vector<std::string> labels;
    for (const BandwidthStep& step : kBandwidthSteps) labels.emplace_back(step.label);
    selected = bandwidthIndex(shell.model.settings.bandwidth_limit);
    zui::dropdown(ui, "dd", "Bandwidth limit", labels, &selected, [s](int i) {
        s->model.settings.bandwidth_limit = bandwidthValue(i);
        s->model.saveSettings();
    });
    ui.end();
    ui.end();
}

// Below this logical window width a download's buttons go under its name.
constexpr float kStackJobActionsBelow = 600;

// Builds the content of one card: icon, name and status, then the buttons, then the bar with its
// byte and percent line. The snapshot is only read during the build; the buttons act through the
// download manager by game id.
void buildActiveJob(Shell& shell, zui::Ui& ui, const services::JobSnapshot& job) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    // Not null here, because buildDownloads has jobs to show only when the manager exists. The
    // button callbacks rely on that and call it without a check.
    services::DownloadManager* downloads = shell.model.services.downloadManager;
    // Copied because the callbacks run on a later click, when the snapshot in buildDownloads'
    // local vector is gone.
    std::string gameId = job.gameId;
    ui.begin("top", zui::Style{}.row().spacing(16).alignItems(zui::Align::Center));
    shell.gameIcon(ui, "symbol", shell.gameLogoUrl(gameId), 44, job.name);
    ui.begin("t", zui::Style{}.column().wGrow().spacing(4));
    ui.text("name", job.isUpdate ? job.name + " — update" : job.name, 16, zui::kFontSemiBold, t.text, 2);
    ui.text("s", jobStatusLine(job), 13, zui::kFontRegular, t.textMuted, 2);
    ui.end();
    // In the smallest windows at large interface sizes the buttons take a row of their own
    // under the name, which keeps its words whole.
    const bool stacked = ui.logicalWidth() < kStackJobActionsBelow;
    if (stacked) {
        // Closes "top" early and opens "actions" in its place, so the single end after the Cancel
        // button closes whichever row is open. Begin and end stay balanced in both layouts.
        ui.end();
        ui.begin("actions", zui::Style{}.row().spacing(16).alignItems(zui::Align::Center));
    }
    zui::ButtonOptions o;
    // Every unfinished state other than Paused gets the Pause button, so a job that is queued or
    // verifying has it as well.
    if (job.state == services::JobState::Paused) {
        o.variant = zui::ButtonVariant::Primary;
        o.icon = zui::iconByName("play");
        zui::button(ui, "resume", "Resume", [s, downloads, gameId] {
            // The redraw after the call lets the card show the job's new state.
            downloads->resume(gameId);
            s->redraw();
        }, o);
    } else {
        o.variant = zui::ButtonVariant::Secondary;
        o.icon = zui::iconByName("pause");
        zui::button(ui, "pause", "Pause", [s, downloads, gameId] {
            downloads->pause(gameId);
            s->redraw();
        }, o);
    }
    zui::iconButton(ui, "cancel", zui::iconByName("x"), "Cancel", [s, downloads, gameId] {
        downloads->cancel(gameId);
        s->redraw();
    });
    ui.end();

    float p = jobProgress(job);
    zui::progressBar(ui, "bar", p, 6, t.accent);
    ui.begin("bytes", zui::Style{}.row().justifyContent(zui::Justify::SpaceBetween));
    ui.text("b", jobBytesLine(job), 12, zui::kFontMedium, t.textFaint, 1);
    // The cast drops the fraction instead of rounding, so 0.996 shows as 99% and 100% is not shown
    // early.
    ui.text("p", std::to_string(static_cast<int>(p * 100)) + "%", 12, zui::kFontSemiBold, t.textMuted, 1);
    ui.end();
}

// Builds one row for a job that is installed, failed or cancelled. Only a failed job gets the
// Retry and Dismiss buttons beside it; the other two are just a link to the game's page.
void buildRecentJob(Shell& shell, zui::Ui& ui, const services::JobSnapshot& job, std::int64_t now) {
    Shell* s = &shell;
    std::string gameId = job.gameId;
    bool failed = job.state == services::JobState::Failed;
    zui::ListRowOptions row;
    row.icon = zui::iconByName(failed ? "triangle-alert"
                               : job.state == services::JobState::Cancelled ? "circle-x"
                                                                            : "circle-check");
    row.title = job.name;
    // A failed job shows its error message in place of the state and version, for example
    // "Installed · v1.4.2".
    row.subtitle = failed ? job.error.message
                          : std::string(services::stateName(job.state)) + (job.version.empty() ? "" : " · v" + job.version);
    // A finish time of 0 means that none is recorded, and the row then shows no age.
    row.trailing = job.finishedAt != 0 ? zg::formatTimeAgo(job.finishedAt, now) : "";
    zui::Node* node = zui::listRow(ui, "row", row, [s, gameId] { s->navigate(Shell::Page::Game, gameId); });
    // The row takes the width left over, which keeps Retry and Dismiss at its right side.
    node->style.widthKind = zui::SizeKind::Grow;
    node->style.width = 1;
    if (failed) {
        zui::ButtonOptions retry;
        retry.variant = zui::ButtonVariant::Secondary;
        retry.size = zui::ButtonSize::Small;
        retry.icon = zui::iconByName("rotate-ccw");
        zui::button(ui, "retry", "Retry", [s, gameId] { s->queueInstall(gameId); }, retry);
        // A failed install's reason stays, across restarts too, until it is dismissed here.
        zui::iconButton(ui, "dismiss", zui::iconByName("x"), "Dismiss", [s, gameId] {
            // The manager is looked up at the click, and without one only the redraw happens.
            if (services::DownloadManager* downloads = s->model.services.downloadManager) downloads->dismiss(gameId);
            s->redraw();
        });
    }
}

// Starts a file check whose result arrives later in the callback. An error means that the check
// itself did not complete, true means that the files match, and false means that damage was found
// and a repair is queued.
void verify(Shell* s, std::string gameId) {
    // The callback holds only a weak reference, so it does not prolong the life of the token. It
    // has to test the token before its first use of s, because the Shell may be gone by then.
    std::weak_ptr<int> alive = s->alive;
    s->model.services.downloadManager->verify(gameId, [s, alive, gameId](Result<bool> r) {
        if (alive.expired()) return;
        if (!r) {
            s->toast("Verification failed", r.error().message, zui::ToastKind::Error);
        } else if (*r) {
            s->toast("All files verified", s->model.gameTitle(gameId), zui::ToastKind::Success);
        } else {
            s->toast("Damaged files found", "Repairing " + s->model.gameTitle(gameId), zui::ToastKind::Error);
            // Repair has no path of its own: it goes through the same queue call as Retry.
            s->queueInstall(gameId);
        }
    });
}

void buildInstalled(Shell& shell, zui::Ui& ui) {
    const zui::Theme& t = zui::theme();
    Shell* s = &shell;
    std::vector<services::InstallRecord> installed = shell.model.installedGames();
    std::uint64_t used = 0;
    // A negative size counts as 0. Cast directly to unsigned, -1 would become 18446744073709551615
    // and wreck the sum.
    for (const auto& record : installed) used += static_cast<std::uint64_t>(std::max<std::int64_t>(record.size_bytes, 0));
    const std::string& folder = shell.model.settings.library_dir;
    std::string line = zg::formatBytes(used) + " used";
    // Free space is optional: without a system service, or when the query gives no value, the line
    // goes straight from the used size to the folder.
    if (platform::System* system = shell.model.services.system)
        if (auto free = system->freeDiskSpace(std::filesystem::path(folder))) line += " · " + zg::formatBytes(*free) + " free";
    line += " · " + folder;
    // A long library folder can pass the two lines: the whole line is offered on hover.
    ui.text("disk", line, 13, zui::kFontRegular, t.textMuted, 2)->extras().tooltip = line;

    if (installed.empty()) {
        zui::emptyState(ui, "none", zui::iconByName("hard-drive"), "No games installed", "",
                        shell.offlineBrowsing ? "" : "Go to library", [s] { s->navigate(Shell::Page::Library, ""); });
        // Leaves before "installs" is opened, so there is no container to close on this path.
        return;
    }
    ui.begin("installs", zui::Style{}.column().spacing(6));
    for (std::size_t i = 0; i < installed.size(); ++i) {
        const services::InstallRecord& record = installed[i];
        // Copies for the callbacks below, since the records belong to a vector that ends with this
        // function.
        std::string gameId = record.game_id, name = record.name;
        ui.begin("g" + std::to_string(i), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        zui::ListRowOptions row;
        row.image = serverUrl(shell.hooks.apiBase, shell.gameLogoUrl(gameId));
        // The gamepad icon stands in only when there is no logo address for the row.
        if (row.image.empty()) row.icon = zui::iconByName("gamepad-2");
        row.squareArt = true;
        row.title = name;
        row.subtitle = "v" + record.version + " · " + record.channel;
        row.trailing = zg::formatBytes(static_cast<std::uint64_t>(std::max<std::int64_t>(record.size_bytes, 0)));
        zui::Node* node = zui::listRow(ui, "row", row, [s, gameId] { s->navigate(Shell::Page::Game, gameId); });
        node->style.widthKind = zui::SizeKind::Grow;
        node->style.width = 1;
        zui::iconButton(ui, "verify", zui::iconByName("shield"), "Verify files", [s, gameId] { verify(s, gameId); });
        zui::iconButton(ui, "uninstall", zui::iconByName("trash-2"), "Uninstall", [s, gameId, name] {
            // Nothing is removed here. The click only records which dialog to show and for which
            // game, and the id and name are set together so that the dialog's text and its target
            // agree.
            s->dialog = Shell::Dialog::Uninstall;
            s->dialogTarget = gameId;
            s->dialogTargetName = name;
            s->redraw();
        });
        ui.end();
    }
    ui.end();
}

} // namespace

void Shell::buildDownloads(zui::Ui& ui) {
    // This one list of snapshots serves the whole build. The active and done lists hold pointers
    // into it, so it must not grow or be reordered after the split below.
    std::vector<services::JobSnapshot> jobs;
    if (model.services.downloadManager) jobs = model.services.downloadManager->jobs();
    std::vector<const services::JobSnapshot*> active, done;
    // The conditional picks the vector itself, not a copy, so each job lands in exactly one list
    // and keeps the manager's order.
    for (const auto& job : jobs) (isActiveJob(job.state) ? active : done).push_back(&job);

    buildHeader(ui, "Downloads", active.empty() ? "Nothing downloading right now." : std::to_string(active.size()) + " in progress");
    buildBandwidthRow(*this, ui);

    if (!active.empty()) {
        ui.begin("active", zui::Style{}.column().spacing(12));
        for (std::size_t i = 0; i < active.size(); ++i)
            settingsCard(ui, "j" + std::to_string(i), [&] { buildActiveJob(*this, ui, *active[i]); });
        ui.end();
    }
    if (!done.empty()) {
        zui::sectionHeader(ui, "done-h", "Recent");
        // Read once so that all the ages in the list are measured from the same moment.
        std::int64_t now = zg::unixNow();
        ui.begin("done", zui::Style{}.column().spacing(6));
        for (std::size_t i = 0; i < done.size(); ++i) {
            ui.begin("d" + std::to_string(i), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
            buildRecentJob(*this, ui, *done[i], now);
            ui.end();
        }
        ui.end();
    }
    zui::sectionHeader(ui, "disk-h", "Installed games");
    buildInstalled(*this, ui);
}

} // namespace zg::features
