/*
 * Runs passkey registration, sign-in, listing and removal through the service, with a scripted
 * HTTP transport as the server and a software authenticator as the device. A ceremony goes from a
 * begin request to the authenticator and on to a finish request, and its result reaches the
 * callback through the main queue. The fixture holds the JSON and answers that its request handler
 * serves, so a test changes them before starting a ceremony. Callbacks fill an optional, which the
 * test waits for before reading. The later tests end ceremonies early, by cancelling, destroying
 * the service or stopping the thread pools.
 */
#include "services/passkey_service.h"

#include "core/encoding.h"
#include "core/format.h"
#include "core/thread_pool.h"
#include "core/main_queue.h"
#include "platform/desktop/passkeys.h"
#include "platform/desktop/software_passkeys.h"
#include "services/passkey_webauthn.h"
#include "tests/services/auth_fixture.h"

#include "core/sha256.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <future>

namespace {

using nlohmann::json;
using zg::Error;
using zg::services::AuthState;
using zg::services::PasskeyInfo;
using zg::services::PasskeyService;
using zg::test::answer;
using zg::test::answerJson;
using zg::test::errorAnswer;
using zg::test::SentRequest;
using zg::test::tokenAnswer;
using zg::test::userJson;

// What a relying party checks of an assertion: the signature over the authenticator
// data and the hash of the exact client data, made with the registered public key.
bool assertionVerifies(const zg::Bytes& publicKeyDer, const zg::Bytes& authenticatorData, const zg::Bytes& clientData,
                       const zg::Bytes& signature) {
    // d2i_PUBKEY moves the pointer it is given past the bytes it has read, so it gets a copy and
    // not the vector's own data pointer.
    const unsigned char* p = publicKeyDer.data();
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyDer.size()));
    if (!key) return false;
    // The signed message is the authenticator data followed by the 32-byte SHA-256 of the client
    // data. With 37 bytes of authenticator data that makes 69 bytes.
    zg::Bytes signedBytes = authenticatorData;
    const auto hash = zg::sha256(clientData);
    signedBytes.insert(signedBytes.end(), hash.begin(), hash.end());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The SHA-256 named here is applied to the whole joined message, on top of the client data
    // hash already inside it. Both calls return 1 only on success and may return 0 or a negative
    // number otherwise, so the result is compared with 1 and not used as a truth value.
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), signedBytes.data(), signedBytes.size()) == 1;
    // The outcome is already in ok, so the context and the key are freed on success and failure
    // alike.
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

// Only the id is required. A missing or null name reads as empty, and a time that can't be read
// becomes 0 instead of failing the entry: "yesterday" is no date and 1.5 is no integer. A missing
// id, an id that isn't text, or a value that isn't an object is an error.
TEST(PasskeyInfoReader, ReadsTimesAsTextOrIntegerSeconds) {
    struct Case {
        json value;
        zg::Result<PasskeyInfo> expected;
    };
    const Error malformed(Error::Kind::InvalidData, "invalid_data", "malformed passkey");
    // The first case works out as 1704153600 for midnight UTC on 2024-01-02 plus 3 * 3600 + 4 * 60
    // + 5 = 11045 seconds, giving 1704164645. A date without a time counts as midnight UTC.
    const Case cases[] = {
        {{{"id", "p1"}, {"name", "Laptop"}, {"created_at", "2024-01-02T03:04:05Z"}, {"last_used_at", "2024-01-03"}},
         PasskeyInfo{"p1", "Laptop", 1704164645, 1704240000}},
        {{{"id", "p2"}, {"created_at", 1700000000}, {"last_used_at", 1700000100}}, PasskeyInfo{"p2", "", 1700000000, 1700000100}},
        {{{"id", "p3"}, {"name", nullptr}, {"created_at", "yesterday"}, {"last_used_at", 1.5}}, PasskeyInfo{"p3", "", 0, 0}},
        {{{"id", 3}}, std::unexpected(malformed)},
        {{{"name", "x"}}, std::unexpected(malformed)},
        {json::array(), std::unexpected(malformed)},
    };
    for (const auto& c : cases) EXPECT_EQ(zg::services::parsePasskeyInfo(c.value), c.expected) << c.value.dump();
}

