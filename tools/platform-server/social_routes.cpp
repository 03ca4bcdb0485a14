// Players, friends and requests, blocks, notifications, invites and presence.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/catalogue_view.h"

#include <algorithm>
#include <cctype>

namespace zg::tools {

namespace {

std::string lower(std::string text) {
    // The cast matters: std::tolower has undefined behaviour for negative values other than EOF,
    // and char may be signed, so UTF-8 bytes above 127 must go in as unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Gives an empty string both when the key is missing and when its value is not a string, so
// {"handle": 5} reads as no handle. Callers test for empty instead of handling type errors.
std::string text(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

HttpResponse playerNotFound() { return HttpResponse::error(404, "player_not_found", "No such player."); }

// Null for an unknown id and for an account marked with "deleted_at", so callers need not tell the
// two apart. The pointer leads into the shared document: use it only while ctx.store.mutex is
// held.
nlohmann::json* livePlayer(Context& ctx, const std::string& id) {
    nlohmann::json* user = findUser(ctx, id);
    return user && !user->contains("deleted_at") ? user : nullptr;
}

// Maps each friend's id to the time the friendship began. The entry is created on first use, so
// even a lookup can change the document: call it with the store's mutex held.
nlohmann::json& friendsOf(Context& ctx, const std::string& userId) {
    return objectAt(objectAt(ctx.store.doc, "friends"), userId);
}

// True if either player has blocked the other. Blocks are stored one way, under the blocker's id,
// so both lists are searched; for a player without a list field() gives an empty object and the
// loop finds nothing.
bool blocked(Context& ctx, const std::string& a, const std::string& b) {
    auto has = [&](const std::string& x, const std::string& y) {
        for (const auto& id : field(field(ctx.store.doc, "blocks"), x))
            if (id == y) return true;
        return false;
    };
    return has(a, b) || has(b, a);
}

// What `viewer` may see of `userId`'s presence.
nlohmann::json presenceFor(Context& ctx, const std::string& userId) {
    // Works on a copy, so the stored state stays "invisible" while viewers get "offline". A stored
    // state "invisible" with game_id "g1" comes out as "offline" with an empty game_id; a player
    // with no stored presence gets the same two values.
    nlohmann::json p = field(field(ctx.store.doc, "presence"), userId);
    if (!p.is_object()) p = nlohmann::json::object();
    if (p.value("state", "") == "invisible" || p.value("state", "").empty()) p["state"] = "offline";
    // Runs after the rewrite above so that it covers invisible players too; in the other order
    // their game would give them away.
    if (p["state"] == "offline") p["game_id"] = "";
    p["user_id"] = userId;
    return p;
}

bool shareAFriend(Context& ctx, const std::string& a, const std::string& b) {
    // This reference stays good even if the friendsOf call below adds an entry: nlohmann::json
    // keeps its objects in a std::map, whose nodes do not move.
    const nlohmann::json& theirs = friendsOf(ctx, b);
    for (const auto& [id, since] : friendsOf(ctx, a).items())
        if (theirs.contains(id)) return true;
    return false;
}

// The profile_visibility rule: everyone, friends (and the player), or the player only.
bool profileVisibleTo(Context& ctx, const nlohmann::json& target, const std::string& viewerId) {
    // The order of the tests matters: players see their own profile even when it is "private". An
    // empty viewer id fails the "friends" test, and a missing setting counts as "public".
    std::string targetId = target.value("id", "");
    if (viewerId == targetId) return true;
    std::string setting = field(target, "privacy").value("profile_visibility", "public");
    if (setting == "private") return false;
    if (setting == "friends") return !viewerId.empty() && friendsOf(ctx, targetId).contains(viewerId);
    return true;
}

// Writes both halves of the friendship with one timestamp. Other code looks at one side only, as
// unfriend() does with the caller's list, so a half-written pair would give the two players
// different answers.
void makeFriends(Context& ctx, const std::string& a, const std::string& b) {
    std::string now = isoNow();
    friendsOf(ctx, a)[b] = now;
    friendsOf(ctx, b)[a] = now;
}

// Removes requests in both directions. The survivors are moved into a new array that replaces the
// old one, so iterators and element references into "friend_requests" are dead after this call; a
// reference to the array itself stays valid.
void dropRequestsBetween(Context& ctx, const std::string& a, const std::string& b) {
    nlohmann::json& requests = arrayAt(ctx.store.doc, "friend_requests");
    nlohmann::json kept = nlohmann::json::array();
    for (auto& r : requests)
        if (!((r["from"] == a && r["to"] == b) || (r["from"] == b && r["to"] == a))) kept.push_back(std::move(r));
    requests = std::move(kept);
}

HttpResponse sendRequest(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    // With an idempotency-key header, a repeated request gets the first answer again and has no
    // second effect. The memo joins user and key, "u1:friend:k7" for user u1 and key k7, so two
    // users can send the same key without meeting each other's answers.
    std::string key = req.header("idempotency-key");
    nlohmann::json& remembered = objectAt(ctx.store.doc, "idempotent_answers");
    std::string memo = who->userId + ":friend:" + key;
    if (!key.empty() && remembered.contains(memo)) return HttpResponse::json(200, remembered[memo]);

    std::string handle = text(body, "handle"), userId = text(body, "user_id");
    // Equal emptiness means that both fields were given or neither was: a handle together with a
    // user_id compares false with false and is refused, as is an empty object.
    if (handle.empty() == userId.empty())
        return HttpResponse::error(400, "invalid_request", "Give either a handle or a user id.");
    nlohmann::json* target = userId.empty() ? findUserByLogin(ctx, handle) : livePlayer(ctx, userId);
    // Keeps the match only if its handle equals the one asked for, letter case aside, so an
    // account that findUserByLogin matched in another way counts as no player. friendRequestLocked
    // turns the null target into a 404.
    if (target && !handle.empty() && lower(target->value("handle", "")) != lower(handle)) target = nullptr;
    HttpResponse answer = friendRequestLocked(ctx, who->userId, target);
    // Only successes are remembered, so a refused request can be tried again with the same key.
    // friendRequestLocked has already saved, but before this entry existed; the save below is the
    // one that stores it.
    if (answer.status == 200 && !key.empty()) remembered[memo] = nlohmann::json::parse(answer.body);
    ctx.store.save();
    return answer;
}

HttpResponse actOnRequest(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const std::string& action = req.param(1);
    if (action != "accept" && action != "decline" && action != "cancel")
        return HttpResponse::error(400, "invalid_action", "Use accept, decline or cancel.");
    nlohmann::json& requests = arrayAt(ctx.store.doc, "friend_requests");
    auto it = std::find_if(requests.begin(), requests.end(), [&](const nlohmann::json& r) { return r["id"] == req.param(0); });
    // Only the sender may cancel, and only the recipient may accept or decline. Someone else's
    // request gets the same 404 as an unknown id, so the answer does not reveal that it exists.
    bool mine = it != requests.end() && (action == "cancel" ? (*it)["from"] == who->userId : (*it)["to"] == who->userId);
    if (!mine) return HttpResponse::error(404, "request_not_found", "No such friend request.");
    // Copied before the erase, which destroys the element that `it` points to.
    std::string from = (*it)["from"], to = (*it)["to"];
    requests.erase(it);
    if (action == "accept") {
        makeFriends(ctx, from, to);
        // `to` is the caller here, since only the recipient gets as far as "accept"; the sender is
        // the one to be told.
        std::string name = findUser(ctx, to)->value("display_name", "");
        addNotificationLocked(ctx, from, "friend.accepted", {{"display_name", name}, {"message", name + " accepted your friend request."}});
        ctx.hub.pushToUser(from, "friend.accepted", {{"display_name", name}, {"user_id", to}});
    }
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse friends(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    // Without a sign-in the list is empty rather than an error. Friends with a deleted account are
    // left out of the answer, while their entries in the document remain.
    if (who->signedIn())
        for (const auto& [id, since] : friendsOf(ctx, who->userId).items())
            if (nlohmann::json* f = livePlayer(ctx, id))
                items.push_back({{"user", playerOf(*f)}, {"since", since}, {"presence", presenceFor(ctx, id)}});
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse friendRequests(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json incoming = nlohmann::json::array(), outgoing = nlohmann::json::array();
    for (const auto& r : field(ctx.store.doc, "friend_requests")) {
        // A request is stored once and serves both players: the caller's role decides which list
        // it joins, and the item then names only the other side.
        if (r["to"] == who->userId)
            incoming.push_back({{"id", r["id"]}, {"from", playerById(ctx, r["from"])}, {"created_at", r["created_at"]}});
        if (r["from"] == who->userId)
            outgoing.push_back({{"id", r["id"]}, {"to", playerById(ctx, r["to"])}, {"created_at", r["created_at"]}});
    }
    return HttpResponse::json(200, {{"incoming", incoming}, {"outgoing", outgoing}});
}

HttpResponse unfriend(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const std::string& other = req.param(0);
    // The caller's list is enough for this test because makeFriends writes both sides. Both are
    // erased below, or the other player would go on seeing the friendship.
    if (!friendsOf(ctx, who->userId).contains(other)) return HttpResponse::error(404, "not_friends", "You are not friends.");
    friendsOf(ctx, who->userId).erase(other);
    friendsOf(ctx, other).erase(who->userId);
    ctx.store.save();
    ctx.hub.pushToUser(other, "friend.removed", {{"user_id", who->userId}});
    return HttpResponse::ok();
}

HttpResponse blocks(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    // Lists the caller's own blocks; players who have blocked the caller do not show up here.
    for (const auto& id : field(field(ctx.store.doc, "blocks"), who->userId)) items.push_back(playerById(ctx, id));
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse block(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    std::string other = text(body, "user_id");
    if (!livePlayer(ctx, other)) return playerNotFound();
    if (other == who->userId) return HttpResponse::error(400, "cannot_block_self", "You cannot block yourself.");
    nlohmann::json& list = arrayAt(objectAt(ctx.store.doc, "blocks"), who->userId);
    if (std::find(list.begin(), list.end(), other) == list.end()) list.push_back(other);
    // Read before the erases, which would make it false. It decides whether the other player gets
    // "friend.removed", the same event as for a plain unfriend; the block itself is not announced.
    bool wereFriends = friendsOf(ctx, who->userId).contains(other);
    friendsOf(ctx, who->userId).erase(other);
    friendsOf(ctx, other).erase(who->userId);
    // Goes with the block because actOnRequest does not look at blocks: a request left waiting
    // could still be accepted.
    dropRequestsBetween(ctx, who->userId, other);
    ctx.store.save();
    if (wereFriends) ctx.hub.pushToUser(other, "friend.removed", {{"user_id", who->userId}});
    return HttpResponse::ok();
}

HttpResponse unblock(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json& list = arrayAt(objectAt(ctx.store.doc, "blocks"), who->userId);
    auto it = std::find(list.begin(), list.end(), req.param(0));
    if (it == list.end()) return HttpResponse::error(404, "not_blocked", "This player is not blocked.");
    // Lifts the caller's own block and nothing more: the friendship and requests that block()
    // removed do not come back, and a block set by the other player still holds.
    list.erase(it);
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse notifications(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = optionalUser(ctx, req);
    if (!who) return who.error();
    std::vector<nlohmann::json> items;
    for (const auto& n : field(field(ctx.store.doc, "notifications"), who->userId)) {
        nlohmann::json item = n;
        // A stored notification has no "read_at" until it is read. The 0 goes into the copy only,
        // since markRead takes a present "read_at" as already read.
        if (!item.contains("read_at")) item["read_at"] = 0;
        items.push_back(item);
    }
    // Newest first by comparing text, which works because isoNow writes fixed-width UTC: within a
    // day "09:59:00Z" sorts below "10:00:00Z". Entries of the same second come in no fixed order,
    // as std::sort is not stable.
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.value("created_at", "") > b.value("created_at", ""); });
    return HttpResponse::json(200, {{"items", items}});
}

// With `all` set, each entry is marked and an empty list is still a success; otherwise one id is
// looked for and an unknown one gives a 404. Entries already read keep their first read time.
HttpResponse markRead(Context& ctx, const HttpRequest& req, bool all) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    bool found = false;
    for (auto& n : arrayAt(objectAt(ctx.store.doc, "notifications"), who->userId)) {
        if (!all && n["id"] != req.param(0)) continue;
        found = true;
        if (!n.contains("read_at")) n["read_at"] = isoNow();
    }
    if (!all && !found) return HttpResponse::error(404, "notification_not_found", "No such notification.");
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse invite(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    std::string to = text(body, "to_user_id"), gameId = text(body, "game_id");
    // block() ends a friendship, so this check also turns away an invite to a former friend after
    // a block by either side.
    if (!friendsOf(ctx, who->userId).contains(to)) return HttpResponse::error(403, "not_friends", "You can only invite friends.");
    const nlohmann::json* game = findGame(ctx, gameId);
    if (!game) return HttpResponse::error(404, "game_not_found", "This game is not in the store.");
    std::string name = findUser(ctx, who->userId)->value("display_name", "");
    std::string message = text(body, "message");
    if (message.size() > 500) return HttpResponse::error(400, "message_too_long", "An invite message has at most 500 characters.");
    // An empty or missing message is replaced by a ready-made one, such as "Ana invited you to
    // play Chess." for a player named Ana and a game named Chess.
    addNotificationLocked(ctx, to, "invite", {{"from_display_name", name}, {"game_id", gameId}, {"name", game->value("name", "")},
                               {"message", message.empty() ? name + " invited you to play " + game->value("name", "") + "." : message}});
    ctx.store.save();
    ctx.hub.pushToUser(to, "invite.received", {{"game_id", gameId}, {"from_display_name", name}});
    return HttpResponse::ok();
}

HttpResponse putPresence(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    std::string state = text(body, "state");
    static const char* const states[] = {"online", "away", "in_game", "in_lobby", "offline", "invisible"};
    if (std::none_of(std::begin(states), std::end(states), [&](const char* s) { return state == s; }))
        return HttpResponse::error(400, "invalid_state", "state: not a presence state");
    // Both keys are always present and hold strings, so the comparison with the previous value
    // below reacts to changed text and not to a field left out of the request.
    nlohmann::json rich = {{"status", ""}, {"details", ""}};
    if (body.contains("rich") && body["rich"].is_object()) {
        rich["status"] = text(body["rich"], "status");
        rich["details"] = text(body["rich"], "details");
    }
    nlohmann::json& stored = objectAt(ctx.store.doc, "presence")[who->userId];
    // Copied because `stored` is a reference that the next statement overwrites. For a player's
    // first presence operator[] has just made a null here, hence the test for an object.
    nlohmann::json previous = stored.is_object() ? stored : nlohmann::json::object();
    stored = {{"user_id", who->userId}, {"state", state}, {"game_id", text(body, "game_id")}, {"lobby_id", text(body, "lobby_id")},
              {"rich", rich}, {"updated_at", isoNow()}};
    // Repeating the same state, game and rich text pushes nothing to friends, though updated_at
    // moves on. Going from "online" to "invisible" counts as a change, and friends then receive
    // "offline" from presenceFor.
    bool changed = previous.value("state", "") != state || nlohmann::json(previous.value("game_id", "")) != stored["game_id"] ||
                   field(previous, "rich") != rich;
    nlohmann::json visible = presenceFor(ctx, who->userId);
    if (changed && field(*findUser(ctx, who->userId), "privacy").value("presence_visibility", "friends") != "nobody")
        for (const auto& [friendId, since] : friendsOf(ctx, who->userId).items())
            ctx.hub.pushToUser(friendId, "presence.updated", visible);
    // The caller too gets the version that others see, so an invisible player reads back
    // "offline". Nothing is saved here: the new presence reaches the database with the next save
    // that another request makes.
    return HttpResponse::json(200, visible);
}

HttpResponse report(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    // Player and reason are both checked before anything is written, so a refused report leaves no
    // record.
    if (!livePlayer(ctx, req.param(0))) return playerNotFound();
    std::string reason = text(body, "reason");
    static const char* const reasons[] = {"cheating", "harassment", "inappropriate_profile", "spam", "other"};
    if (std::none_of(std::begin(reasons), std::end(reasons), [&](const char* r) { return reason == r; }))
        return HttpResponse::error(400, "invalid_reason", "reason: not a report reason");
    arrayAt(ctx.store.doc, "reports").push_back({{"id", newId("rep_")}, {"reporter_id", who->userId}, {"target_user_id", req.param(0)},
                                                 {"reason", reason}, {"details", text(body, "details")}, {"status", "open"},
                                                 {"created_at", isoNow()}});
    ctx.store.save();
    return HttpResponse::json(201, {{"ok", true}});
}

HttpResponse searchPlayers(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    std::string q = lower(req.queryValue("q"));
    nlohmann::json items = nlohmann::json::array();
    // An empty text is found in any name, so an empty query would match everyone; it gets an empty
    // list instead.
    if (!q.empty())
        for (const auto& [id, user] : objectAt(ctx.store.doc, "users").items()) {
            // Blocks hide players both ways: neither the blocker nor the blocked finds the other.
            if (id == who->userId || user.contains("deleted_at") || blocked(ctx, who->userId, id)) continue;
            if (lower(user.value("handle", "")).find(q) != std::string::npos ||
                lower(user.value("display_name", "")).find(q) != std::string::npos)
                items.push_back(playerOf(user));
            // Users are walked in the order of their ids, so with more than 25 matches the lowest
            // ids win and not the closest names. A match is a substring in either name: "AN"
            // becomes "an" and finds "Dana".
            if (items.size() >= 25) break;
        }
    return HttpResponse::json(200, {{"items", items}});
}

} // namespace

// The caller must hold ctx.store.mutex; no lock is taken here. If u1 asks u2, a request is stored
// and the answer is "pending". If u2 then asks u1, the reverse request is found, both become
// friends, and the answer is "accepted". Asking an existing friend also gives "accepted" and
// changes nothing.
HttpResponse friendRequestLocked(Context& ctx, const std::string& fromId, nlohmann::json* target) {
    if (!target || target->contains("deleted_at")) return playerNotFound();
    std::string to = target->value("id", "");
    if (to == fromId) return HttpResponse::error(400, "cannot_friend_self", "You cannot send yourself a friend request.");
    if (blocked(ctx, fromId, to)) return HttpResponse::error(403, "blocked", "You cannot send this player a friend request.");
    nlohmann::json& me = *findUser(ctx, fromId);
    nlohmann::json answer;
    if (friendsOf(ctx, fromId).contains(to)) {
        answer = {{"status", "accepted"}, {"user_id", to}};
    } else {
        nlohmann::json& requests = arrayAt(ctx.store.doc, "friend_requests");
        auto reverse = std::find_if(requests.begin(), requests.end(),
                                    [&](const nlohmann::json& r) { return r["from"] == to && r["to"] == fromId; });
        if (reverse != requests.end()) {
            // They already asked: asking back is accepting.
            makeFriends(ctx, fromId, to);
            // `reverse` must not be used after this, as the array it points into is replaced.
            dropRequestsBetween(ctx, fromId, to);
            ctx.hub.pushToUser(to, "friend.accepted", {{"display_name", me.value("display_name", "")}, {"user_id", fromId}});
            answer = {{"status", "accepted"}, {"user_id", to}};
        } else {
            // The target's setting is read only now, after the search for a reverse request: a
            // player who takes no requests but has asked this user can still be answered.
            std::string setting = field(*target, "privacy").value("friend_requests", "everyone");
            if (setting == "nobody") return HttpResponse::error(403, "requests_closed", "This player does not take friend requests.");
            if (setting == "friends_of_friends" && !shareAFriend(ctx, fromId, to))
                return HttpResponse::error(403, "requests_closed", "This player takes friend requests only from friends of friends.");
            auto existing = std::find_if(requests.begin(), requests.end(),
                                         [&](const nlohmann::json& r) { return r["from"] == fromId && r["to"] == to; });
            std::string id;
            // Asking again while a request waits returns its id and sends no second notification.
            if (existing != requests.end()) {
                id = (*existing)["id"];
            } else {
                id = newId("fr_");
                requests.push_back({{"id", id}, {"from", fromId}, {"to", to}, {"created_at", isoNow()}});
                std::string name = me.value("display_name", "");
                addNotificationLocked(ctx, to, "friend.request", {{"display_name", name}, {"from_display_name", name},
                                                   {"message", name + " sent you a friend request."}});
                ctx.hub.pushToUser(to, "friend.request", {{"display_name", name}, {"request_id", id}});
            }
            answer = {{"status", "pending"}, {"id", id}, {"user_id", to}};
        }
    }
    // Refusals have returned by now, so this save follows successful outcomes only.
    ctx.store.save();
    return HttpResponse::json(200, answer);
}

// Changes the document in memory and pushes, but does not save: the caller holds the mutex and
// calls save() afterwards. The push carries only the type, while the text stays in the stored
// entry. Leaving out "read_at" is what marks the entry as unread.
void addNotificationLocked(Context& ctx, const std::string& userId, const std::string& type, const nlohmann::json& data) {
    arrayAt(objectAt(ctx.store.doc, "notifications"), userId)
        .push_back({{"id", newId("n_")}, {"type", type}, {"data", data}, {"created_at", isoNow()}});
    ctx.hub.pushToUser(userId, "notification", {{"type", type}});
}

// The handlers keep ctx by reference, so it must outlive the router. The {} parts of a path are
// numbered from 0: POST /v1/friends/requests/fr_1/accept gives actOnRequest "fr_1" as param(0) and
// "accept" as param(1).
void addSocialRoutes(Router& router, Context& ctx) {
    // The path also fits the pattern /v1/players/{} below; it is registered ahead of that one.
    router.add("GET", "/v1/players/search", [&ctx](const HttpRequest& r) { return searchPlayers(ctx, r); });
    router.add("GET", "/v1/players", [&ctx](const HttpRequest& r) {
        std::lock_guard lock(ctx.store.mutex);
        auto who = requireUser(ctx, r);
        if (!who) return who.error();
        nlohmann::json* user = findUserByLogin(ctx, r.queryValue("handle"));
        // As in sendRequest, the account must match by its handle and not by some other login
        // name.
        if (!user || user->contains("deleted_at") || lower(user->value("handle", "")) != lower(r.queryValue("handle")))
            return playerNotFound();
        return HttpResponse::json(200, playerOf(*user));
    });
    router.add("GET", "/v1/players/{}", [&ctx](const HttpRequest& r) {
        std::lock_guard lock(ctx.store.mutex);
        auto who = optionalUser(ctx, r);
        if (!who) return who.error();
        nlohmann::json* user = livePlayer(ctx, r.param(0));
        if (!user) return playerNotFound();
        // Unlike a missing player, a hidden profile gets a 403, so the caller learns that the
        // player exists.
        if (!profileVisibleTo(ctx, *user, who->userId))
            return HttpResponse::error(403, "profile_private", "This player's profile is private.");
        return HttpResponse::json(200, playerOf(*user));
    });
    router.add("POST", "/v1/players/{}/report", [&ctx](const HttpRequest& r) { return report(ctx, r); });
    router.add("GET", "/v1/friends", [&ctx](const HttpRequest& r) { return friends(ctx, r); });
    router.add("GET", "/v1/friends/requests", [&ctx](const HttpRequest& r) { return friendRequests(ctx, r); });
    router.add("POST", "/v1/friends/requests", [&ctx](const HttpRequest& r) { return sendRequest(ctx, r); });
    router.add("POST", "/v1/friends/requests/{}/{}", [&ctx](const HttpRequest& r) { return actOnRequest(ctx, r); });
    router.add("DELETE", "/v1/friends/{}", [&ctx](const HttpRequest& r) { return unfriend(ctx, r); });
    router.add("GET", "/v1/blocks", [&ctx](const HttpRequest& r) { return blocks(ctx, r); });
    router.add("POST", "/v1/blocks", [&ctx](const HttpRequest& r) { return block(ctx, r); });
    router.add("DELETE", "/v1/blocks/{}", [&ctx](const HttpRequest& r) { return unblock(ctx, r); });
    router.add("GET", "/v1/notifications", [&ctx](const HttpRequest& r) { return notifications(ctx, r); });
    router.add("POST", "/v1/notifications/read-all", [&ctx](const HttpRequest& r) { return markRead(ctx, r, true); });
    router.add("POST", "/v1/notifications/{}/read", [&ctx](const HttpRequest& r) { return markRead(ctx, r, false); });
    router.add("POST", "/v1/invites", [&ctx](const HttpRequest& r) { return invite(ctx, r); });
    router.add("PUT", "/v1/presence", [&ctx](const HttpRequest& r) { return putPresence(ctx, r); });
}

} // namespace zg::tools
