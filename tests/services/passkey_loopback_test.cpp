// Passkey ceremonies against the local platform server as a WebAuthn relying party,
// over real loopback HTTP: the whole path through the service, then what the relying
// party must refuse when a client or an authenticator sends something else.
#include "platform/desktop/software_passkeys.h"
#include "services/passkey_service.h"
#include "services/passkey_webauthn.h"
#include "tests/support/passkey_fixture.h"

#include <functional>

namespace {

using nlohmann::json;
using zg::Bytes;
using zg::Error;
using zg::platform::PasskeyCreateOptions;
using zg::platform::PasskeyGetOptions;
using zg::services::AuthState;
using zg::services::PasskeyInfo;
using zg::services::PasskeyService;
using zg::tools::LocalPlatformServer;
namespace webauthn = zg::services;

// Adds a software authenticator to the passkey fixture. It lives for the whole test, so a passkey
// made by registerPasskey is still there for later sign-ins and its counter keeps moving on.
class PasskeyLoopbackTest : public zg::test::PasskeyFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first: it prepares what startService and the helpers below
        // work with.
        PasskeyFixture::SetUp();
        authenticator = zg::platform::desktop::makeSoftwarePasskeys();
        startService(*authenticator);
    }

    // Turns the callback answer of the service into a plain return value for the test.
    zg::Result<std::vector<PasskeyInfo>> listPasskeys() {
        return await<std::vector<PasskeyInfo>>([&](auto done) { service->list(done); });
    }
    // Returns void because the ASSERT macros need it. A failure in here ends only this helper, and
    // the calling test runs on.
    void signOut() {
        bool done = false;
        session->signOut([&] { done = true; });
        ASSERT_TRUE(zg::test::pumpUntil([&] { return done; }));
        ASSERT_EQ(session->state(), AuthState::SignedOut);
    }

    // Taken from the running server's address, so client data built by hand names the origin the
    // server expects.
    std::string origin() const { return webauthn::originFromUrl(server->baseUrl()); }

    std::unique_ptr<zg::platform::desktop::SoftwarePasskeys> authenticator;
};

TEST_F(PasskeyLoopbackTest, RegisteredPasskeySignsInUntilRemoved) {
    auto added = registerPasskey("Work laptop");
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(added->name, "Work laptop");
    EXPECT_GT(added->created_at, 0);
    auto listed = listPasskeys();
    ASSERT_TRUE(listed) << listed.error().message;
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].id, added->id);
    // Zero means not used for a sign-in yet; registering does not count as use.
    EXPECT_EQ((*listed)[0].last_used_at, 0);

    // Registering the same authenticator again is refused by the authenticator itself:
    // the server names the account's credentials to exclude.
    auto again = registerPasskey("Twice");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, "passkey_exists");

    // Each sign-in moves the signature counter on, so a second one is accepted too.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        signOut();
        auto user = passkeySignIn();
        ASSERT_TRUE(user) << user.error().message;
        EXPECT_EQ(user->id, server->demoUserId());
        EXPECT_EQ(session->state(), AuthState::SignedIn);
        // An authenticated request shows that the sign-in left the API client with working
        // credentials, not just a changed state.
        ASSERT_TRUE(api->requestSync("GET", "/me", nullptr, {}));
    }
    listed = listPasskeys();
    // The size is part of the assertion because the next line reads the first element.
    ASSERT_TRUE(listed && listed->size() == 1u);
    EXPECT_GT((*listed)[0].last_used_at, 0);

    bool removed = false;
    // The flag turns true only on success, so a refused removal shows up as the wait below running
    // out.
    service->remove(added->id, [&](zg::Result<bool> r) { removed = r.value_or(false); });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return removed; }));
    signOut();
    // The authenticator still holds its key; it is the server that no longer knows the credential.
    // The service reports passkey_rejected here, while the sign-ins finished by hand further down
    // see codes such as unknown_passkey.
    auto rejected = passkeySignIn();
    ASSERT_FALSE(rejected);
    EXPECT_EQ(rejected.error().code, "passkey_rejected");
    EXPECT_EQ(rejected.error().status, 401);
    EXPECT_EQ(session->state(), AuthState::SignedOut);
}

