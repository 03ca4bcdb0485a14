/*
 * Registration and sign-in each take two calls: begin stores a random challenge under a ceremony
 * id and returns the options for the browser, finish takes that ceremony out of the store and
 * checks the client's answer against it. A finished registration leaves a record with the public
 * key and signature counter. A sign-in finds that record by credential id, verifies the signature
 * with its key and opens a session. The handlers hold the store mutex while they work on the
 * document, and the helpers rely on that.
 */
#include "tools/platform-server/passkey_routes.h"

#include "core/random.h"
#include "tools/platform-server/accounts.h"
#include "tools/platform-server/webauthn_checks.h"

namespace zg::tools {

namespace {

constexpr long long kCeremonySeconds = 300;
constexpr std::size_t kMaxOpenCeremonies = 1000;
// Two minutes for the client, against the 300 seconds a ceremony lives on the server, so the
// client's prompt runs out first.
constexpr int kTimeoutMs = 120000;
const char* const kRpName = "Zenvar Games";

// Reads a string out of client JSON without throwing: a non-object, a missing key and a value of
// another type all give an empty string, which the callers' checks then refuse or store as it is.
std::string text(const nlohmann::json& object, const char* key) {
    auto it = object.is_object() ? object.find(key) : object.end();
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

HttpResponse refused(int status, const WebAuthnFault& f) { return HttpResponse::error(status, f.code, f.message); }

HttpResponse badCredential(const std::string& what) {
    return HttpResponse::error(400, "invalid_credential", "The credential lacks a readable " + what + ".");
}

nlohmann::json& ceremonies(Context& ctx) { return objectAt(ctx.store.doc, "passkey_ceremonies"); }
nlohmann::json& passkeys(Context& ctx) { return objectAt(ctx.store.doc, "passkeys"); }

// A fresh challenge under a new ceremony id; expired ceremonies go, and the oldest
// when too many are open (sign-in begins need no account).
std::pair<std::string, Bytes> openCeremony(Context& ctx, const std::string& type, const std::string& userId) {
    nlohmann::json& open = ceremonies(ctx);
    const long long now = unixNow();
    // erase returns the next element, so the iterator advances by itself only past ceremonies that
    // stay.
    for (auto it = open.begin(); it != open.end();)
        it = it->value("expires_at", 0LL) <= now ? open.erase(it) : std::next(it);
    // Stopping below the limit leaves room for the new entry: with 1000 open, one goes and the
    // insertion below brings the count back to 1000.
    while (open.size() >= kMaxOpenCeremonies) {
        // All ceremonies get the same lifetime, so the earliest expiry marks the oldest one.
        auto oldest = open.begin();
        for (auto it = open.begin(); it != open.end(); ++it)
            if (it->value("expires_at", 0LL) < oldest->value("expires_at", 0LL)) oldest = it;
        open.erase(oldest);
    }
    Bytes challenge(32);
    randomFill(challenge.data(), challenge.size());
    std::string id = newId("pkc_");
    // The store keeps the challenge as Base64url text because JSON has no byte type; the finish
    // handlers decode it before comparing. The raw bytes go back to the caller for the options.
    open[id] = {{"type", type}, {"user_id", userId}, {"challenge", base64Url(challenge)}, {"expires_at", now + kCeremonySeconds}};
    return {id, challenge};
}

// Each ceremony answers one finish, whatever its outcome: a replay finds nothing.
std::optional<nlohmann::json> takeCeremony(Context& ctx, const std::string& id, const std::string& type) {
    nlohmann::json& open = ceremonies(ctx);
    auto it = open.find(id);
    if (it == open.end()) return std::nullopt;
    // Copied before the erase, which destroys the stored element.
    nlohmann::json ceremony = *it;
    open.erase(it);
    // Type and expiry are tested after the erase, so a sign-in ceremony presented to registration
    // is used up as well. One opened at 1000 expires at 1300: it is accepted at 1299 and refused
    // at 1300, the same boundary openCeremony uses when it clears old ones.
    if (ceremony.value("type", "") != type || ceremony.value("expires_at", 0LL) <= unixNow()) return std::nullopt;
    return ceremony;
}

// Builds the client's view from chosen fields, so the owner, public key and counter stay in the
// record. last_used_at appears only after a first sign-in.
nlohmann::json passkeyInfo(const nlohmann::json& record) {
    nlohmann::json info = {{"id", record.value("id", "")}, {"name", record.value("name", "")},
                           {"created_at", record.value("created_at", "")}};
    if (record.contains("last_used_at")) info["last_used_at"] = record["last_used_at"];
    return info;
}

// Scans all records, because they are keyed by their own "pk_" id and not by the credential id.
// The pointer leads into the store document and lets loginFinish update the record in place.
nlohmann::json* passkeyByCredential(Context& ctx, const std::string& credentialId) {
    for (auto& [id, record] : passkeys(ctx).items())
        if (record.value("credential_id", "") == credentialId) return &record;
    return nullptr;
}

HttpResponse listPasskeys(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& [id, record] : passkeys(ctx).items())
        if (record.value("user_id", "") == who->userId) items.push_back(passkeyInfo(record));
    return HttpResponse::json(200, {{"items", items}});
}

HttpResponse removePasskey(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    nlohmann::json& all = passkeys(ctx);
    auto it = all.find(req.param(0));
    // Another player's passkey gets the same answer as a missing one, so the reply does not reveal
    // which ids exist.
    if (it == all.end() || it->value("user_id", "") != who->userId)
        return HttpResponse::error(404, "not_found", "No such passkey.");
    all.erase(it);
    ctx.store.save();
    return HttpResponse::ok();
}

HttpResponse registerBegin(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    const nlohmann::json* user = findUser(ctx, who->userId);
    if (!user) return HttpResponse::error(401, "unauthorized", "Sign in first.");
    const RelyingParty rp = relyingPartyOf(ctx.baseUrl);
    // Credentials this player already has are listed so that an authenticator holding one of them
    // declines to make a second for the same account.
    nlohmann::json exclude = nlohmann::json::array();
    for (const auto& [id, record] : passkeys(ctx).items())
        if (record.value("user_id", "") == who->userId)
            exclude.push_back({{"type", "public-key"}, {"id", record.value("credential_id", "")}});
    // The ceremony carries the player's id, and registerFinish refuses it to anyone else who is
    // signed in.
    auto [ceremonyId, challenge] = openCeremony(ctx, "create", who->userId);
    const std::string name = user->value("email", user->value("handle", ""));
    // The algorithms stand in order of preference: in COSE, -7 is ES256 and -8 is EdDSA. The user
    // id is sent as Base64url of its bytes; an authenticator can return those bytes as userHandle,
    // which loginFinish compares with the record's owner.
    nlohmann::json options = {
        {"challenge", base64Url(challenge)},
        {"rp", {{"id", rp.id}, {"name", kRpName}}},
        {"user", {{"id", base64Url(asBytes(who->userId))}, {"name", name}, {"displayName", user->value("display_name", "")}}},
        {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}, {{"type", "public-key"}, {"alg", -8}}}},
        {"excludeCredentials", exclude},
        {"authenticatorSelection", {{"residentKey", "preferred"}, {"userVerification", "preferred"}}},
        {"attestation", "none"},
        {"timeout", kTimeoutMs},
    };
    return HttpResponse::json(200, {{"ceremony_id", ceremonyId}, {"options", {{"publicKey", options}}}});
}