// A platform whose passkey endpoints are scripted over the fixture's transport.
class PasskeyServiceTest : public zg::test::AuthFixture {
protected:
    // The handler looks at the fixture's members when a request arrives, so a test can still
    // change the answers after SetUp.
    void SetUp() override {
        AuthFixture::SetUp();
        authenticator = zg::platform::desktop::makeSoftwarePasskeys();
        service = std::make_unique<PasskeyService>(*api, *session, *authenticator);
        transport.setHandler([this](const SentRequest& r, const auto&) { return serve(r); });
    }
    // The service works on the api and session of the base fixture, so it has to be gone before
    // the base takes them down.
    void TearDown() override {
        service.reset();
        AuthFixture::TearDown();
    }

    // Plays the server by path alone; the method isn't looked at, so tests that care about it
    // check the recorded request. Unknown paths get a 404.
    zg::Result<zg::platform::HttpResponse> serve(const SentRequest& r) {
        const std::string path = r.path();
        if (path == "/auth/passkeys/register/begin") {
            // A default-constructed shared_future is not valid, so begin requests pass straight
            // through unless a test has set a gate. With a gate the request blocks here until the
            // test releases it.
            if (beginGate.valid()) beginGate.wait();
            // Registration options are wrapped in "publicKey" while the sign-in options below are
            // sent bare, so the ceremonies exercise both shapes.
            return answerJson(200, {{"ceremony_id", "reg-1"}, {"options", {{"publicKey", creation}}}});
        }
        if (path == "/auth/passkeys/register/finish") {
            // A prepared answer takes the place of the successful one.
            if (registerFinish) return *registerFinish;
            json info = {{"id", "pk-new"}};
            // The name is echoed only when the client sent one, so the result shows whether the
            // label travelled to the server and back.
            if (r.json().contains("name")) info["name"] = r.json()["name"];
            return answerJson(201, info);
        }
        if (path == "/auth/passkeys/login/begin") {
            if (beginGate.valid()) beginGate.wait();
            return answerJson(200, {{"ceremony_id", "login-1"}, {"options", request}});
        }
        if (path == "/auth/passkeys/login/finish") {
            if (loginFinish) return *loginFinish;
            return answerJson(200, tokenAnswer("pk-access", "pk-refresh", userJson("u-pk", "Passkey Person")));
        }
        if (path == "/auth/passkeys") return listAnswer;
        // rfind with position 0 tests for a prefix. This stands after the ceremony routes because
        // their paths have the same prefix and would otherwise get the empty 204 meant for a
        // removal.
        if (path.rfind("/auth/passkeys/", 0) == 0) return answer(204);
        return answer(404);
    }

    // Waits until a callback has filled the slot. It returns a copy, so a caller may pass a local
    // and return the result.
    template <class T>
    std::optional<zg::Result<T>> wait(std::optional<zg::Result<T>>& slot) {
        EXPECT_TRUE(waitFor([&] { return slot.has_value(); }));
        return slot;
    }

    // Registers with the given label and waits for the result. The callback writes to a local by
    // reference, which holds because this method doesn't return before the wait is over.
    std::optional<zg::Result<PasskeyInfo>> registerAndWait(const std::string& label) {
        std::optional<zg::Result<PasskeyInfo>> got;
        service->registerPasskey(label, nullptr, [&](auto r) { got = std::move(r); });
        // The callback must not run inside registerPasskey itself; the result comes later through
        // the main queue.
        EXPECT_FALSE(got.has_value());
        return wait(got);
    }
    std::optional<zg::Result<zg::model::User>> signInAndWait() {
        std::optional<zg::Result<zg::model::User>> got;
        service->signIn(nullptr, [&](auto r) { got = std::move(r); });
        return wait(got);
    }

    // A fixed 32-byte challenge, so that tests can write out the exact client data text they
    // expect.
    static std::string challenge() { return zg::services::base64UrlEncode(zg::Bytes(32, 0x5A)); }

