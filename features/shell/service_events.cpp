// Toasts, and the Shell's reactions to download jobs, game exits and uninstalls.
#include "features/model/app_model.h"
#include "features/shell/shell.h"
#include "features/model/notice_subjects.h"
#include "services/download_manager.h"
#include "ui/app.h"
#include "ui/ui.h"
#include "ui/window.h"

#include <string>

namespace zg::features {

namespace {
constexpr double kToastSeconds = 4.0;
}

void Shell::toast(std::string title, std::string body, zui::ToastKind kind, std::string subject,
                  zui::ToastUnseen unseen) {
    if (!app.ui) return;
    toasts.push(*app.ui, std::move(title), std::move(body), kind, kToastSeconds, std::move(subject), unseen);
    if (kind == zui::ToastKind::Success && model.settings.controller_vibration &&
        app.ui->inputMode == zui::InputMode::Gamepad && app.window)
        app.window->rumble(0.25f, 80);
}

void Shell::onDownloadEvent(services::JobSnapshot const& job) {
    if (job.state == services::JobState::Installed) {
        model.updates.erase(job.gameId);
        if (model.settings.notify_downloads)
            toast(job.name + (job.isUpdate ? " updated" : " installed"), "Ready to play.", zui::ToastKind::Success,
                  gameSubject(job.gameId));
    } else if (job.state == services::JobState::Failed) {
        toast(job.name + ": download failed", job.error.message, zui::ToastKind::Error, gameSubject(job.gameId));
    }
    // While downloads run, the download tick redraws at reading pace; an event only starts
    // that tick when none is armed (a toast above asks for its own frame).
    if (redrawTimer == 0) redraw();
}

void Shell::onGameExited(std::string const& gameId, int exitCode, long long /*secondsPlayed*/) {
    // A game the player stopped ends with whatever code the stop gave it.
    bool const requested = stopRequested.erase(gameId) > 0;
    if (exitCode != 0 && !requested)
        toast(model.gameTitle(gameId) + " closed unexpectedly", "Exit code " + std::to_string(exitCode),
              zui::ToastKind::Error, gameSubject(gameId));
    model.refreshLibrary();
    model.refreshHomeFeed();
    // Stopped by the uninstall dialog: its folder is free now.
    if (uninstallAfterStop.erase(gameId) > 0)
        if (services::DownloadManager* downloads = model.services.downloadManager)
            downloads->uninstall(gameId, uninstallDone(gameId));
    redraw();
}

std::function<void(Result<bool>)> Shell::uninstallDone(std::string gameId) {
    std::weak_ptr<int> live = alive;
    return [this, live, gameId = std::move(gameId)](Result<bool> result) {
        if (!live.lock()) return;
        if (!result) {
            toast("Uninstall failed", result.error().message, zui::ToastKind::Error, gameSubject(gameId));
        } else {
            toast(model.gameTitle(gameId) + " uninstalled", {}, zui::ToastKind::Success, gameSubject(gameId));
        }
        redraw();
    };
}

} // namespace zg::features
