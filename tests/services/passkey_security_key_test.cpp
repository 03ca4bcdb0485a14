// A passkey on a (virtual) FIDO2 security key, registered and used to sign in through
// the passkey service, libfido2 and the local platform server over loopback HTTP.
#include "platform/desktop/passkeys.h"
#include "services/passkey_service.h"
#include "tests/platform/virtual_security_key.h"
#include "tests/support/passkey_fixture.h"

#include <thread>

namespace {

using zg::Error;
using zg::platform::PasskeyPinRequest;
using zg::services::AuthState;
using zg::services::PasskeyInfo;
using zg::services::PasskeyService;
using zg::test::VirtualKeyOptions;
using zg::test::VirtualSecurityKey;
using zg::tools::LocalPlatformServer;

// The PIN is fixed here so that a test can answer the prompt with the right one, "2468", or with a
// wrong one such as "1357".
VirtualKeyOptions keyWithPin() {
    VirtualKeyOptions options;
    options.pin = "2468";
    return options;
}

class PasskeySecurityKeyTest : public zg::test::PasskeyFixture {
protected:
    void SetUp() override {
        PasskeyFixture::SetUp();
        // The platform layer gets its keys through a callback, which here returns the one virtual
        // key. The key is a member, so it is already built when SetUp runs.
        passkeys = zg::platform::desktop::makePasskeys([this] { return std::vector{key.entry()}; });
        startService(*passkeys);
    }

    VirtualSecurityKey key{keyWithPin()};
    std::unique_ptr<zg::platform::Passkeys> passkeys;
    std::vector<PasskeyPinRequest> asked;
};

TEST_F(PasskeySecurityKeyTest, RegisteredOnTheKeyThenSignsInWithItsPin) {
    // The player mistypes the PIN once; the prompt is asked again on the main thread.
    std::vector<std::string> typed = {"1357", "2468", "2468"};
    const auto testThread = std::this_thread::get_id();
    // The number of prompts so far picks the answer: the first gets the wrong "1357", the second
    // "2468", and the third, which belongs to the sign-in below, "2468" again. A fourth prompt
    // would make at() throw instead of reading past the list.
    service->setPinPrompt([&](const PasskeyPinRequest& request, auto answer) {
        EXPECT_EQ(std::this_thread::get_id(), testThread) << "asked on the main thread";
        asked.push_back(request);
        answer(typed.at(asked.size() - 1));
    });
    auto added = registerPasskey("Security key");
    ASSERT_TRUE(added) << added.error().message;
    // One refused and one accepted PIN within a single registration: a typing mistake leads to a
    // second prompt, not to a failed ceremony.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].afterWrongPin);
    EXPECT_EQ(asked[1].retriesLeft, 7);
    ASSERT_EQ(key.credentials().size(), 1u);
    EXPECT_TRUE(key.credentials()[0].resident) << "the server asks for a discoverable passkey";

    // Sign-out ends in a callback, so the test waits for it. Otherwise the SignedIn state checked
    // below could still be the old one.
    bool signedOut = false;
    session->signOut([&] { signedOut = true; });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return signedOut; }));
    auto user = passkeySignIn();
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->id, server->demoUserId());
    EXPECT_EQ(session->state(), AuthState::SignedIn);
    // Two prompts from the registration and one from the sign-in: the PIN is not remembered
    // between ceremonies.
    EXPECT_EQ(asked.size(), 3u);
    // Only the sign-in has counted; the registration left the count at zero.
    EXPECT_EQ(key.credentials()[0].signCount, 1u);
    EXPECT_EQ(server->requestCount("/v1/auth/passkeys/login/finish"), 1);
}

TEST_F(PasskeySecurityKeyTest, AnUnansweredPinEndsTheCeremonyWithoutFinishing) {
    struct Case {
        const char* name;
        bool prompt;
        bool decline;
        // The error code tells an app without a PIN prompt from a player who refused to give the
        // PIN.
        std::string code;
    };
    const Case cases[] = {
        {"no prompt set", false, false, "passkey_pin_required"},
        {"player declines", true, true, "passkey_cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty PinPrompt means that nobody can be asked, while a prompt answering nullopt is
        // the player declining. Each round replaces the prompt of the round before.
        service->setPinPrompt(c.prompt ? PasskeyService::PinPrompt([](const PasskeyPinRequest&, auto answer) {
                                  answer(std::nullopt);
                              })
                                       : PasskeyService::PinPrompt());
        auto added = registerPasskey("Security key");
        ASSERT_FALSE(added);
        EXPECT_EQ(added.error().code, c.code) << added.error().message;
    }
    // The request count covers both cases. Without a PIN the key makes no credential, so there is
    // nothing to send.
    EXPECT_EQ(server->requestCount("/v1/auth/passkeys/register/finish"), 0);
    EXPECT_TRUE(key.credentials().empty());
}

// Shutting down while the PIN prompt is open: the prompt's answer never comes, and
// the service's cancel still ends the ceremony.
TEST_F(PasskeySecurityKeyTest, CancelEndsACeremonyWaitingForItsPin) {
    // Keeps the answer function after the prompt has returned, which leaves the ceremony open
    // until the test acts.
    std::function<void(std::optional<std::string>)> pending;
    service->setPinPrompt([&](const PasskeyPinRequest&, auto answer) { pending = answer; });
    std::optional<zg::Result<PasskeyInfo>> got;
    service->registerPasskey("Key", nullptr, [&](auto r) { got = std::move(r); });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return bool(pending); }));
    service->cancel();
    ASSERT_TRUE(zg::test::pumpUntil([&] { return got.has_value(); }));
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().code, "passkey_cancelled");
    // The kept function can still be called after the end. Even the right PIN must not revive the
    // ceremony or send a finish request.
    pending("2468");  // too late: dropped
    EXPECT_FALSE(service->busy());
    EXPECT_EQ(server->requestCount("/v1/auth/passkeys/register/finish"), 0);
}

} // namespace

// A key that makes only EdDSA credentials and has no PIN: presence alone signs in, and
// the relying party checks the Ed25519 signature.
TEST_F(PasskeySecurityKeyTest, AnEdDsaKeyWithoutAPinSignsInByPresence) {
    VirtualKeyOptions options;
    options.algorithms = {-8};
    VirtualSecurityKey plain(options);
    auto plainPasskeys = zg::platform::desktop::makePasskeys([&plain] { return std::vector{plain.entry()}; });
    // A second service on the fixture's api and session, tied to the plain key. It has no PIN
    // prompt, so a ceremony that needed a PIN would fail here.
    auto plainService = std::make_unique<PasskeyService>(*api, *session, *plainPasskeys);
    auto added = await<PasskeyInfo>([&](auto done) { plainService->registerPasskey("Ed key", nullptr, done); });
    ASSERT_TRUE(added) << added.error().message;
    ASSERT_EQ(plain.credentials().size(), 1u);
    EXPECT_EQ(plain.credentials()[0].algorithm, -8);

    bool signedOut = false;
    session->signOut([&] { signedOut = true; });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return signedOut; }));
    // Two rounds show the count rising by one per sign-in. The second round starts with the
    // session already signed in.
    for (int round = 0; round < 2; ++round) {
        auto user = await<zg::model::User>([&](auto done) { plainService->signIn(nullptr, done); });
        ASSERT_TRUE(user) << user.error().message;
        EXPECT_EQ(user->id, server->demoUserId());
    }
    EXPECT_EQ(plain.credentials()[0].signCount, 2u);
    plainService.reset();
}