    json creation = {{"challenge", challenge()},
                     {"rp", {{"id", "127.0.0.1"}, {"name", "Zenvar Games"}}},
                     {"user", {{"id", zg::services::base64UrlEncode(zg::Bytes{1, 2, 3, 4})}, {"name", "ann"}}},
                     {"pubKeyCredParams", {{{"type", "public-key"}, {"alg", -7}}}},
                     {"timeout", 60000}};
    // Names no credentials, so the authenticator has to find the passkey by relying party id
    // alone.
    json request = {{"challenge", challenge()}, {"rpId", "127.0.0.1"}};
    std::optional<zg::platform::HttpResponse> registerFinish;
    // When set, replaces the successful answer to the sign-in's finish request; nullopt keeps the
    // default.
    std::optional<zg::platform::HttpResponse> loginFinish;
    zg::platform::HttpResponse listAnswer = answerJson(200, {{"items", json::array()}});
    // Shared, because the handler may wait on it for more than one begin request, and a plain
    // future could be read only once.
    std::shared_future<void> beginGate;

    // Declared before the service, and so destroyed after it, because the service works on this
    // object.
    std::unique_ptr<zg::platform::desktop::SoftwarePasskeys> authenticator;
    std::unique_ptr<PasskeyService> service;
};

// One bad entry fails the whole list instead of being left out: with {"id": "a"} followed by an
// entry without an id, the caller gets the error and not a list of one.
TEST_F(PasskeyServiceTest, ListAndRemove) {
    signedInAs("acc", "ref");
    struct Case {
        json body;
        zg::Result<std::vector<PasskeyInfo>> expected;
    };
    const Error badList(Error::Kind::InvalidData, "invalid_data", "malformed passkey list");
    const Case cases[] = {
        {{{"items", json::array()}}, std::vector<PasskeyInfo>{}},
        {{{"items", {{{"id", "a"}, {"name", "One"}}, {{"id", "b"}}}}}, std::vector<PasskeyInfo>{{"a", "One", 0, 0}, {"b", "", 0, 0}}},
        {{{"items", json::object()}}, std::unexpected(badList)},
        {json::array(), std::unexpected(badList)},
        {{{"items", {{{"id", "a"}}, {{"name", "no id"}}}}},
         std::unexpected(Error(Error::Kind::InvalidData, "invalid_data", "malformed passkey"))},
    };
    for (const auto& c : cases) {
        // The handler serves whatever listAnswer holds at that moment, so it is replaced before
        // each call.
        listAnswer = answerJson(200, c.body);
        std::optional<zg::Result<std::vector<PasskeyInfo>>> got;
        service->list([&](auto r) { got = std::move(r); });
        EXPECT_EQ(*wait(got), c.expected) << c.body.dump();
    }
    EXPECT_EQ(transport.sentTo("/auth/passkeys")[0].header("Authorization"), "Bearer acc");

    // The id must stay a single path segment. "a/b c" is sent as "a%2Fb%20c"; an unescaped slash
    // would split it in two and address another resource.
    std::optional<zg::Result<bool>> removed;
    service->remove("a/b c", [&](auto r) { removed = std::move(r); });
    ASSERT_TRUE(*wait(removed));
    EXPECT_TRUE(**removed);
    const auto deletes = transport.sentTo("/auth/passkeys/a%2Fb%20c");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].method, "DELETE");
}

