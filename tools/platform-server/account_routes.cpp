// The signed-in player's own account: profile, privacy, deletion.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/context.h"
#include "tools/platform-server/password_hash.h"

namespace zg::tools {

namespace {

// Each row is a field name followed by its three allowed values. putPrivacy compares entries 1 to
// 3 with a std::string, so a row with fewer values would leave a null pointer there and break the
// comparison. createAccountLocked sets its defaults from the same words, so a change here has to
// fit them too.
const char* const kPrivacyWords[][4] = {
    {"profile_visibility", "public", "friends", "private"},
    {"presence_visibility", "everyone", "friends", "nobody"},
    {"friend_requests", "everyone", "friends_of_friends", "nobody"},
    {"leaderboard_visibility", "public", "friends", "private"},
};

HttpResponse putPrivacy(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    // requireUser has just found this account under the same lock, so the result of findUser can
    // be dereferenced without a null check.
    nlohmann::json& privacy = objectAt(*findUser(ctx, who->userId), "privacy");
    for (const auto& words : kPrivacyWords) {
        auto it = body.find(words[0]);
        if (it == body.end()) continue;
        // A value that is not a string becomes empty text, which matches none of the three words,
        // so a number or null gets the same 400 as an unknown word. For presence_visibility,
        // "friends" passes and "public" does not.
        std::string value = it->is_string() ? it->get<std::string>() : "";
        if (value != words[1] && value != words[2] && value != words[3])
            return HttpResponse::error(400, "invalid_request", std::string(words[0]) + ": not an allowed value");
        privacy[words[0]] = value;
    }
    // A value of the wrong type is skipped here and the old setting stays, while the word fields
    // above answer 400.
    if (auto it = body.find("show_game_activity"); it != body.end() && it->is_boolean()) privacy["show_game_activity"] = *it;
    ctx.store.save();
    return HttpResponse::json(200, privacy);
}

HttpResponse patchProfile(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json& user = *findUser(ctx, who->userId);
    // An absent or non-string field leaves the stored value as it is, so a client can send just
    // the fields it wants to change.
    if (auto it = body.find("display_name"); it != body.end() && it->is_string()) {
        std::string name = *it;
        if (name.empty() || name.size() > 64)
            return HttpResponse::error(400, "invalid_display_name", "A display name has 1 to 64 characters.");
        user["display_name"] = name;
    }
    if (auto it = body.find("bio"); it != body.end() && it->is_string()) {
        if (it->get<std::string>().size() > 1000)
            return HttpResponse::error(400, "invalid_bio", "A bio has at most 1000 characters.");
        user["bio"] = *it;
    }
    ctx.store.save();
    return HttpResponse::json(200, playerOf(user));
}

// Deletion stamps deleted_at and keeps the record. From then on login and authenticate refuse the
// account, accountStatus reports it as deleted, and its e-mail and handle stay taken because
// findUserByLogin still finds them.
HttpResponse deleteMe(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json& user = *findUser(ctx, who->userId);
    // The type checks come before the read because indexing a JSON array or number by key throws.
    // A body without a string password counts as an empty password.
    std::string password = body.is_object() && body.contains("password") && body["password"].is_string()
                               ? body["password"].get<std::string>() : "";
    if (!verifyPassword(password, user.value("password_hash", "")))
        return HttpResponse::error(403, "wrong_password", "The password is not correct.");
    user["deleted_at"] = isoNow();
    // revokeSessionLocked stamps a session without erasing it, so this loop over the sessions
    // stays valid. Skipping revoked ones keeps their first revoked_at.
    for (const auto& [id, s] : objectAt(ctx.store.doc, "sessions").items())
        if (s.value("user_id", "") == who->userId && !s.contains("revoked_at")) revokeSessionLocked(ctx, id);
    ctx.store.save();
    return HttpResponse::json(202, {{"ok", true}, {"scheduled_for_deletion", true}});
}

} // namespace

// The handlers hold ctx by reference, so it must outlive the router.
void addAccountRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/me", [&ctx](const HttpRequest& r) {
        std::lock_guard lock(ctx.store.mutex);
        auto who = requireUser(ctx, r);
        if (!who) return who.error();
        return HttpResponse::json(200, publicUser(*findUser(ctx, who->userId)));
    });
    router.add("DELETE", "/v1/me", [&ctx](const HttpRequest& r) { return deleteMe(ctx, r); });
    router.add("GET", "/v1/me/privacy", [&ctx](const HttpRequest& r) {
        std::lock_guard lock(ctx.store.mutex);
        auto who = requireUser(ctx, r);
        if (!who) return who.error();
        return HttpResponse::json(200, (*findUser(ctx, who->userId))["privacy"]);
    });
    router.add("PUT", "/v1/me/privacy", [&ctx](const HttpRequest& r) { return putPrivacy(ctx, r); });
    router.add("PATCH", "/v1/me/profile", [&ctx](const HttpRequest& r) { return patchProfile(ctx, r); });
}

} // namespace zg::tools