// One registration ceremony by hand, with room to change what the client sends.
struct CreateTamper {
    const char* name;
    // Runs before the authenticator is asked, so the change is part of what it answers to.
    std::function<void(PasskeyCreateOptions&, const Bytes& challenge, const std::string& origin)> options;
    // Runs on the finished request, after the authenticator has answered.
    std::function<void(json& body)> body;
    // 201 marks the case that must succeed; its code is not compared.
    int status;
    const char* code;
};

TEST_F(PasskeyLoopbackTest, RegistrationFinishChecksClientDataAndAuthenticatorData) {
    // Takes any arguments, so one lambda fits both kinds of edit.
    const auto nothing = [](auto&&...) {};
    // Apart from the first, each case spoils one thing and leaves the rest valid, so the error
    // code tells which check refused it. Bytes(32, 1) has a plausible length but is not the
    // challenge that was issued. Changing rpId leaves the client data correct: the mismatch sits
    // in the authenticator data, which carries a hash of the relying party's id.
    const CreateTamper cases[] = {
        {"as sent", nothing, nothing, 201, ""},
        {"another origin",
         [](auto& o, const Bytes& c, auto&) { o.clientDataJson = webauthn::buildClientDataJson("webauthn.create", c, "https://elsewhere.example"); },
         nothing, 400, "origin_mismatch"},
        {"a sign-in's client data",
         [](auto& o, const Bytes& c, const std::string& origin) { o.clientDataJson = webauthn::buildClientDataJson("webauthn.get", c, origin); },
         nothing, 400, "invalid_client_data"},
        {"another challenge",
         [](auto& o, auto&, const std::string& origin) { o.clientDataJson = webauthn::buildClientDataJson("webauthn.create", Bytes(32, 1), origin); },
         nothing, 400, "challenge_mismatch"},
        {"another relying party", [](auto& o, auto&, auto&) { o.rpId = "elsewhere.example"; }, nothing, 400, "rp_id_mismatch"},
        {"id differs from rawId", nothing, [](json& b) { b["credential"]["id"] = "AAAA"; }, 400, "invalid_credential"},
        {"no attestation", nothing, [](json& b) { b["credential"]["response"].erase("attestationObject"); }, 400, "invalid_credential"},
        {"unknown ceremony", nothing, [](json& b) { b["ceremony_id"] = "pkc_unknown"; }, 400, "invalid_ceremony"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins its own ceremony, because a successful finish uses one up and each
        // challenge belongs to its ceremony. The signed-in session says whose account the passkey
        // is for.
        auto begin = api->requestSync("POST", "/auth/passkeys/register/begin", nullptr, {});
        ASSERT_TRUE(begin) << begin.error().message;
        auto options = webauthn::readCreationOptions((*begin)["options"], origin());
        ASSERT_TRUE(options) << options.error().message;
        // Read from the server's answer and not from the options, which the edit is about to
        // change.
        const Bytes challenge = *webauthn::jsonBytes((*begin)["options"]["publicKey"], "challenge");
        c.options(*options, challenge, origin());
        // A new authenticator for each case. The first case leaves a passkey on the account, which
        // later begins name as excluded, and an authenticator holding it would answer
        // passkey_exists before the server was asked.
        auto fresh = zg::platform::desktop::makeSoftwarePasskeys();
        auto attestation = fresh->create(*options);
        ASSERT_TRUE(attestation) << attestation.error().message;
        // The client data is taken from the edited options, so the server receives the same bytes
        // the authenticator was given.
        json body = {{"ceremony_id", (*begin)["ceremony_id"]},
                     {"credential", webauthn::attestationCredentialJson(*attestation, options->clientDataJson)}};
        c.body(body);
        auto finish = api->requestSync("POST", "/auth/passkeys/register/finish", body, {});
        if (c.status == 201) {
            ASSERT_TRUE(finish) << finish.error().message;
            EXPECT_TRUE(zg::services::parsePasskeyInfo(*finish));
            // The ceremony answered once; the same finish again finds nothing.
            auto replay = api->requestSync("POST", "/auth/passkeys/register/finish", body, {});
            // The identical body was accepted a moment ago, so only the used ceremony can be the
            // reason.
            ASSERT_FALSE(replay);
            EXPECT_EQ(replay.error().code, "invalid_ceremony");
            continue;
        }
        ASSERT_FALSE(finish);
        EXPECT_EQ(finish.error().status, c.status);
        EXPECT_EQ(finish.error().code, c.code) << finish.error().message;
    }
    // Eight ceremonies were finished but just one accepted; a refused one must leave nothing on
    // the account.
    auto listed = listPasskeys();
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 1u) << "only the untouched registration was kept";
}