TEST_F(PasskeyServiceTest, RegistrationEndToEndWithTheSoftwareAuthenticator) {
    signedInAs("acc", "ref");
    // An empty label must leave "name" out of the finish request altogether, not send it as an
    // empty string.
    for (const std::string label : {"Work laptop", ""}) {
        SCOPED_TRACE(label);
        // Drops the requests of the earlier round, so that the counts of one below hold for each
        // round.
        transport.clear();
        // Taken before the ceremony as a lower bound, since the scripted finish answer has no
        // created_at.
        const auto before = zg::unixNow();
        auto result = registerAndWait(label);
        ASSERT_TRUE(*result) << (*result).error().message;
        EXPECT_EQ((*result)->id, "pk-new");
        EXPECT_EQ((*result)->name, label);
        EXPECT_GE((*result)->created_at, before) << "an answer without created_at gets the current time";

        const auto begin = transport.sentTo("/auth/passkeys/register/begin");
        ASSERT_EQ(begin.size(), 1u);
        EXPECT_EQ(begin[0].body, "");
        EXPECT_EQ(begin[0].header("Authorization"), "Bearer acc");
        const auto finish = transport.sentTo("/auth/passkeys/register/finish");
        ASSERT_EQ(finish.size(), 1u);
        const json body = finish[0].json();
        EXPECT_EQ(body["ceremony_id"], "reg-1");
        EXPECT_EQ(body.contains("name"), !label.empty());
        const json credential = body["credential"];
        EXPECT_EQ(credential["type"], "public-key");
        EXPECT_EQ(credential["id"], credential["rawId"]);
        // The client data is compared as text and not as parsed JSON, because the server hashes
        // the exact bytes: member order and spacing matter. The origin keeps port 9, as it isn't
        // the default port for http.
        const auto clientData = zg::services::base64UrlDecode(credential["response"]["clientDataJSON"].get<std::string>());
        ASSERT_TRUE(clientData);
        EXPECT_EQ(std::string(clientData->begin(), clientData->end()),
                  "{\"type\":\"webauthn.create\",\"challenge\":\"" + challenge() +
                      "\",\"origin\":\"http://127.0.0.1:9\",\"crossOrigin\":false}");
        EXPECT_FALSE(credential["response"]["attestationObject"].get<std::string>().empty());
    }
    // Both rounds use the same user id, and the second passkey is still added beside the first.
    EXPECT_EQ(authenticator->credentials().size(), 2u);
    EXPECT_FALSE(service->busy());
}

TEST_F(PasskeyServiceTest, SignInEndToEndAdoptsTheSession) {
    signedInAs("acc", "ref");
    // Puts a passkey into the authenticator; without one the sign-in would have nothing to sign
    // with.
    ASSERT_TRUE(*registerAndWait("Key"));
    // Ends the session without touching the authenticator. The queue is drained and the recorded
    // states and requests are cleared, so that the checks below see only what the sign-in causes.
    session->onSessionRevoked();
    drain();
    states.clear();
    transport.clear();

    auto result = signInAndWait();
    ASSERT_TRUE(*result) << (*result).error().message;
    EXPECT_EQ((*result)->id, "u-pk");
    EXPECT_EQ(session->state(), AuthState::SignedIn);
    EXPECT_EQ(session->accessToken(), "pk-access");
    EXPECT_EQ(store.text("refresh_token"), "pk-refresh");
    // Exactly one state change: the session goes straight to signed in, with no state in between
    // reported.
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SignedIn}));

    const auto begin = transport.sentTo("/auth/passkeys/login/begin");
    ASSERT_EQ(begin.size(), 1u);
    EXPECT_EQ(begin[0].body, "{}");
    // Sign-in starts without an account, so no access token may be sent along, not even the
    // revoked one.
    EXPECT_FALSE(begin[0].header("Authorization").has_value());
    const json body = transport.sentTo("/auth/passkeys/login/finish")[0].json();
    EXPECT_EQ(body["ceremony_id"], "login-1");
    EXPECT_EQ(body["device_name"], "Test Rig");
    EXPECT_EQ(body["platform"], "linux-x64");
    EXPECT_FALSE(body["credential"]["response"]["signature"].get<std::string>().empty());
    // The user handle is the user id given at registration, bytes 1, 2, 3, 4. It lets a server
    // find the account although the request named no credential.
    EXPECT_EQ(body["credential"]["response"]["userHandle"], zg::services::base64UrlEncode(zg::Bytes{1, 2, 3, 4}));

    const json response = body["credential"]["response"];
    auto decode = [&](const char* member) { return *zg::services::base64UrlDecode(response[member].get<std::string>()); };
    const zg::Bytes clientData = decode("clientDataJSON");
    const zg::Bytes authenticatorData = decode("authenticatorData");
    EXPECT_EQ(std::string(clientData.begin(), clientData.end()),
              "{\"type\":\"webauthn.get\",\"challenge\":\"" + challenge() +
                  "\",\"origin\":\"http://127.0.0.1:9\",\"crossOrigin\":false}");
    // Authenticator data begins with the SHA-256 of the relying party id. The least size of 37 is
    // 32 bytes of hash, 1 byte of flags and 4 bytes of signature counter.
    const auto rpHash = zg::sha256(zg::asBytes("127.0.0.1"));
    ASSERT_GE(authenticatorData.size(), 37u);
    EXPECT_TRUE(std::equal(rpHash.begin(), rpHash.end(), authenticatorData.begin()));
    const auto credentials = authenticator->credentials();
    ASSERT_EQ(credentials.size(), 1u);
    EXPECT_EQ(body["credential"]["id"], zg::services::base64UrlEncode(credentials[0].credentialId));
    // Checks the signature as a server would, with the public key stored at registration and the
    // bytes decoded from the request, so a change made to either part on the way would show.
    EXPECT_TRUE(assertionVerifies(credentials[0].publicKeyDer, authenticatorData, clientData, decode("signature")));
}

