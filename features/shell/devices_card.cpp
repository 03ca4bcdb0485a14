// The Account section's list of signed-in devices, each but this one revocable.
#include "features/model/app_model.h"
#include "features/shell/settings_card.h"
#include "features/shell/settings_cards.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "core/format.h"
#include "services/host_platform.h"
#include "ui/icons.h"
#include "ui/widgets/button.h"
#include "ui/widgets/list_row.h"

namespace zg::features {

// Lists model.sessions in its stored order, one row per session. A revoke goes to the server, and
// the list changes only through the account refresh that follows the answer.
void devicesCard(Shell& shell, zui::Ui& ui) {
    Shell* s = &shell;
    settingLabel(ui, "l", "Signed-in devices", "Revoke access for devices you don't recognise.");
    // Read once, so that the ages in all rows are measured from the same moment.
    std::int64_t now = zg::unixNow();
    const auto& sessions = shell.model.sessions.value;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const model::SessionInfo& session = sessions[i];
        // The index makes the id unique even when two devices share a name.
        ui.begin("s" + std::to_string(i), zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        zui::ListRowOptions row;
        row.icon = zui::iconByName("monitor");
        row.title = session.device_name;
        row.subtitle = services::platformDisplayName(session.platform) + " · last used " + zg::formatTimeAgo(session.last_used_at, now);
        row.trailing = session.current ? "This device" : "";
        zui::Node* node = zui::listRow(ui, "row", row);
        node->style.widthKind = zui::SizeKind::Grow;
        node->style.width = 1;
        if (!session.current) {
            zui::ButtonOptions revoke;
            revoke.variant = zui::ButtonVariant::Ghost;
            revoke.size = zui::ButtonSize::Small;
            // The id is copied because `session` refers into the model's list, which a refresh can
            // replace before the click.
            zui::button(ui, "revoke", "Revoke", [s, id = session.id] {
                s->model.services.platformApi->revokeSession(id, sessionGuarded(s->alive, s->model, [s](Result<bool> r) {
                    if (!r) s->toast("Couldn't revoke session", r.error().message, zui::ToastKind::Error);
                    // Also runs after a failure, so a list that no longer matches the server is
                    // reloaded either way.
                    s->model.refreshAccount();
                }));
            }, revoke);
        }
        ui.end();
    }
}

} // namespace zg::features
