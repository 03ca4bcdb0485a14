/*
 * Draws one status page from the current state of the session, the downloads and the local
 * database. It keeps nothing between calls: each build asks its sources again, so a change shows
 * at the next build. The pointers in the sources must be set before the call.
 */
#include "app/status_screen.h"

#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/local_db.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

namespace zg::app {
namespace {

std::string sessionText(const services::AuthSession& auth) {
    switch (auth.state()) {
    case services::AuthState::SignedIn: {
        // The session can be signed in with no user at hand; the text then reads "Signed in as
        // player".
        const auto user = auth.user();
        std::string text = "Signed in as " + (user ? user->display_name : std::string("player"));
        if (auth.isOffline()) text += " (offline)";
        return text;
    }
    case services::AuthState::SigningIn: return "Signing in\u2026";
    case services::AuthState::Restoring: return "Restoring your session\u2026";
    default: return "Signed out";
    }
}

} // namespace

void buildStatusScreen(zui::Ui& ui, const StatusSources& sources) {
    const auto& t = zui::theme();
    // Stays open until the last `end` of the function, so both lists nest inside it; every `begin`
    // needs its own `end`.
    ui.begin("status", zui::Style{}.fill().pad(t.space6).spacing(t.space5));
    zui::brandWordmark(ui, "brand", 36);
    ui.text("session", sessionText(*sources.auth), t.fontSizeLarge, 2, t.text);
    ui.text("platform", "Platform " + sources.apiBase, t.fontSizeSmall, 0, t.textMuted);

    zui::sectionHeader(ui, "downloads-header", "Downloads");
    const auto jobs = sources.downloads->jobs();
    ui.begin("downloads", zui::Style{}.spacing(t.space2));
    for (const auto& job : jobs) {
        zui::ListRowOptions row;
        row.icon = zui::iconByName("download");
        // A job without a name shows its game id, so the row is never left untitled for want of a
        // name.
        row.title = job.name.empty() ? job.gameId : job.name;
        row.subtitle = services::stateName(job.state);
        // Every row is called "row"; the container named after the game tells them apart.
        ui.begin(job.gameId);
        zui::listRow(ui, "row", row);
        ui.end();
    }
    if (jobs.empty()) ui.text("none", "Nothing is downloading.", t.fontSizeBody, 0, t.textMuted);
    ui.end();

    zui::sectionHeader(ui, "library-header", "Installed games");
    const auto installs = sources.db->installs();
    ui.begin("library", zui::Style{}.spacing(t.space2));
    for (const auto& game : installs) {
        zui::ListRowOptions row;
        row.icon = zui::iconByName("gamepad-2");
        row.title = game.name;
        row.subtitle = "Version " + game.version;
        ui.begin(game.game_id);
        zui::listRow(ui, "row", row);
        ui.end();
    }
    // Drawn before the list closes, so the placeholder takes the place the rows would have.
    if (installs.empty())
        zui::emptyState(ui, "empty", zui::iconByName("library"), "No games installed",
                        "Games you install appear here.");
    ui.end();
    ui.end();
}

} // namespace zg::app
