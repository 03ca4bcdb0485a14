/*
 * Keeps accounts and device sessions as JSON objects in ctx.store.doc, and live access tokens in
 * the in-memory map ctx.accessTokens. A session is opened with an access token and a refresh
 * token, both recorded by hash; refreshing swaps the refresh token and issues another access
 * token, and revoking stamps the session and drops its access tokens. Requests come in through
 * requireUser or optionalUser, which go from bearer token to token entry to account. The account
 * and session pointers handed around point into the shared document, so they are good only while
 * the caller holds store.mutex.
 */
#include "tools/platform-server/accounts.h"

#include "tools/platform-server/password_hash.h"

#include "core/random.h"
#include "core/sha256.h"

#include <algorithm>
#include <cctype>

namespace zg::tools {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for non-ASCII bytes.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool validHandle(const std::string& handle) {
    if (handle.size() < 3 || handle.size() > 24) return false;
    return std::all_of(handle.begin(), handle.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

bool validEmail(const std::string& email) {
    std::size_t at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos && email.find(' ') == std::string::npos;
}

} // namespace

// The same token gives the same key, so a presented token can be found by its hash while the raw
// token is stored in neither the document nor the token map.
std::string tokenKey(const std::string& token) { return zg::sha256Hex(std::string_view(token)); }

// Deleted and suspended accounts are returned too; callers that care must check the fields
// themselves.
nlohmann::json* findUser(Context& ctx, const std::string& userId) {
    nlohmann::json& users = objectAt(ctx.store.doc, "users");
    auto it = users.find(userId);
    return it == users.end() ? nullptr : &*it;
}

// Scans all users and ignores case, for both e-mail and handle. Deleted accounts match as well, so
// login checks deleted_at itself.
nlohmann::json* findUserByLogin(Context& ctx, const std::string& login) {
    std::string wanted = lower(login);
    for (auto& [id, user] : objectAt(ctx.store.doc, "users").items()) {
        if (lower(user.value("email", "")) == wanted || lower(user.value("handle", "")) == wanted) return &user;
    }
    return nullptr;
}

// Checks the input first and uniqueness second, and stores nothing unless all checks pass. A
// handle cannot contain @ and an e-mail must, so the two lookups cannot mistake one kind for the
// other. Uniqueness ignores case: with "Ann_1" stored, "ann_1" is taken. Returns the new user id.
zg::Result<std::string> createAccountLocked(Context& ctx, const AccountSpec& spec) {
    if (!validEmail(spec.email))
        return zg::fail(zg::Error::Kind::InvalidData, "invalid_email", "Enter a valid e-mail address.", 400);
    if (!validHandle(spec.handle))
        return zg::fail(zg::Error::Kind::InvalidData, "invalid_handle",
                        "A handle has 3 to 24 letters, digits or underscores.", 400);
    if (spec.password.size() < 10)
        return zg::fail(zg::Error::Kind::InvalidData, "weak_password", "Use a password of at least 10 characters.", 400);
    if (findUserByLogin(ctx, spec.email))
        return zg::fail(zg::Error::Kind::Server, "email_taken", "An account with this e-mail address already exists.", 409);
    if (findUserByLogin(ctx, spec.handle))
        return zg::fail(zg::Error::Kind::Server, "handle_taken", "This handle is taken.", 409);
    std::string id = newId("u_");
    nlohmann::json user = {
        {"id", id},
        {"handle", spec.handle},
        {"display_name", spec.displayName.empty() ? spec.handle : spec.displayName},
        {"email", spec.email},
        {"email_verified", spec.emailVerified},
        {"avatar_url", "/v1/media/avatars/" + id + ".png"},
        {"bio", ""},
        {"created_at", isoNow()},
        {"mfa_enabled", spec.twoStep},
        {"privacy",
         {{"profile_visibility", "public"},
          {"presence_visibility", "friends"},
          {"friend_requests", "everyone"},
          {"show_game_activity", true},
          {"leaderboard_visibility", "public"}}},
        {"roles", spec.roles},
        {"password_hash", hashPassword(spec.password, ctx.options.passwordHashIterations)},
    };
    if (spec.twoStep) user["mfa_secret"] = zg::randomHex(20);
    objectAt(ctx.store.doc, "users")[id] = std::move(user);
    ctx.store.save();
    return id;
}

// The entry lives in ctx.accessTokens and not in the document, so no save is needed here. Access
// tokens issued earlier for the session stay in the map.
static std::string issueAccessToken(Context& ctx, const std::string& userId, const std::string& sessionId) {
    std::string token = "zat_" + zg::randomHex(24);
    ctx.accessTokens[tokenKey(token)] = {userId, sessionId, unixNow() + ctx.options.accessTokenSeconds};
    return token;
}

// The raw tokens leave only through the returned TokenPair; the session record keeps just the
// refresh token's hash, so they cannot be read back later.
TokenPair openSessionLocked(Context& ctx, const std::string& userId, const std::string& deviceName,
                            const std::string& platform, const std::string& audience) {
    TokenPair tokens;
    tokens.userId = userId;
    tokens.sessionId = newId("s_");
    tokens.refreshToken = "zrt_" + zg::randomHex(32);
    tokens.accessToken = issueAccessToken(ctx, userId, tokens.sessionId);
    std::string now = isoNow();
    objectAt(ctx.store.doc, "sessions")[tokens.sessionId] = {
        {"id", tokens.sessionId},     {"user_id", userId},          {"device_name", deviceName},
        {"platform", platform},       {"audience", audience},       {"created_at", now},
        {"last_used_at", now},        {"refresh_hash", tokenKey(tokens.refreshToken)},
        {"retired_hashes", nlohmann::json::array()},
    };
    ctx.store.save();
    return tokens;
}

// Finds the session by its current hash or by one it has rotated away, and sets retired to tell
// the two apart. Revoked sessions are returned as well.
static nlohmann::json* sessionByRefreshHash(Context& ctx, const std::string& hash, bool& retired) {
    retired = false;
    for (auto& [id, session] : objectAt(ctx.store.doc, "sessions").items()) {
        if (session.value("refresh_hash", "") == hash) return &session;
        for (const auto& old : session.value("retired_hashes", nlohmann::json::array()))
            if (old == hash) {
                retired = true;
                return &session;
            }
    }
    return nullptr;
}

// Gives an empty string for an unknown or already rotated token, so logout with an old token ends
// nothing.
std::string sessionIdOfRefreshToken(Context& ctx, const std::string& refreshToken) {
    bool retired = false;
    nlohmann::json* session = sessionByRefreshHash(ctx, tokenKey(refreshToken), retired);
    return session && !retired ? session->value("id", "") : std::string();
}

std::expected<TokenPair, HttpResponse> refreshLocked(Context& ctx, const std::string& refreshToken) {
    auto expired = HttpResponse::error(401, "invalid_refresh_token", "Your session has ended. Please sign in again.");
    if (refreshToken.empty()) return std::unexpected(expired);
    bool retired = false;
    nlohmann::json* session = sessionByRefreshHash(ctx, tokenKey(refreshToken), retired);
    // Tested before the retired check, so replaying an old token of an ended session does not
    // revoke it a second time.
    if (!session || session->contains("revoked_at")) return std::unexpected(expired);
    if (retired) {
        revokeSessionLocked(ctx, session->value("id", ""));
        return std::unexpected(expired);
    }
    TokenPair tokens;
    tokens.userId = session->value("user_id", "");
    tokens.sessionId = session->value("id", "");
    tokens.refreshToken = "zrt_" + zg::randomHex(32);
    nlohmann::json& retiredHashes = arrayAt(*session, "retired_hashes");
    // The current hash must be retired before it is overwritten below, or a replay of it could not
    // be recognised. The list keeps the newest 32: the 33rd rotation drops the first hash, and
    // that token is then refused as unknown without ending the session.
    retiredHashes.push_back((*session)["refresh_hash"]);
    while (retiredHashes.size() > 32) retiredHashes.erase(retiredHashes.begin());
    (*session)["refresh_hash"] = tokenKey(tokens.refreshToken);
    (*session)["last_used_at"] = isoNow();
    tokens.accessToken = issueAccessToken(ctx, tokens.userId, tokens.sessionId);
    ctx.store.save();
    return tokens;
}

// The record stays with revoked_at set, which refreshLocked and the session list test for. An
// unknown id does nothing. The hub is told last, after the tokens are gone and the state is saved.
void revokeSessionLocked(Context& ctx, const std::string& sessionId) {
    nlohmann::json& sessions = objectAt(ctx.store.doc, "sessions");
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    (*it)["revoked_at"] = isoNow();
    std::erase_if(ctx.accessTokens, [&](const auto& entry) { return entry.second.sessionId == sessionId; });
    ctx.store.save();
    ctx.hub.revokeSession(sessionId);
}

// Works by removal: a field added to the user record goes out to the client unless it is erased
// here.
nlohmann::json publicUser(const nlohmann::json& user) {
    nlohmann::json out = user;
    out.erase("password_hash");
    out.erase("mfa_secret");
    out.erase("deleted_at");
    return out;
}

// Works by listing: a new user field stays out of this view until it is added. E-mail, roles and
// privacy are left out.
nlohmann::json playerOf(const nlohmann::json& user) {
    return {{"id", user.value("id", "")},
            {"handle", user.value("handle", "")},
            {"display_name", user.value("display_name", "")},
            {"avatar_url", user.value("avatar_url", "")},
            {"bio", user.value("bio", "")},
            {"created_at", user.value("created_at", "")}};
}

// An unknown id still gives an object, holding just that id, so callers need no null case.
nlohmann::json playerById(Context& ctx, const std::string& userId) {
    nlohmann::json* user = findUser(ctx, userId);
    return user ? playerOf(*user) : nlohmann::json{{"id", userId}};
}

nlohmann::json tokenResponse(Context& ctx, const TokenPair& tokens) {
    nlohmann::json out = {{"access_token", tokens.accessToken},
                          {"refresh_token", tokens.refreshToken},
                          {"token_type", "Bearer"},
                          {"expires_in", ctx.options.accessTokenSeconds}};
    if (nlohmann::json* user = findUser(ctx, tokens.userId)) out["user"] = publicUser(*user);
    return out;
}

// Turns a bearer token into an Identity. A token counts as expired from the very second in
// expiresAt. The account is looked up again on every request, so a deleted one is refused even
// while its token is still live.
static Authenticated authenticate(Context& ctx, const HttpRequest& request, bool optional) {
    std::string token = request.bearerToken();
    if (token.empty()) {
        // Optional sign-in covers a request with no authorization header at all, which gets an
        // empty Identity. A header that is present but bad still answers 401.
        if (optional && request.header("authorization").empty()) return Identity{};
        return std::unexpected(HttpResponse::error(401, "unauthorized", "Sign in to continue."));
    }
    auto it = ctx.accessTokens.find(tokenKey(token));
    if (it == ctx.accessTokens.end())
        return std::unexpected(HttpResponse::error(401, "unauthorized", "Sign in to continue."));
    if (it->second.expiresAt <= unixNow())
        return std::unexpected(HttpResponse::error(401, "token_expired", "Your sign-in has expired."));
    nlohmann::json* user = findUser(ctx, it->second.userId);
    if (!user || user->contains("deleted_at"))
        return std::unexpected(HttpResponse::error(401, "unauthorized", "Sign in to continue."));
    return Identity{it->second.userId, it->second.sessionId};
}

// Limits how many paths get their own counter. With a limit of 3 and three entries present, a
// fourth known path goes to the shared kOtherPaths entry, while the three keep counting. Unknown
// paths go there too, so made-up URLs cannot grow the map.
void countRequestLocked(Context& ctx, const std::string& path, bool known) {
    auto counted = ctx.requestCounts.find(path);
    if (known && counted != ctx.requestCounts.end()) ++counted->second;
    else if (known && ctx.requestCounts.size() < ctx.options.countedPathsLimit) ctx.requestCounts.emplace(path, 1);
    else ++ctx.requestCounts[LocalPlatformServer::kOtherPaths];
}

Authenticated requireUser(Context& ctx, const HttpRequest& request) { return authenticate(ctx, request, false); }
Authenticated optionalUser(Context& ctx, const HttpRequest& request) { return authenticate(ctx, request, true); }

} // namespace zg::tools
