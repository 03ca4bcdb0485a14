/*
 * Turns a notification into the icon name and the sentence its feed row shows. Both choices go by
 * the type, and the sentence fills in names through notificationField, so missing or oddly typed
 * data gives an empty string instead of an exception.
 */
#include "features/shell/notification_text.h"

namespace zg::features {

std::string notificationField(const model::Notification& n, const char* key) {
    if (!n.data.is_object()) return {};
    auto it = n.data.find(key);
    // The type check matters: get<std::string>() throws on a number or an object.
    return it != n.data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const char* notificationIconName(std::string_view type) {
    // Prefixes cover whole families, so "friend.request" and "friend.accepted" share an icon;
    // "security" must match exactly.
    if (type.starts_with("friend")) return "user-plus";
    if (type.starts_with("invite")) return "gamepad-2";
    if (type.starts_with("achievement")) return "trophy";
    if (type == "security") return "shield";
    return "bell";
}

static std::string securitySentence(const std::string& event) {
    // The first match wins: an event holding both "password" and "session" is reported as a
    // password change.
    if (event.find("password") != std::string::npos) return "Your password was changed";
    if (event.find("mfa") != std::string::npos) return "Two-step verification settings changed";
    if (event.find("passkey") != std::string::npos) return "Your passkeys changed";
    if (event.find("session") != std::string::npos || event.find("login") != std::string::npos)
        return "New sign-in to your account";
    return "Security alert on your account";
}

std::string notificationSentence(const model::Notification& n) {
    // A message in the data overrides any sentence built here, whatever the type.
    if (std::string message = notificationField(n, "message"); !message.empty()) return message;
    if (n.type == "friend.request") return notificationField(n, "display_name") + " sent you a friend request";
    if (n.type == "friend.accepted") return notificationField(n, "display_name") + " accepted your friend request";
    if (n.type == "invite.received") return notificationField(n, "from_display_name") + " invited you to play";
    if (n.type == "achievement.unlocked") {
        std::string name = notificationField(n, "name");
        return name.empty() ? "Achievement unlocked" : "Achievement unlocked: " + name;
    }
    if (n.type == "security") return securitySentence(notificationField(n, "event"));
    std::string title = notificationField(n, "title");
    return title.empty() ? "New notification" : title;
}

} // namespace zg::features
