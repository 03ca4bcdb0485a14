#include "model/user.h"

#include "model/json_read.h"

namespace zg::model {

Result<Player> parsePlayer(const nlohmann::json& json) {
    FieldReader r(json, "player");
    Player p;
    r.require("id");
    p.id = r.string("id");
    p.handle = r.string("handle");
    p.display_name = r.string("display_name");
    p.avatar_url = r.string("avatar_url");
    p.bio = r.string("bio");
    p.created_at = r.time("created_at");
    if (r.failed()) return fail(r.error());
    return p;
}

Result<Privacy> parsePrivacy(const nlohmann::json& json) {
    FieldReader r(json, "privacy");
    Privacy p;
    r.stringOr("profile_visibility", p.profile_visibility);
    r.stringOr("presence_visibility", p.presence_visibility);
    r.stringOr("friend_requests", p.friend_requests);
    p.show_game_activity = r.boolean("show_game_activity", true);
    r.stringOr("leaderboard_visibility", p.leaderboard_visibility);
    if (r.failed()) return fail(r.error());
    return p;
}

Result<User> parseUser(const nlohmann::json& json) {
    FieldReader r(json, "user");
    User u;
    r.require("id");
    u.id = r.string("id");
    u.handle = r.string("handle");
    u.display_name = r.string("display_name");
    u.email = r.string("email");
    u.email_verified = r.boolean("email_verified", false);
    u.avatar_url = r.string("avatar_url");
    u.bio = r.string("bio");
    u.created_at = r.time("created_at");
    u.mfa_enabled = r.boolean("mfa_enabled", false);
    r.nested("privacy", parsePrivacy, u.privacy);
    u.roles = r.strings("roles");
    if (r.failed()) return fail(r.error());
    return u;
}

Result<SessionInfo> parseSessionInfo(const nlohmann::json& json) {
    FieldReader r(json, "session");
    SessionInfo s;
    r.require("id");
    s.id = r.string("id");
    s.device_name = r.string("device_name");
    s.platform = r.string("platform");
    s.created_at = r.time("created_at");
    s.last_used_at = r.time("last_used_at");
    s.current = r.boolean("current", false);
    if (r.failed()) return fail(r.error());
    return s;
}

Result<Entitlement> parseEntitlement(const nlohmann::json& json) {
    FieldReader r(json, "entitlement");
    Entitlement e;
    r.require("id");
    e.id = r.string("id");
    e.product_id = r.string("product_id");
    e.game_id = r.string("game_id");
    e.kind = r.string("kind");
    e.source = r.string("source");
    e.granted_at = r.time("granted_at");
    e.revoked_at = r.time("revoked_at");
    if (r.failed()) return fail(r.error());
    return e;
}

} // namespace zg::model