// The sign-in counterpart of CreateTamper. Here the two edits differ more: a change to the options
// is covered by the signature, while a change to the body comes after signing.
struct GetTamper {
    const char* name;
    std::function<void(PasskeyGetOptions&, const Bytes& challenge, const std::string& origin)> options;
    std::function<void(json& body)> body;
    int status;
    const char* code;
};

TEST_F(PasskeyLoopbackTest, SignInFinishChecksSignatureOriginAndOwner) {
    ASSERT_TRUE(registerPasskey("Desk"));
    const auto nothing = [](auto&&...) {};
    // Flips the lowest bit of the last byte and encodes the result again, so the member keeps its
    // length and stays readable base64url.
    const auto flipLast = [](json& b, const char* member) {
        auto bytes = *webauthn::base64UrlDecode(b["credential"]["response"][member].get<std::string>());
        bytes.back() ^= 0x01;
        b["credential"]["response"][member] = webauthn::base64UrlEncode(bytes);
    };
    // A well-formed id that was never registered.
    const std::string stranger = webauthn::base64UrlEncode(Bytes(32, 0x42));
    // Edits made through the options are signed correctly, so those cases show that a good
    // signature does not excuse a wrong origin, challenge or type. A refused sign-in answers 401,
    // but an unknown ceremony 400.
    const GetTamper cases[] = {
        {"as sent", nothing, nothing, 200, ""},
        {"signature changed", nothing, [&](json& b) { flipLast(b, "signature"); }, 401, "bad_signature"},
        {"client data changed after signing", nothing,
         [&](json& b) {
             auto text = *webauthn::base64UrlDecode(b["credential"]["response"]["clientDataJSON"].get<std::string>());
             // A space before the closing brace leaves the JSON meaning the same. The signature
             // covers a hash of the exact bytes, so it no longer matches, though origin and
             // challenge still do.
             text.insert(text.end() - 1, ' ');
             b["credential"]["response"]["clientDataJSON"] = webauthn::base64UrlEncode(text);
         },
         401, "bad_signature"},
        {"another origin",
         [](auto& o, const Bytes& c, auto&) { o.clientDataJson = webauthn::buildClientDataJson("webauthn.get", c, "https://elsewhere.example"); },
         nothing, 401, "origin_mismatch"},
        {"another challenge",
         [](auto& o, auto&, const std::string& origin) { o.clientDataJson = webauthn::buildClientDataJson("webauthn.get", Bytes(32, 9), origin); },
         nothing, 401, "challenge_mismatch"},
        {"a registration's client data",
         [](auto& o, const Bytes& c, const std::string& origin) { o.clientDataJson = webauthn::buildClientDataJson("webauthn.create", c, origin); },
         nothing, 401, "invalid_client_data"},
        {"unregistered credential", nothing,
         [&](json& b) { b["credential"]["id"] = b["credential"]["rawId"] = stranger; }, 401, "unknown_passkey"},
        {"another account's user handle", nothing,
         [](json& b) { b["credential"]["response"]["userHandle"] = webauthn::base64UrlEncode(zg::asBytes("u_someone")); },
         401, "user_mismatch"},
        {"unknown ceremony", nothing, [](json& b) { b["ceremony_id"] = "pkc_unknown"; }, 400, "invalid_ceremony"},
    };
    zg::services::RequestOptions anonymous;
    // Registering needed a signed-in session, which is still there. Sending these requests without
    // its credentials shows that the passkey alone signs the user in.
    anonymous.auth = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto begin = api->requestSync("POST", "/auth/passkeys/login/begin", json::object(), anonymous);
        ASSERT_TRUE(begin) << begin.error().message;
        auto options = webauthn::readRequestOptions((*begin)["options"], origin());
        ASSERT_TRUE(options) << options.error().message;
        const Bytes challenge = *webauthn::jsonBytes((*begin)["options"]["publicKey"], "challenge");
        c.options(*options, challenge, origin());
        // The same authenticator throughout, since only it holds the registered key. Its counter
        // rises with every assertion, so no case is refused for an old one.
        auto assertion = authenticator->get(*options);
        ASSERT_TRUE(assertion) << assertion.error().message;
        json body = {{"ceremony_id", (*begin)["ceremony_id"]},
                     {"credential", webauthn::assertionCredentialJson(*assertion, options->clientDataJson)},
                     {"device_name", "Loopback Rig"},
                     {"platform", "linux-x64"}};
        c.body(body);
        auto finish = api->requestSync("POST", "/auth/passkeys/login/finish", body, anonymous);
        if (c.status == 200) {
            ASSERT_TRUE(finish) << finish.error().message;
            EXPECT_TRUE(finish->contains("access_token"));
            // The request never names a user; the server finds the account through the credential.
            EXPECT_EQ((*finish)["user"]["id"], server->demoUserId());
            continue;
        }
        ASSERT_FALSE(finish);
        EXPECT_EQ(finish.error().status, c.status);
        EXPECT_EQ(finish.error().code, c.code) << finish.error().message;
    }
}

