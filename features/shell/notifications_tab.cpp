// The notification feed of the Friends page, with mark-one and mark-all as read.
#include "features/model/app_model.h"
#include "features/shell/friends_tabs.h"
#include "features/shell/notification_text.h"
#include "features/shell/session_guarded.h"
#include "features/shell/shell.h"

#include "core/format.h"
#include "services/api_client.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/list_row.h"
#include "ui/widgets/notices.h"

namespace zg::features {

namespace {

// Sends the request and returns at once. The answer is wrapped in sessionGuarded with the shell's
// `alive` token because it arrives later and uses the raw pointer `s`.
void markAllRead(Shell* s) {
    services::RequestOptions options;
    options.timeoutMs = 20000;
    s->model.services.platformApi->client().request(
        "POST", "/notifications/read-all", nlohmann::json::object(),
        sessionGuarded(s->alive, s->model, [s](Result<nlohmann::json> r) {
            // Only a failure is announced; on success the reloaded feed is the feedback.
            if (!r) s->toast("Couldn't update notifications", r.error().message, zui::ToastKind::Error);
            // Even a refused mark may have reached the server.
            s->model.reloadNotificationsAfterChange();
        }),
        options);
}

} // namespace

void buildNotificationsFeed(Shell& shell, zui::Ui& ui) {
    const auto& feed = shell.model.notifications.value;
    if (feed.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("bell"), "You're all caught up");
        return;
    }
    // The callbacks below run after this function has returned, so they hold this pointer by
    // value.
    Shell* s = &shell;
    ui.begin("bar", zui::Style{}.row().justifyContent(zui::Justify::End));
    zui::ButtonOptions all;
    all.variant = zui::ButtonVariant::Ghost;
    all.size = zui::ButtonSize::Small;
    all.icon = zui::iconByName("check");
    zui::button(ui, "all", "Mark all as read", [s] { markAllRead(s); }, all);
    ui.end();

    // One clock reading for the whole list, so all ages are measured from the same moment.
    std::int64_t now = zg::unixNow();
    ui.begin("list", zui::Style{}.column().spacing(6));
    for (std::size_t i = 0; i < feed.size(); ++i) {
        const model::Notification& n = feed[i];
        // A read time of 0 marks an unread notification.
        bool unread = n.read_at == 0;
        // Copied because the click comes later, when a reload may have replaced the feed and left
        // `n` dangling.
        std::string id = n.id;
        zui::ListRowOptions row;
        row.icon = zui::iconByName(notificationIconName(n.type));
        row.title = notificationSentence(n);
        row.subtitle = zg::formatTimeAgo(n.created_at, now);
        row.trailing = unread ? "New" : "";
        zui::Node* node = zui::listRow(ui, "n" + std::to_string(i), row, [s, id, unread] {
            // Clicking a row that was already read when drawn does nothing. For an unread one the
            // feed is reloaded whether or not the mark succeeded, so the row shows what the server
            // holds.
            if (!unread) return;
            s->model.services.platformApi->markNotificationRead(id, sessionGuarded(s->alive, s->model, [s](Result<bool>) {
                s->model.reloadNotificationsAfterChange();
            }));
        });
        if (unread) node->background = zui::theme().surface;
    }
    ui.end();
}

} // namespace zg::features
