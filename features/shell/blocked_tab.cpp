// The Blocked tab: blocked players, each unblocked at once.
#include "features/model/app_model.h"
#include "features/shell/friends_tabs.h"
#include "features/shell/server_urls.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "ui/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

namespace zg::features {

void buildBlockedTab(Shell& shell, zui::Ui& ui) {
    // Refers straight into the model's list, which is read afresh at each build.
    const auto& blocked = shell.model.blocked.value;
    if (blocked.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("ban"), "No blocked players");
        return;
    }
    Shell* s = &shell;
    ui.begin("list", zui::Style{}.column().spacing(6));
    for (std::size_t i = 0; i < blocked.size(); ++i) {
        const model::Player& p = blocked[i];
        // Copied for the button's callback, because p refers into the model's list, which may have
        // been reloaded before the press.
        std::string id = p.id;
        ui.begin("b" + std::to_string(i), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        zui::ListRowOptions row;
        row.image = serverUrl(shell.hooks.apiBase, p.avatar_url);
        row.title = p.display_name;
        row.subtitle = "@" + p.handle;
        // No action is passed, so the row only shows the player; the button beside it is the one
        // thing to press.
        growing(zui::listRow(ui, "row", row));
        zui::ButtonOptions unblock;
        unblock.variant = zui::ButtonVariant::Secondary;
        unblock.size = zui::ButtonSize::Small;
        zui::button(ui, "unblock", "Unblock", [s, id] {
            // No row is taken out here. The player leaves the tab when the reloaded list no longer
            // has them, and the reload is asked for after a failure as well, so the tab follows
            // the server's list either way.
            s->model.services.platformApi->unblockPlayer(id, sessionGuarded(s->alive, s->model, [s](Result<bool> r) {
                if (!r) s->toast("Couldn't unblock", r.error().message, zui::ToastKind::Error);
                s->model.reloadFriendsAfterChange();
            }));
        }, unblock);
        ui.end();
    }
    ui.end();
}

} // namespace zg::features