HttpResponse registerFinish(Context& ctx, const HttpRequest& req) {
    // Parsed before the mutex is taken, so a malformed body is turned away without waiting for the
    // store.
    const nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto who = requireUser(ctx, req);
    if (!who) return who.error();
    // Taken before the credential is looked at, so any failure further down costs the ceremony and
    // the client must begin again.
    auto ceremony = takeCeremony(ctx, text(body, "ceremony_id"), "create");
    if (!ceremony || ceremony->value("user_id", "") != who->userId)
        return HttpResponse::error(400, "invalid_ceremony", "This passkey request has ended. Start again.");
    const RelyingParty rp = relyingPartyOf(ctx.baseUrl);

    const nlohmann::json credential = body.value("credential", nlohmann::json::object());
    const nlohmann::json response = credential.value("response", nlohmann::json::object());
    auto rawId = fromBase64Url(text(credential, "rawId"));
    auto clientData = fromBase64Url(text(response, "clientDataJSON"));
    auto attestation = fromBase64Url(text(response, "attestationObject"));
    if (text(credential, "type") != "public-key") return badCredential("type");
    // The id must be exactly the Base64url form of rawId. That gives each credential a single
    // spelling, which the string comparison in passkeyByCredential depends on.
    if (!rawId || rawId->empty() || text(credential, "id") != base64Url(*rawId)) return badCredential("id");
    if (!clientData || clientData->empty()) return badCredential("clientDataJSON");
    if (!attestation || attestation->empty()) return badCredential("attestationObject");

    const Bytes challenge = fromBase64Url(ceremony->value("challenge", "")).value_or(Bytes{});
    // The checks build on each other: the client data ties the answer to this challenge, the
    // attestation object yields the authenticator data, and that yields the credential id and
    // public key to be stored.
    if (auto checked = checkClientData(*clientData, "webauthn.create", challenge, rp); !checked)
        return refused(400, checked.error());
    auto authData = attestationAuthData(*attestation);
    if (!authData) return refused(400, authData.error());
    auto parsed = readAuthenticatorData(*authData, true, rp);
    if (!parsed) return refused(400, parsed.error());
    // rawId comes from the outer JSON, while this id comes from the authenticator data. Requiring
    // them to match keeps the stored id and the stored key a pair.
    if (parsed->credentialId != *rawId)
        return HttpResponse::error(400, "invalid_credential", "The credential id differs from the attested one.");
    auto algorithm = coseKeyAlgorithm(parsed->publicKey);
    if (!algorithm) return refused(400, algorithm.error());
    const std::string credentialId = base64Url(*rawId);
    // Looks across all accounts, not just this one: sign-in starts from the credential id alone,
    // so two records with the same id would leave the owner ambiguous.
    if (passkeyByCredential(ctx, credentialId))
        return HttpResponse::error(409, "passkey_exists", "This passkey is already registered.");

    // The counter saved here is the starting value that the first sign-in is compared with.
    nlohmann::json record = {{"id", newId("pk_")},
                             {"user_id", who->userId},
                             {"name", text(body, "name")},
                             {"credential_id", credentialId},
                             {"public_key", base64Url(parsed->publicKey)},
                             {"algorithm", *algorithm},
                             {"sign_count", parsed->signCount},
                             {"transports", response.value("transports", nlohmann::json::array())},
                             {"created_at", isoNow()}};
    passkeys(ctx)[record["id"].get<std::string>()] = record;
    ctx.store.save();
    return HttpResponse::json(201, passkeyInfo(record));
}

