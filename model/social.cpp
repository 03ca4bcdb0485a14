#include "model/social.h"

#include "model/json_read.h"

namespace zg::model {

Result<Presence> parsePresence(const nlohmann::json& json) {
    FieldReader r(json, "presence");
    Presence p;
    p.user_id = r.string("user_id");
    r.stringOr("state", p.state);
    p.game_id = r.string("game_id");
    p.lobby_id = r.string("lobby_id");
    if (const nlohmann::json* richValue = r.object("rich")) {
        FieldReader rich(*richValue, "rich");
        p.status = rich.string("status");
        p.details = rich.string("details");
        if (rich.failed()) return fail(rich.error());
    }
    p.updated_at = r.time("updated_at");
    if (r.failed()) return fail(r.error());
    return p;
}

Result<Friend> parseFriend(const nlohmann::json& json) {
    FieldReader r(json, "friend");
    Friend f;
    r.require("user");
    r.nested("user", parsePlayer, f.user);
    f.since = r.time("since");
    r.nested("presence", parsePresence, f.presence);
    if (f.presence.user_id.empty()) f.presence.user_id = f.user.id;
    if (r.failed()) return fail(r.error());
    return f;
}

std::vector<FriendRequest> readFriendRequestList(FieldReader& outer, const char* key, const char* preferredKey) {
    return outer.list<FriendRequest>(key, [preferredKey](const nlohmann::json& element) -> Result<FriendRequest> {
        FieldReader r(element, "friend_request");
        FriendRequest request;
        r.require("id");
        request.id = r.string("id");
        const char* counterpart = r.has(preferredKey) ? preferredKey
                                  : r.has("user")     ? "user"
                                  : r.has("from")     ? "from"
                                                      : "to";
        r.require(counterpart);
        r.nested(counterpart, parsePlayer, request.user);
        request.created_at = r.time("created_at");
        if (r.failed()) return fail(r.error());
        return request;
    });
}

Result<FriendRequests> parseFriendRequests(const nlohmann::json& json) {
    FieldReader r(json, "friend_requests");
    FriendRequests requests;
    requests.incoming = readFriendRequestList(r, "incoming", "from");
    requests.outgoing = readFriendRequestList(r, "outgoing", "to");
    if (r.failed()) return fail(r.error());
    return requests;
}

Result<Notification> parseNotification(const nlohmann::json& json) {
    FieldReader r(json, "notification");
    Notification n;
    r.require("id");
    n.id = r.string("id");
    n.type = r.string("type");
    if (const nlohmann::json* data = r.find("data")) n.data = *data;
    n.created_at = r.time("created_at");
    n.read_at = r.time("read_at");
    if (r.failed()) return fail(r.error());
    return n;
}

Result<Announcement> parseAnnouncement(const nlohmann::json& json) {
    FieldReader r(json, "announcement");
    Announcement a;
    r.require("id");
    a.id = r.string("id");
    a.title = r.string("title");
    a.body = r.string("body");
    a.url = r.string("url");
    a.game_id = r.string("game_id");
    a.published_at = r.time("published_at");
    if (r.failed()) return fail(r.error());
    return a;
}

} // namespace zg::model