TEST_F(PasskeyServiceTest, SignInFailures) {
    signedInAs("acc", "ref");
    // With a passkey present, each failure below comes from its case and not from an empty
    // authenticator.
    ASSERT_TRUE(*registerAndWait("Key"));
    session->onSessionRevoked();
    struct Case {
        const char* name;
        // What the finish request is answered with; nullopt leaves the successful answer in place,
        // which the declined case never gets to.
        std::optional<zg::platform::HttpResponse> finish;
        bool decline;
        Error expected;
        // Whether the failure comes after the finish request or before it.
        bool finishSent;
    };
    // A 401 for an unknown credential is turned into the service's own code and text, with the
    // status kept. Other server errors pass through with the server's code and message. A declined
    // dialog is a cancellation and has no HTTP status.
    const Case cases[] = {
        {"finish refused", errorAnswer(401, "unknown_credential"), false,
         Error(Error::Kind::Unauthorized, "passkey_rejected",
               "This passkey isn't registered with a Zenvar Games account (or was removed).", 401),
         true},
        {"server error", errorAnswer(500, "boom", "Broken."), false, Error(Error::Kind::Server, "boom", "Broken.", 500), true},
        {"user closed the dialog", std::nullopt, true,
         Error(Error::Kind::Cancelled, "passkey_cancelled", "The passkey request was cancelled or timed out."), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.clear();
        loginFinish = c.finish;
        // Fresh options in each round, so that decline is set or cleared by the case and never
        // carried over.
        zg::platform::desktop::SoftwarePasskeyOptions options;
        options.decline = c.decline;
        authenticator->setOptions(options);
        auto result = signInAndWait();
        ASSERT_FALSE(*result);
        EXPECT_EQ((*result).error(), c.expected);
        EXPECT_EQ(transport.count("/auth/passkeys/login/finish"), c.finishSent ? 1u : 0u);
        EXPECT_EQ(session->state(), AuthState::SignedOut);
    }
}

TEST_F(PasskeyServiceTest, OptionsAreCheckedBeforeAnyDialog) {
    signedInAs("acc", "ref");
    // The begin request itself succeeds; the refusal comes from comparing the relying party id
    // with the host the api uses.
    creation["rp"]["id"] = "evil.example";
    auto registration = registerAndWait("x");
    ASSERT_FALSE(*registration);
    EXPECT_EQ((*registration).error().message, "malformed passkey options: rp.id");
    request["rpId"] = "127.0.0.2";
    auto signIn = signInAndWait();
    ASSERT_FALSE(*signIn);
    EXPECT_EQ((*signIn).error().message, "malformed passkey options: rpId");
    // Shows that the authenticator made nothing, and the sum of zero below that neither ceremony
    // reached its finish request.
    EXPECT_TRUE(authenticator->credentials().empty());
    EXPECT_EQ(transport.count("/auth/passkeys/register/finish") + transport.count("/auth/passkeys/login/finish"), 0u);
}

// An authenticator layer that is not there at all.
struct NoAuthenticator final : zg::platform::Passkeys {
    // The service has to stop at this answer: create and get fail the test as soon as they are
    // reached.
    bool supported() const override { return false; }
    std::expected<zg::platform::PasskeyAttestation, Error> create(const zg::platform::PasskeyCreateOptions&) override {
        ADD_FAILURE() << "never asked";
        return zg::fail(Error());
    }
    std::expected<zg::platform::PasskeyAssertion, Error> get(const zg::platform::PasskeyGetOptions&) override {
        ADD_FAILURE() << "never asked";
        return zg::fail(Error());
    }
    void cancel() override {}
};

TEST_F(PasskeyServiceTest, UnsupportedAuthenticatorSendsNothing) {
    // Declared before the service that uses it, so it is destroyed after it.
    NoAuthenticator none;
    PasskeyService unsupported(*api, *session, none);
    EXPECT_FALSE(unsupported.supported());
    std::optional<zg::Result<zg::model::User>> got;
    unsupported.signIn(nullptr, [&](auto r) { got = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(got->error(), Error(Error::Kind::Unsupported, "passkey_unsupported", "Passkeys are not supported on this device."));
    // The check comes before the begin request, so the server never opens a ceremony that can't be
    // completed.
    EXPECT_TRUE(transport.sent().empty());
}

TEST_F(PasskeyServiceTest, OneCeremonyAtATime) {
    signedInAs("acc", "ref");
    zg::platform::desktop::SoftwarePasskeyOptions waiting;
    // Keeps the dialog open until it is cancelled, so the first ceremony is surely still running
    // when the second one is tried.
    waiting.waitForCancel = true;
    authenticator->setOptions(waiting);

    std::optional<zg::Result<PasskeyInfo>> registration;
    service->registerPasskey("Key", nullptr, [&](auto r) { registration = std::move(r); });
    // The service is busy as soon as the call returns, not only once the dialog is up, so two
    // calls in a row can't both start.
    EXPECT_TRUE(service->busy());
    ASSERT_TRUE(waitFor([&] { return authenticator->ceremonyWaiting(); }));

    std::optional<zg::Result<zg::model::User>> second;
    // The refusal concerns only this second call. It comes as an ordinary result through the
    // callback, and the open ceremony isn't told.
    service->signIn(nullptr, [&](auto r) { second = std::move(r); });
    EXPECT_FALSE(second.has_value()) << "answered through the main-thread queue";
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    EXPECT_EQ(second->error(), Error(Error::Kind::Cancelled, "passkey_busy", "A passkey request is already open."));
    EXPECT_FALSE(registration.has_value()) << "the open ceremony goes on";

    authenticator->cancel();  // the user closes the dialog
    ASSERT_TRUE(waitFor([&] { return registration.has_value(); }));
    EXPECT_EQ(registration->error().code, "passkey_cancelled");
    EXPECT_FALSE(service->busy());
    // The refused sign-in never reached the server.
    EXPECT_EQ(transport.count("/auth/passkeys/login/begin"), 0u);
}

TEST_F(PasskeyServiceTest, DestroyingTheServiceClosesTheDialogAndDeliversNothing) {
    signedInAs("acc", "ref");
    zg::platform::desktop::SoftwarePasskeyOptions waiting;
    waiting.waitForCancel = true;
    authenticator->setOptions(waiting);
    bool called = false;
    // The callback refers to a local, so a late call would show up in called.
    service->registerPasskey("Key", nullptr, [&](auto) { called = true; });
    ASSERT_TRUE(waitFor([&] { return authenticator->ceremonyWaiting(); }));
    service.reset();  // would wait for the ceremony's time-out if the dialog stayed open
    EXPECT_FALSE(authenticator->ceremonyWaiting());
    // A result might still sit in the main queue after the service is gone. Draining it shows that
    // even a queued one is not delivered.
    zg::mainQueue().drain();
    EXPECT_FALSE(called);
    EXPECT_EQ(transport.count("/auth/passkeys/register/finish"), 0u);
}

TEST_F(PasskeyServiceTest, CancelIsStickyForACeremonyThatHasNotReachedItsDialog) {
    signedInAs("acc", "ref");
    zg::platform::desktop::SoftwarePasskeyOptions waiting;
    // If the cancel were forgotten, the dialog would open after the release and stay open, and the
    // wait for the result would fail.
    waiting.waitForCancel = true;
    authenticator->setOptions(waiting);
    // Holds back the server's begin answer, which keeps the ceremony at a point where there is no
    // dialog to close yet.
    std::promise<void> release;
    beginGate = release.get_future().share();

    std::optional<zg::Result<PasskeyInfo>> registration;
    service->registerPasskey("Key", nullptr, [&](auto r) { registration = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return transport.count("/auth/passkeys/register/begin") == 1; }));
    service->cancel();  // the ceremony is still waiting for the server
    // Lets the begin answer through. The ceremony now has to notice the earlier cancel by itself.
    // The gate stays open from here on, so it would not hold up a later request.
    release.set_value();
    ASSERT_TRUE(waitFor([&] { return registration.has_value(); }));
    EXPECT_EQ(registration->error().code, "passkey_cancelled");
    EXPECT_TRUE(authenticator->credentials().empty());

    // A cancel holds for the rest of the service's life: a sign-in started afterwards gets the
    // same result without a request being sent.
    std::optional<zg::Result<zg::model::User>> later;
    service->signIn(nullptr, [&](auto r) { later = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return later.has_value(); }));
    EXPECT_EQ(later->error().code, "passkey_cancelled");
    EXPECT_EQ(transport.count("/auth/passkeys/login/begin"), 0u);
    EXPECT_FALSE(service->busy());
}

TEST_F(PasskeyServiceTest, CancelBeforeThePoolsAreJoinedEndsAnOpenDialog) {
    signedInAs("acc", "ref");
    zg::platform::desktop::SoftwarePasskeyOptions waiting;
    waiting.waitForCancel = true;
    authenticator->setOptions(waiting);
    std::optional<zg::Result<PasskeyInfo>> registration;
    service->registerPasskey("Key", nullptr, [&](auto r) { registration = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return authenticator->ceremonyWaiting(); }));
    // This order matters: first the requests and the dialog are ended, then the pool is joined.
    // The other way round, the join would wait for a worker that is still sitting in the dialog.
    api->cancelAll();
    service->cancel();
    zg::ioPool()->shutdown();  // joins; the dialog would otherwise hold a worker for a minute
    // The worker has queued its result by the time the join returns, so one drain is enough and no
    // waiting loop is needed.
    zg::mainQueue().drain();
    ASSERT_TRUE(registration.has_value());
    EXPECT_EQ(registration->error().code, "passkey_cancelled");
}

} // namespace

namespace {

TEST_F(PasskeyServiceTest, RefusedStartLeavesTheRunnerFree) {
    signedInAs("acc", "ref");
    // With the pools gone the ceremony can't be scheduled at all, which is a different path from
    // one that starts and then fails.
    zg::shutdownThreadPools();
    // The refusal is also logged to stderr; capturing it lets the test check the text and keeps it
    // out of the output.
    testing::internal::CaptureStderr();
    std::optional<zg::Result<PasskeyInfo>> refused;
    service->registerPasskey("Key", nullptr, [&](auto r) { refused = std::move(r); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot schedule background work"), std::string::npos);
    // The busy mark set for the new ceremony has to be taken back when scheduling fails. Otherwise
    // each later call would be answered with passkey_busy.
    EXPECT_FALSE(service->busy());
    zg::mainQueue().drain();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->error(), Error(Error::Kind::Cancelled, "shutting_down", "service is shutting down"));

    // Brings the pools back and runs a full registration on the same service object, which proves
    // that the refused start left nothing behind.
    zg::initThreadPools(4, 1);
    auto accepted = registerAndWait("Key");
    ASSERT_TRUE(*accepted) << (*accepted).error().message;
}

} // namespace