HttpResponse loginBegin(Context& ctx, const HttpRequest&) {
    std::lock_guard lock(ctx.store.mutex);
    const RelyingParty rp = relyingPartyOf(ctx.baseUrl);
    // The user id is empty because nobody is known yet; loginFinish learns the account from the
    // credential.
    auto [ceremonyId, challenge] = openCeremony(ctx, "get", "");
    // No allow list: the player picks any passkey the authenticator holds for us.
    nlohmann::json options = {{"challenge", base64Url(challenge)},
                              {"rpId", rp.id},
                              {"allowCredentials", nlohmann::json::array()},
                              {"userVerification", "preferred"},
                              {"timeout", kTimeoutMs}};
    return HttpResponse::json(200, {{"ceremony_id", ceremonyId}, {"options", {{"publicKey", options}}}});
}

HttpResponse loginFinish(Context& ctx, const HttpRequest& req) {
    const nlohmann::json body = req.jsonBody();
    if (!body.is_object()) return HttpResponse::error(400, "invalid_request", "The request body is not a JSON object.");
    std::lock_guard lock(ctx.store.mutex);
    auto ceremony = takeCeremony(ctx, text(body, "ceremony_id"), "get");
    if (!ceremony) return HttpResponse::error(400, "invalid_ceremony", "This passkey request has ended. Start again.");
    const RelyingParty rp = relyingPartyOf(ctx.baseUrl);

    const nlohmann::json credential = body.value("credential", nlohmann::json::object());
    const nlohmann::json response = credential.value("response", nlohmann::json::object());
    auto rawId = fromBase64Url(text(credential, "rawId"));
    auto clientData = fromBase64Url(text(response, "clientDataJSON"));
    auto authData = fromBase64Url(text(response, "authenticatorData"));
    auto signature = fromBase64Url(text(response, "signature"));
    if (text(credential, "type") != "public-key") return badCredential("type");
    if (!rawId || rawId->empty() || text(credential, "id") != base64Url(*rawId)) return badCredential("id");
    if (!clientData || clientData->empty()) return badCredential("clientDataJSON");
    if (!authData || authData->empty()) return badCredential("authenticatorData");
    if (!signature || signature->empty()) return badCredential("signature");

    // Unknown, removed, or a deleted account's: all read as not registered.
    nlohmann::json* record = passkeyByCredential(ctx, base64Url(*rawId));
    // Without a record the lookup is skipped, and the test below covers a missing record and a
    // missing user together.
    nlohmann::json* user = record ? findUser(ctx, record->value("user_id", "")) : nullptr;
    if (!record || !user || user->contains("deleted_at"))
        return HttpResponse::error(401, "unknown_passkey", "This passkey is not registered with any account.");
    // The handle is optional, but one that is present must decode to the owner's id, byte for
    // byte.
    if (response.contains("userHandle")) {
        auto handle = fromBase64Url(text(response, "userHandle"));
        const std::string owner = record->value("user_id", "");
        if (!handle || *handle != Bytes(owner.begin(), owner.end()))
            return HttpResponse::error(401, "user_mismatch", "The passkey belongs to another account.");
    }
    const Bytes challenge = fromBase64Url(ceremony->value("challenge", "")).value_or(Bytes{});
    if (auto checked = checkClientData(*clientData, "webauthn.get", challenge, rp); !checked)
        return refused(401, checked.error());
    // The false matches a sign-in, where only the signature counter is used from the result; the
    // key comes from the stored record instead.
    auto parsed = readAuthenticatorData(*authData, false, rp);
    if (!parsed) return refused(401, parsed.error());
    const Bytes publicKey = fromBase64Url(record->value("public_key", "")).value_or(Bytes{});
    // The signature covers the authenticator data and the client data, so the counter read from
    // them means nothing until this passes. That is why the counter test follows it.
    if (!signatureVerifies(publicKey, *authData, *clientData, *signature))
        return HttpResponse::error(401, "bad_signature", "The passkey's signature does not verify.");
    // A counter that does not move on may be a copied authenticator; zero means the
    // authenticator keeps none.
    const std::uint32_t stored = record->value("sign_count", 0u);
    // With 5 stored, 6 passes while 5, 4 and 0 are refused. With 0 stored, both 0 and 1 pass, so
    // an authenticator may start counting later but may not stop.
    if ((stored != 0 || parsed->signCount != 0) && parsed->signCount <= stored)
        return HttpResponse::error(401, "sign_count_replayed",
                                   "The passkey's signature counter went back: the authenticator may have been copied.");
    // Tested after the signature, so only someone who has proved possession of the passkey is told
    // of the suspension.
    if (user->value("suspended", false)) return HttpResponse::error(403, "account_suspended", "This account is suspended.");

    (*record)["sign_count"] = parsed->signCount;
    (*record)["last_used_at"] = isoNow();
    // The mutex taken at the top is still held here, so the updated record and the new session
    // belong to one locked step.
    TokenPair tokens =
        openSessionLocked(ctx, user->value("id", ""), text(body, "device_name"), text(body, "platform"), "player");
    return HttpResponse::json(200, tokenResponse(ctx, tokens));
}

} // namespace

// The handlers keep a reference to ctx, so it must outlive the router. The {} in the removal path
// is what removePasskey reads as param(0).
void addPasskeyRoutes(Router& router, Context& ctx) {
    router.add("GET", "/v1/auth/passkeys", [&ctx](const HttpRequest& r) { return listPasskeys(ctx, r); });
    router.add("DELETE", "/v1/auth/passkeys/{}", [&ctx](const HttpRequest& r) { return removePasskey(ctx, r); });
    router.add("POST", "/v1/auth/passkeys/register/begin", [&ctx](const HttpRequest& r) { return registerBegin(ctx, r); });
    router.add("POST", "/v1/auth/passkeys/register/finish", [&ctx](const HttpRequest& r) { return registerFinish(ctx, r); });
    router.add("POST", "/v1/auth/passkeys/login/begin", [&ctx](const HttpRequest& r) { return loginBegin(ctx, r); });
    router.add("POST", "/v1/auth/passkeys/login/finish", [&ctx](const HttpRequest& r) { return loginFinish(ctx, r); });
}

} // namespace zg::tools
