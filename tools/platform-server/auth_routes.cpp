// Sign-in, registration, token refresh and sign-out, device sessions and passwords.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/context.h"
#include "tools/platform-server/developer_access.h"
#include "tools/platform-server/device_sign_in.h"
#include "tools/platform-server/mail_outbox.h"
#include "tools/platform-server/passkey_routes.h"
#include "tools/platform-server/password_hash.h"
#include "tools/platform-server/totp.h"

namespace zg::tools {

namespace {

// A missing field and one of the wrong type both read as empty text, so handlers need to test for
// empty only.
std::string text(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

HttpResponse badBody() { return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object."); }

// Runs its checks in a fixed order: password, suspension, e-mail, then two-step code. The later
// answers reveal the state of an account, so they must stay behind the password check. A session
// is opened only after all of them pass.
HttpResponse login(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return badBody();
    std::string loginText = text(body, "login");
    // The name may come as "login" or as "email"; "login" wins when both are filled.
    if (loginText.empty()) loginText = text(body, "email");
    std::string password = text(body, "password");
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json* user = findUserByLogin(ctx, loginText);
    // Unknown account and wrong password answer alike, so logins cannot be probed.
    if (!user || user->contains("deleted_at") || !verifyPassword(password, user->value("password_hash", "")))
        return HttpResponse::error(401, "unauthorized", "The e-mail, handle or password is not correct.");
    if (user->value("suspended", false))
        return HttpResponse::error(403, "account_suspended", "This account is suspended.");
    if (!user->value("email_verified", false))
        return HttpResponse::error(403, "email_unverified", "Verify your e-mail address first.");
    if (user->value("mfa_enabled", false)) {
        std::string code = text(body, "mfa_code");
        // A missing code has its own error, so the client can ask for it and send the whole login
        // again. Nothing is kept between the two calls.
        if (code.empty())
            return HttpResponse::error(401, "mfa_required", "Enter the code from your authenticator app.");
        if (!totpAccepts(user->value("mfa_secret", ""), code, unixNow()))
            return HttpResponse::error(401, "invalid_mfa_code", "That code is not correct.");
    }
    std::string audience = text(body, "audience");
    // A client that names no audience gets a "player" session.
    TokenPair tokens = openSessionLocked(ctx, user->value("id", ""), text(body, "device_name"), text(body, "platform"),
                                         audience.empty() ? "player" : audience);
    if (audience == "developer") recordDeveloperSignIn(ctx, tokens, req);
    return HttpResponse::json(200, tokenResponse(ctx, tokens));
}

// Creates the account without signing in: the answer has the user id but no tokens, so the client
// calls login next.
HttpResponse registerAccount(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return badBody();
    AccountSpec spec;
    spec.email = text(body, "email");
    spec.password = text(body, "password");
    spec.handle = text(body, "handle");
    spec.displayName = text(body, "display_name");
    // Taken from the server's options and not from the body, so a client cannot declare its own
    // address verified. Roles and two-step are not read from the body either and keep the defaults
    // of AccountSpec.
    spec.emailVerified = ctx.options.verifyNewAccounts;
    std::lock_guard lock(ctx.store.mutex);
    auto id = createAccountLocked(ctx, spec);
    // createAccountLocked picks the status and code, such as 409 with "handle_taken", and they
    // pass through unchanged.
    if (!id) return HttpResponse::error(id.error().status, id.error().code, id.error().message);
    if (!spec.emailVerified)
        if (nlohmann::json* user = findUser(ctx, *id)) {
            sendVerificationMailLocked(ctx, *user);
            // createAccountLocked saved before the mail step ran, so anything that step adds to
            // the document needs this second save.
            ctx.store.save();
        }
    return HttpResponse::json(201, {{"user_id", *id}, {"email_verification_required", !spec.emailVerified}});
}

// The client must replace its refresh token with the one returned. The token it sent is now
// retired, and sending it again ends the session.
HttpResponse refresh(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return badBody();
    std::lock_guard lock(ctx.store.mutex);
    auto tokens = refreshLocked(ctx, text(body, "refresh_token"));
    if (!tokens) return tokens.error();
    return HttpResponse::json(200, tokenResponse(ctx, *tokens));
}

// Needs no access token, so a client whose access token has expired can still sign out. An unknown
// or already rotated refresh token also answers ok and changes nothing.
HttpResponse logout(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return badBody();
    std::lock_guard lock(ctx.store.mutex);
    std::string sessionId = sessionIdOfRefreshToken(ctx, text(body, "refresh_token"));
    if (!sessionId.empty()) revokeSessionLocked(ctx, sessionId);
    return HttpResponse::ok();
}

// Lists the caller's live sessions and marks the one the request came from. Fields are picked by
// name so the refresh token hashes stay out of the answer.
HttpResponse listSessions(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [id, s] : objectAt(ctx.store.doc, "sessions").items()) {
        if (s.value("user_id", "") != who->userId || s.contains("revoked_at")) continue;
        items.push_back({{"id", id},
                         {"device_name", s.value("device_name", "")},
                         {"platform", s.value("platform", "")},
                         {"created_at", s.value("created_at", "")},
                         {"last_used_at", s.value("last_used_at", "")},
                         {"current", id == who->sessionId}});
    }
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse deleteSession(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json& sessions = objectAt(ctx.store.doc, "sessions");
    auto it = sessions.find(req.param(0));
    // Another player's session answers the same 404 as one that does not exist, so ids cannot be
    // tested. The caller's own current session may be ended this way too.
    if (it == sessions.end() || it->value("user_id", "") != who->userId || it->contains("revoked_at"))
        return HttpResponse::error(404, "not_found", "No such session.");
    revokeSessionLocked(ctx, req.param(0));
    return HttpResponse::ok();
}

// Asks for the current password even though the caller is signed in, so holding an access token
// alone is not enough to change it. The session making the call stays open.
HttpResponse changePassword(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return badBody();
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    // Not null: requireUser found the same account under this lock.
    nlohmann::json* user = findUser(ctx, who->userId);
    if (!verifyPassword(text(body, "current_password"), user->value("password_hash", "")))
        return HttpResponse::error(403, "wrong_password", "The current password is not correct.");
    std::string next = text(body, "new_password");
    // The same minimum as in createAccountLocked; change both together.
    if (next.size() < 10)
        return HttpResponse::error(400, "weak_password", "Use a password of at least 10 characters.");
    (*user)["password_hash"] = hashPassword(next, ctx.options.passwordHashIterations);
    // Other devices must sign in again with the new password.
    for (const auto& [id, s] : objectAt(ctx.store.doc, "sessions").items())
        if (s.value("user_id", "") == who->userId && id != who->sessionId && !s.contains("revoked_at"))
            revokeSessionLocked(ctx, id);
    // revokeSessionLocked saves on its own, but with no other session open it does not run, and
    // the new hash is then saved only here.
    ctx.store.save();
    return HttpResponse::ok();
}

} // namespace

// Registers the handlers above and then the mail, device sign-in and passkey routes, all on the
// same router and ctx. ctx is captured by reference and must outlive the router.
void addAuthRoutes(Router& router, Context& ctx) {
    router.add("POST", "/v1/auth/login", [&ctx](const HttpRequest& r) { return login(ctx, r); });
    router.add("POST", "/v1/auth/register", [&ctx](const HttpRequest& r) { return registerAccount(ctx, r); });
    router.add("POST", "/v1/auth/refresh", [&ctx](const HttpRequest& r) { return refresh(ctx, r); });
    router.add("POST", "/v1/auth/logout", [&ctx](const HttpRequest& r) { return logout(ctx, r); });
    router.add("GET", "/v1/auth/sessions", [&ctx](const HttpRequest& r) { return listSessions(ctx, r); });
    router.add("DELETE", "/v1/auth/sessions/{}", [&ctx](const HttpRequest& r) { return deleteSession(ctx, r); });
    router.add("POST", "/v1/auth/password/change", [&ctx](const HttpRequest& r) { return changePassword(ctx, r); });
    // No mail leaves this machine: both answer alike whether or not the address exists.
    router.add("POST", "/v1/auth/password/forgot", [](const HttpRequest&) { return HttpResponse::ok(); });
    addMailRoutes(router, ctx);
    addDeviceSignInRoutes(router, ctx);
    addPasskeyRoutes(router, ctx);
}

} // namespace zg::tools
