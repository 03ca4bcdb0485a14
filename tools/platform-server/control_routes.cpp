// The loopback-only control paths tests and people use to arm faults and push events.
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/context.h"
#include "tools/platform-server/developer_routes.h"
#include "tools/platform-server/device_sign_in.h"
#include "tools/platform-server/mail_outbox.h"
#include "tools/platform-server/totp.h"

#include "core/bytes.h"

#include <cctype>
#include <optional>

namespace zg::tools {

namespace {

// A missing key or a value of another type gives the fallback instead of an exception. A string
// that is present but empty is returned as it is, so "path": "" does not become "*".
std::string text(const nlohmann::json& body, const char* key, const std::string& fallback = "") {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Only JSON integers count; 2.5, and even 2.0, gives the fallback.
int number(const nlohmann::json& body, const char* key, int fallback) {
    auto it = body.find(key);
    return it != body.end() && it->is_number_integer() ? it->get<int>() : fallback;
}

using ControlAction = std::function<HttpResponse(Context&, const nlohmann::json&)>;

// The host a request was addressed to, without its port.
std::string hostOf(const std::string& header) {
    // An IPv6 host keeps its brackets: "[::1]:8080" becomes "[::1]". Without a closing bracket,
    // find returns npos, npos + 1 wraps to 0 and the result is empty, which isLoopbackName
    // rejects.
    if (!header.empty() && header.front() == '[') return header.substr(0, header.find(']') + 1);
    return header.substr(0, header.find(':'));
}

// Host names ignore case, so the copy is lowered before comparing. The IPv6 form is expected with
// its brackets, as hostOf leaves it.
bool isLoopbackName(std::string host) {
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

bool isJsonType(std::string type) {
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // 16 is the length of "application/json". The character after it must end the type, so
    // "application/json; charset=utf-8" passes and "application/jsonp" does not.
    return type.rfind("application/json", 0) == 0 && (type.size() == 16 || type[16] == ';' || type[16] == ' ');
}

// A web page the player visits can reach a loopback port too, but only with a simple request:
// no JSON content type, no header of its own, and (through a rebinding name) a foreign Host.
// Another local user can send anything, but cannot read the token from the owner-only config.
std::optional<HttpResponse> refusal(const Context& ctx, const HttpRequest& r) {
    if (!r.fromLoopback) return HttpResponse::error(403, "forbidden", "Control paths answer only on this machine.");
    if (!isLoopbackName(hostOf(r.header("host"))))
        return HttpResponse::error(403, "forbidden", "Control paths answer only to a loopback host name.");
    if (!isJsonType(r.header("content-type")))
        return HttpResponse::error(415, "unsupported_media_type", "Control paths take application/json only.");
    const std::string token = r.header(kControlTokenHeader);
    // An empty token is refused before the comparison, so a request without the header cannot
    // match even if controlToken were empty.
    if (token.empty() || !constantTimeEqual(asBytes(token), asBytes(ctx.controlToken)))
        return HttpResponse::error(403, "forbidden", "Control paths need the control token of this server.");
    return std::nullopt;
}

// Each control path is registered through here, which puts the refusal checks and the body check
// ahead of its action. The action can therefore rely on getting a JSON object. The lambda keeps
// its own copy of action but only a reference to ctx, so the context must outlive the router.
void addControl(Router& router, Context& ctx, const std::string& name, ControlAction action) {
    router.add("POST", "/_control/" + name, [&ctx, action](const HttpRequest& r) {
        if (auto refused = refusal(ctx, r)) return *refused;
        nlohmann::json body = r.jsonBody();
        if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
        return action(ctx, body);
    });
}

// Call with store.mutex held, since the login lookup reads the stored accounts. A given user_id
// wins over login and is returned without checking that it exists; an empty result means that no
// account matched the login.
std::string userOf(Context& ctx, const nlohmann::json& body) {
    std::string id = text(body, "user_id");
    if (!id.empty()) return id;
    nlohmann::json* user = findUserByLogin(ctx, text(body, "login"));
    return user ? user->value("id", "") : std::string();
}

} // namespace

void addControlRoutes(Router& router, Context& ctx) {
    // The fault actions take no store lock, because the faults guard themselves. A body of {} is
    // enough here: each field has a default.
    addControl(router, ctx, "delay", [](Context& c, const nlohmann::json& b) {
        c.faults.delay(text(b, "path", "*"), number(b, "ms", 1000), number(b, "count", -1));
        return HttpResponse::ok();
    });
    addControl(router, ctx, "fail", [](Context& c, const nlohmann::json& b) {
        c.faults.failNext(text(b, "path", "*"), number(b, "count", 1), number(b, "status", 500), text(b, "code"),
                          text(b, "message"));
        return HttpResponse::ok();
    });
    addControl(router, ctx, "drop", [](Context& c, const nlohmann::json& b) {
        c.faults.dropNext(text(b, "path", "*"), number(b, "count", 1));
        return HttpResponse::ok();
    });
    addControl(router, ctx, "corrupt-chunks", [](Context& c, const nlohmann::json& b) {
        std::string mode = text(b, "mode", "flip");
        // An unknown mode also ends up as FlipByte, so the check after this chain compares the
        // name again. A mistyped "flp" is answered with 400 instead of arming a flip.
        ChunkFault kind = mode == "overrun"       ? ChunkFault::ExtraBytes
                          : mode == "ignore-range" ? ChunkFault::IgnoreRange
                          : mode == "wrong-range"  ? ChunkFault::WrongContentRange
                                                   : ChunkFault::FlipByte;
        if (mode != "flip" && kind == ChunkFault::FlipByte)
            return HttpResponse::error(400, "invalid_request", "mode: flip, overrun, ignore-range or wrong-range");
        c.faults.chunkFault(kind, number(b, "count", 1));
        return HttpResponse::ok();
    });
    addControl(router, ctx, "disconnect", [](Context& c, const nlohmann::json& b) {
        std::string userId;
        {
            // The lock covers only the account lookup and is released before the hub is called, so
            // store.mutex is not held while the hub does its own locking.
            std::lock_guard lock(c.store.mutex);
            userId = userOf(c, b);
        }
        if (userId.empty()) return HttpResponse::error(404, "not_found", "No such account.");
        c.hub.disconnectUser(userId);
        return HttpResponse::ok();
    });
    addControl(router, ctx, "stall", [](Context& c, const nlohmann::json& b) {
        c.faults.stall(text(b, "path", "*"), number(b, "count", -1));
        return HttpResponse::ok();
    });
    // The body's fields are ignored, but addControl still demands a JSON object, so the caller has
    // to send at least {}.
    addControl(router, ctx, "release", [](Context& c, const nlohmann::json&) {
        c.faults.releaseStalls();
        return HttpResponse::ok();
    });
    addControl(router, ctx, "hold-answer", [](Context& c, const nlohmann::json& b) {
        c.faults.holdAnswer(text(b, "path", "*"), number(b, "count", -1));
        return HttpResponse::ok();
    });
    addControl(router, ctx, "release-answers", [](Context& c, const nlohmann::json&) {
        c.faults.releaseAnswers();
        return HttpResponse::ok();
    });
    addControl(router, ctx, "held-answers", [](Context& c, const nlohmann::json&) {
        return HttpResponse::json(200, {{"held", c.faults.heldAnswers()}});
    });
    addControl(router, ctx, "clear", [](Context& c, const nlohmann::json&) {
        c.faults.clear();
        return HttpResponse::ok();
    });
    addControl(router, ctx, "expire-tokens", [](Context& c, const nlohmann::json& b) {
        std::string kind = text(b, "kind", "access");
        std::lock_guard lock(c.store.mutex);
        // The entries stay in place with an expiry of 0. A chunk request then finds its token and
        // answers 401 token_expired, not the 403 given for an unknown one.
        if (kind == "access" || kind == "all")
            for (auto& [key, grant] : c.accessTokens) grant.expiresAt = 0;
        if (kind == "chunk" || kind == "all")
            for (auto& [key, token] : objectAt(c.store.doc, "chunk_tokens").items()) token["expires_at"] = 0;
        return HttpResponse::ok();
    });
    addControl(router, ctx, "push", [](Context& c, const nlohmann::json& b) {
        nlohmann::json data = b.contains("data") ? b["data"] : nlohmann::json();
        std::string type = text(b, "type");
        // A raw push sends the given string in place of a type and data, so it is the one case
        // where type may be missing.
        bool raw = b.contains("raw") && b["raw"].is_string();
        if (type.empty() && !raw) return HttpResponse::error(400, "invalid_request", "type: required");
        // Handled before the account lookup, because a push to everyone names no account.
        if (b.value("all", false)) {
            c.hub.pushToAll(type, data);
            return HttpResponse::ok();
        }
        std::string userId;
        {
            std::lock_guard lock(c.store.mutex);
            userId = userOf(c, b);
        }
        if (userId.empty()) return HttpResponse::error(404, "not_found", "No such account.");
        if (raw) c.hub.pushRawToUser(userId, b["raw"]);
        else c.hub.pushToUser(userId, type, data);
        return HttpResponse::ok();
    });
    addControl(router, ctx, "revoke", [](Context& c, const nlohmann::json& b) {
        std::lock_guard lock(c.store.mutex);
        std::string sessionId = text(b, "session_id");
        // A session id takes precedence and ends just that session; without one, the account's
        // sessions are all gone through.
        if (!sessionId.empty()) {
            revokeSessionLocked(c, sessionId);
            return HttpResponse::ok();
        }
        std::string userId = userOf(c, b);
        if (userId.empty()) return HttpResponse::error(404, "not_found", "No such account.");
        // Sessions that already carry revoked_at are passed over, so they are not revoked a second
        // time.
        for (const auto& [id, s] : objectAt(c.store.doc, "sessions").items())
            if (s.value("user_id", "") == userId && !s.contains("revoked_at")) revokeSessionLocked(c, id);
        return HttpResponse::ok();
    });
    addControl(router, ctx, "verify-email", [](Context& c, const nlohmann::json& b) {
        std::lock_guard lock(c.store.mutex);
        nlohmann::json* user = findUser(c, userOf(c, b));
        if (!user) return HttpResponse::error(404, "not_found", "No such account.");
        (*user)["email_verified"] = b.value("verified", true);
        c.store.save();
        return HttpResponse::ok();
    });
    addControl(router, ctx, "device-code", [](Context& c, const nlohmann::json& b) {
        std::lock_guard lock(c.store.mutex);
        DeviceCode code = issueDeviceCodeLocked(c, text(b, "device_name", "Living-room console"), text(b, "platform", "linux-x64"),
                                                text(b, "user_code"));
        // An empty user code is how issueDeviceCodeLocked reports that the requested code was not
        // issued.
        if (code.userCode.empty()) return HttpResponse::error(409, "code_taken", "user_code: malformed or already issued");
        return HttpResponse::json(200, {{"device_code", code.deviceCode}, {"user_code", code.userCode}, {"expires_in", code.expiresIn}});
    });
    addControl(router, ctx, "friend-request", [](Context& c, const nlohmann::json& b) {
        std::lock_guard lock(c.store.mutex);
        nlohmann::json* from = findUserByLogin(c, text(b, "from"));
        if (!from) return HttpResponse::error(404, "not_found", "from: no such account");
        // Only the sender is checked here. An unknown recipient is passed on as a null pointer,
        // and friendRequestLocked chooses the answer.
        return friendRequestLocked(c, from->value("id", ""), findUserByLogin(c, text(b, "to")));
    });
    // This action and the next three hand over to functions that are called without store.mutex
    // held.
    addControl(router, ctx, "publish-build", [](Context& c, const nlohmann::json& b) { return controlPublishBuild(c, b); });
    addControl(router, ctx, "mail", [](Context& c, const nlohmann::json& b) { return newestMail(c, b); });
    addControl(router, ctx, "hold-score", [](Context& c, const nlohmann::json& b) { return controlHoldScore(c, b); });
    addControl(router, ctx, "play-session", [](Context& c, const nlohmann::json& b) { return controlPlaySession(c, b); });
    addControl(router, ctx, "mfa-code", [](Context& c, const nlohmann::json& b) {
        std::lock_guard lock(c.store.mutex);
        nlohmann::json* user = findUser(c, userOf(c, b));
        if (!user || !user->contains("mfa_secret"))
            return HttpResponse::error(404, "not_found", "No account with a two-step code.");
        // The code depends on the current time, so it is worked out anew for each request and goes
        // stale after a short while, as TOTP codes do.
        return HttpResponse::json(200, {{"code", totpCode((*user)["mfa_secret"], unixNow())}});
    });
}

} // namespace zg::tools