// An assertion whose counter is not above the last one accepted may come from a copy of
// the authenticator: two sign-ins signed in one order and finished in the other.
TEST_F(PasskeyLoopbackTest, SignInWithAnOlderCounterIsRefused) {
    ASSERT_TRUE(registerPasskey("Desk"));
    zg::services::RequestOptions anonymous;
    anonymous.auth = false;
    json bodies[2];
    // Both assertions are signed before either is sent, so bodies[0] carries the lower counter and
    // bodies[1] the higher. Each has its own ceremony.
    for (json& body : bodies) {
        auto begin = api->requestSync("POST", "/auth/passkeys/login/begin", json::object(), anonymous);
        ASSERT_TRUE(begin);
        auto options = webauthn::readRequestOptions((*begin)["options"], origin());
        ASSERT_TRUE(options);
        auto assertion = authenticator->get(*options);
        ASSERT_TRUE(assertion);
        // Device name and platform are left out here, and the finish below still succeeds without
        // them.
        body = {{"ceremony_id", (*begin)["ceremony_id"]},
                {"credential", webauthn::assertionCredentialJson(*assertion, options->clientDataJson)}};
    }
    // Accepting the later assertion raises the counter the server remembers above the one in
    // bodies[0].
    ASSERT_TRUE(api->requestSync("POST", "/auth/passkeys/login/finish", bodies[1], anonymous));
    // This ceremony is unused and its signature is good, so the counter is the only ground for
    // refusal.
    auto older = api->requestSync("POST", "/auth/passkeys/login/finish", bodies[0], anonymous);
    ASSERT_FALSE(older);
    EXPECT_EQ(older.error().status, 401);
    EXPECT_EQ(older.error().code, "sign_count_replayed");
}

} // namespace
