/*
 * Signs a game on another device in through a pair of codes and one table entry in the store.
 * startSignIn issues the pair, answerCode lets a signed-in player settle the entry, and poll opens
 * a session for the device once it is approved. The entry is stored under tokenKey of the device
 * code, while the player's side finds it by scanning for the user code. Its state moves from
 * pending to approved or denied, and from approved to used.
 */
#include "tools/platform-server/device_sign_in.h"

#include "tools/platform-server/accounts.h"

#include "core/random.h"

#include <cctype>

namespace zg::tools {

namespace {

constexpr int kCodeSeconds = 600;
constexpr int kPollSeconds = 5;
// No vowels (no words by chance) and nothing that reads like a digit.
constexpr char kCodeLetters[] = "BCDFGHJKLMNPQRSTVWXZ";

std::string text(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Draws a code such as BCDF-GHJK, one random byte for each letter. The result is empty when the
// random fill fails, which also ends the draw loop in issueDeviceCodeLocked.
std::string newUserCode() {
    unsigned char bytes[8] = {};
    if (!zg::randomFill(bytes, sizeof bytes)) return {};
    std::string code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4) code += '-';
        // sizeof counts the closing zero, hence the - 1, which leaves 20 letters. A byte of 45
        // gives 45 % 20 = 5, the letter H.
        code += kCodeLetters[bytes[i] % (sizeof kCodeLetters - 1)];
    }
    return code;
}

// Players type codes as they like: case, blanks and the hyphen do not matter.
std::string canonicalUserCode(const std::string& typed) {
    // Typing "bcdf ghjk" gives BCDF-GHJK; any other count than 8 letters and digits gives an empty
    // string. The unsigned char matters, as std::isalnum must not be given a negative char value.
    std::string letters;
    for (unsigned char c : typed)
        if (std::isalnum(c)) letters += static_cast<char>(std::toupper(c));
    if (letters.size() != 8) return {};
    return letters.substr(0, 4) + "-" + letters.substr(4);
}

nlohmann::json& codes(Context& ctx) { return objectAt(ctx.store.doc, "device_codes"); }

// Looks at entries in every state, so a newly drawn code also differs from answered and expired
// ones still in the table. The pointer leads into the store: use it only under the lock and while
// the entry is not erased.
nlohmann::json* entryByUserCode(Context& ctx, const std::string& userCode) {
    for (auto& [key, entry] : codes(ctx).items())
        if (entry.value("user_code", "") == userCode) return &entry;
    return nullptr;
}

// Expiry is worked out on reading and not written back. It applies to pending entries only; an
// answered one keeps its state.
std::string stateOf(const nlohmann::json& entry) {
    std::string state = entry.value("state", "pending");
    if (state == "pending" && entry.value("expires_at", 0LL) <= unixNow()) return "expired";
    return state;
}

HttpResponse startSignIn(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    DeviceCode pair = issueDeviceCodeLocked(ctx, text(body, "device_name"), text(body, "platform"));
    if (pair.userCode.empty()) return HttpResponse::error(500, "internal", "No code could be made.");
    return HttpResponse::json(200, {{"device_code", pair.deviceCode}, {"user_code", pair.userCode},
                                    {"expires_in", pair.expiresIn}, {"interval", kPollSeconds}});
}

HttpResponse answerCode(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    auto approve = body.find("approve");
    if (approve == body.end() || !approve->is_boolean())
        return HttpResponse::error(400, "invalid_request", "approve: true or false");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    std::string userCode = canonicalUserCode(text(body, "user_code"));
    nlohmann::json* entry = userCode.empty() ? nullptr : entryByUserCode(ctx, userCode);
    // Unknown, expired and already answered codes get the same 404, so a code can be answered only
    // once.
    if (!entry || stateOf(*entry) != "pending")
        return HttpResponse::error(404, "invalid_code", "That code is unknown or has expired.");
    if (approve->get<bool>()) {
        (*entry)["state"] = "approved";
        (*entry)["user_id"] = who->userId;
        addNotificationLocked(ctx, who->userId, "security",
                              {{"event", "login.device_code"}, {"device_name", entry->value("device_name", "")}});
    } else {
        (*entry)["state"] = "denied";
    }
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse poll(Context& ctx, const HttpRequest& req) {
    nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::string deviceCode = text(body, "device_code");
    std::lock_guard lock(ctx.store.mutex);
    auto it = deviceCode.empty() ? codes(ctx).end() : codes(ctx).find(tokenKey(deviceCode));
    if (it == codes(ctx).end()) return HttpResponse::error(400, "invalid_grant", "This device code is not known.");
    std::string state = stateOf(*it);
    if (state == "pending") return HttpResponse::error(400, "authorization_pending", "Waiting for the player to approve.");
    if (state == "denied") return HttpResponse::error(403, "access_denied", "The sign-in was denied.");
    // This also answers for an entry in state used, so a device that polls again after getting its
    // tokens is told to start over.
    if (state != "approved") return HttpResponse::error(400, "expired_token", "This code has expired. Start again.");
    // The account may have been deleted since the approval, so it is looked up afresh.
    nlohmann::json* user = findUser(ctx, it->value("user_id", ""));
    if (!user || user->contains("deleted_at")) return HttpResponse::error(403, "access_denied", "The sign-in was denied.");
    (*it)["state"] = "used";
    // The entry was marked used just before, under the same lock, so two polls cannot both turn
    // one approval into a session.
    TokenPair tokens = openSessionLocked(ctx, it->value("user_id", ""), it->value("device_name", ""),
                                         it->value("platform", ""), "player");
    return HttpResponse::json(200, tokenResponse(ctx, tokens));
}

} // namespace

// Stores a new pending entry and returns its codes; when it returns an empty pair, nothing has
// been stored. Before the insert it sweeps out entries in any state whose expiry is over a day
// past: one made at time t can go once t + 600 + 86400 has passed.
DeviceCode issueDeviceCodeLocked(Context& ctx, const std::string& deviceName, const std::string& platform,
                                 const std::string& userCode) {
    DeviceCode pair;
    if (!userCode.empty()) {
        pair.userCode = canonicalUserCode(userCode);
        if (pair.userCode.empty() || entryByUserCode(ctx, pair.userCode)) return {};
    } else {
        // Draws until the code is free. An empty draw ends the loop too and is turned away below.
        do pair.userCode = newUserCode();
        while (!pair.userCode.empty() && entryByUserCode(ctx, pair.userCode));
    }
    pair.deviceCode = "zdc_" + zg::randomHex(24);
    // The prefix alone has 4 characters, so a length under 8 means that randomHex gave next to
    // nothing.
    if (pair.userCode.empty() || pair.deviceCode.size() < 8) return {};
    pair.expiresIn = kCodeSeconds;
    // Answered codes are dropped once they are long expired, so the table stays small.
    for (auto it = codes(ctx).begin(); it != codes(ctx).end();)
        it = it->value("expires_at", 0LL) + 86400 < unixNow() ? codes(ctx).erase(it) : std::next(it);
    codes(ctx)[tokenKey(pair.deviceCode)] = {{"user_code", pair.userCode}, {"device_name", deviceName},
                                             {"platform", platform}, {"state", "pending"},
                                             {"created_at", unixNow()}, {"expires_at", unixNow() + kCodeSeconds}};
    ctx.store.save();
    return pair;
}

// An entry that the sweep has dropped reads as empty too.
std::string deviceCodeStateLocked(Context& ctx, const std::string& userCode) {
    nlohmann::json* entry = entryByUserCode(ctx, canonicalUserCode(userCode));
    return entry ? stateOf(*entry) : std::string();
}

void addDeviceSignInRoutes(Router& router, Context& ctx) {
    router.add("POST", "/v1/auth/device/code", [&ctx](const HttpRequest& r) { return startSignIn(ctx, r); });
    router.add("POST", "/v1/auth/device/approve", [&ctx](const HttpRequest& r) { return answerCode(ctx, r); });
    router.add("POST", "/v1/auth/device/token", [&ctx](const HttpRequest& r) { return poll(ctx, r); });
}

} // namespace zg::tools
