/*
 * Keeps outgoing mail in the store document instead of sending it, and runs e-mail verification on
 * top. sendVerificationMailLocked() puts a token's hash on the user and the link in the outbox;
 * opening the link finds the user by that hash and marks the address verified. The handlers and
 * newestMail() lock the store themselves, while sendVerificationMailLocked() expects its caller to
 * hold the lock.
 */
#include "tools/platform-server/mail_outbox.h"

#include "tools/platform-server/accounts.h"

#include "core/random.h"
#include "core/text.h"

namespace zg::tools {

namespace {

constexpr std::size_t kOutboxSize = 100;
constexpr long long kLinkSeconds = 24 * 3600;
constexpr long long kResendSeconds = 60;

void post(Context& ctx, nlohmann::json mail) {
    nlohmann::json& outbox = arrayAt(ctx.store.doc, "outbox");
    mail["id"] = newId("mail_");
    mail["sent_at"] = isoNow();
    outbox.push_back(std::move(mail));
    // Drops the oldest entries from the front: with 101 mails, one goes.
    if (outbox.size() > kOutboxSize) outbox.erase(outbox.begin(), outbox.begin() + static_cast<long>(outbox.size() - kOutboxSize));
}

std::string page(const std::string& title, const std::string& text) {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title +
           "</h1><p>" + text + "</p></body></html>";
}

HttpResponse resendVerification(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    std::string email = body.is_object() && body.contains("email") && body["email"].is_string() ? body["email"].get<std::string>() : "";
    // Lower case, so spelling an address differently does not get round the wait.
    std::string key = zg::toLower(email);
    std::lock_guard lock(ctx.store.mutex);
    // Limited by address whether or not it has an account, so the answer tells nothing.
    nlohmann::json& asked = objectAt(ctx.store.doc, "verification_asked");
    // Asked at 1000, an address is refused up to 1059 and accepted again at 1060; one not asked
    // before counts as 0 and passes.
    if (!key.empty() && asked.value(key, 0LL) > unixNow() - kResendSeconds)
        return HttpResponse::error(429, "rate_limited", "A link was sent a moment ago. Wait a minute before asking again.");
    if (!key.empty()) asked[key] = unixNow();
    nlohmann::json* user = key.find('@') == std::string::npos ? nullptr : findUserByLogin(ctx, email);
    // Unknown, verified and deleted accounts get no mail but the same answer as the rest.
    if (user && !user->value("email_verified", false) && !user->contains("deleted_at")) sendVerificationMailLocked(ctx, *user);
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse verifyEmail(Context& ctx, const HttpRequest& req) {
    const std::string token = req.queryValue("token");
    std::lock_guard lock(ctx.store.mutex);
    if (!token.empty()) {
        const std::string hash = tokenKey(token);
        for (auto& [id, user] : objectAt(ctx.store.doc, "users").items()) {
            if (user.value("verify_token_hash", "") != hash) continue;
            // The hash matched but its time is up, so the search ends and the 400 page follows.
            if (user.value("verify_expires_at", 0LL) <= unixNow()) break;
            user["email_verified"] = true;
            // Erasing the hash makes the link work once; opening it again gives the 400 page.
            user.erase("verify_token_hash");
            user.erase("verify_expires_at");
            ctx.store.save();
            return HttpResponse::html(200, page("Address verified", "You can close this page and sign in."));
        }
    }
    return HttpResponse::html(400, page("Link not valid", "This verification link has expired or was replaced. Ask for a new one."));
}

} // namespace

void sendVerificationMailLocked(Context& ctx, nlohmann::json& user) {
    const std::string token = zg::randomHex(24);
    // 24 bytes make 48 hex digits. On failure the user is left untouched, so an earlier link keeps
    // working.
    if (token.size() != 48) return;
    // Overwrites the previous hash, so only the newest link is valid. Saving is left to the
    // caller.
    user["verify_token_hash"] = tokenKey(token);
    user["verify_expires_at"] = unixNow() + kLinkSeconds;
    const std::string link = ctx.baseUrl + "/verify-email?token=" + token;
    post(ctx, {{"to", user.value("email", "")},
               {"kind", "verify_email"},
               {"subject", "Verify your e-mail address"},
               {"body", "Hello " + user.value("display_name", user.value("handle", "")) +
                            ",\n\nopen this link to verify your address (valid for 24 hours):\n" + link + "\n"},
               {"link", link}});
}

void addMailRoutes(Router& router, Context& ctx) {
    router.add("POST", "/v1/auth/resend-verification", [&ctx](const HttpRequest& r) { return resendVerification(ctx, r); });
    router.add("GET", "/verify-email", [&ctx](const HttpRequest& r) { return verifyEmail(ctx, r); });
}

HttpResponse newestMail(Context& ctx, const nlohmann::json& body) {
    std::string to = body.contains("to") && body["to"].is_string() ? zg::toLower(body["to"].get<std::string>()) : "";
    std::lock_guard lock(ctx.store.mutex);
    const nlohmann::json& outbox = field(ctx.store.doc, "outbox");
    // post() appends, so walking backwards meets the newest first; without a "to", the very last
    // mail matches.
    for (auto it = outbox.rbegin(); it != outbox.rend(); ++it)
        if (to.empty() || zg::toLower(it->value("to", "")) == to) return HttpResponse::json(200, *it);
    return HttpResponse::error(404, "not_found", "No mail was sent" + std::string(to.empty() ? "." : " to " + to + "."));
}

} // namespace zg::tools
