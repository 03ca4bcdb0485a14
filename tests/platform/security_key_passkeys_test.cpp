// The security-key passkey layer against a virtual CTAP2 key, through libfido2's own
// CTAPHID framing and PIN protocol.
#include "core/cbor_reader.h"
#include "core/sha256.h"
#include "platform/desktop/passkeys.h"
#include "tests/platform/virtual_security_key.h"
#include "tests/support/key_rack.h"
#include "tests/support/mapped_library.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

using zg::Bytes;
using zg::Error;
using zg::platform::PasskeyCreateOptions;
using zg::platform::PasskeyGetOptions;
using zg::platform::PasskeyPinRequest;
using zg::test::KeyRack;
using zg::test::KeyTouch;
using zg::test::VirtualKeyOptions;
using zg::test::VirtualSecurityKey;

// The CTAP2 command byte for making a credential. Passed to commandCount, it shows whether a
// registration got as far as the key or was refused before anything was sent.
constexpr std::uint8_t kMakeCredential = 0x01;

// A valid registration that tests alter field by field. The handle {1, 2, 3, 4} is what a later
// sign-in has to return as userHandle, and the default algorithm -7 is the COSE number of ES256.
PasskeyCreateOptions registration(std::vector<std::int32_t> algorithms = {-7}) {
    PasskeyCreateOptions o;
    o.rpId = "games.example";
    o.userId = {1, 2, 3, 4};
    o.userName = "ada@games.example";
    o.clientDataJson = R"({"type":"webauthn.create","challenge":"AAAA","origin":"https://games.example","crossOrigin":false})";
    o.algorithms = std::move(algorithms);
    o.timeoutMs = 60000;
    return o;
}

// A sign-in for the same rpId as registration(), because a passkey answers only for the site it
// was made for. An empty allow list leaves the key to find a discoverable passkey by itself; a
// filled one names the credentials that may answer.
PasskeyGetOptions signIn(std::vector<Bytes> allow = {}) {
    PasskeyGetOptions o;
    o.rpId = "games.example";
    o.clientDataJson = R"({"type":"webauthn.get","challenge":"AAAA","origin":"https://games.example","crossOrigin":false})";
    o.allowCredentials = std::move(allow);
    o.timeoutMs = 60000;
    return o;
}

// The lambda keeps a reference to the key and asks for its entry when it is called, so the key
// must outlive the returned object. Tests therefore declare the key first.
std::unique_ptr<zg::platform::Passkeys> passkeysOn(const VirtualSecurityKey& key) {
    return zg::platform::desktop::makePasskeys([&key] { return std::vector{key.entry()}; });
}

// The authenticator data inside an attestation object.
Bytes authDataOf(const Bytes& attestationObject) {
    // ASSERT macros need a function returning void, so a failed read is recorded with EXPECT and
    // then left by hand with empty bytes.
    auto object = zg::readCborExactly(attestationObject);
    EXPECT_TRUE(object && object->isMap());
    if (!object) return {};
    EXPECT_EQ(object->find("fmt")->text, "none");
    EXPECT_TRUE(object->find("attStmt")->isMap());
    return object->find("authData")->bytes;
}

// Authenticator data starts with a 32-byte hash of the rpId and one flags byte, so the signature
// counter is the big-endian number in bytes 33 to 36: 00 00 00 02 gives 2. The bytes are widened
// before the shift because a value of 0x80 or more shifted by 24 would not fit an int. The data
// must hold at least 37 bytes.
std::uint32_t counterOf(const Bytes& authData) {
    return (std::uint32_t(authData[33]) << 24) | (std::uint32_t(authData[34]) << 16) | (std::uint32_t(authData[35]) << 8) |
           authData[36];
}

// Drops the message and zeroes the last field, so comparing with a table's expected error turns on
// kind and code alone. The message is still printed when the comparison fails.
Error codeOnly(const zg::Error& e) { return Error(e.kind, e.code, "", 0); }

TEST(SecurityKeyPasskeys, RegistersWithTheServersFirstAlgorithmTheKeyOffersThenSigns) {
    struct Case {
        // serverAsks is in the server's order of preference, and that order decides, not the order
        // of keyOffers.
        std::vector<std::int32_t> keyOffers, serverAsks;
        std::int32_t made;
    };
    // In the second row the key lists -7 first but the server prefers -8, so -8 is made. In the
    // third the key can do neither -8 nor -257, so the choice falls through to -7.
    const Case cases[] = {
        {{-7, -8}, {-7}, -7},
        {{-7, -8}, {-8, -7}, -8},
        {{-7}, {-8, -257, -7}, -7},
        {{-7, -8}, {}, -7},  // none named: ES256, then RS256
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.serverAsks));
        VirtualKeyOptions options;
        options.algorithms = c.keyOffers;
        VirtualSecurityKey key(options);
        auto passkeys = passkeysOn(key);
        auto made = passkeys->create(registration(c.serverAsks));
        ASSERT_TRUE(made) << made.error().message;
        // Exactly one credential, so that index 0 below is surely the one just made.
        ASSERT_EQ(key.credentials().size(), 1u);
        EXPECT_EQ(key.credentials()[0].algorithm, c.made);
        EXPECT_EQ(made->credentialId, key.credentials()[0].id);
        EXPECT_EQ(made->authenticatorAttachment, "cross-platform");
        EXPECT_EQ(made->transports, std::vector<std::string>{"usb"});
        const Bytes authData = authDataOf(made->attestationObject);
        // The fixed parts add up to 55 bytes: 32 of hash, 1 of flags, 4 of counter, 16 of AAGUID
        // and 2 of credential id length. Anything beyond that means the credential itself follows.
        ASSERT_GT(authData.size(), 55u);
        const auto rpHash = zg::sha256(zg::asBytes("games.example"));
        EXPECT_TRUE(std::equal(rpHash.begin(), rpHash.end(), authData.begin()));
        // Bit 0x01 is user presence and bit 0x40 says credential data is attached; both must be
        // set, hence the comparison with the whole mask.
        EXPECT_EQ(authData[32] & 0x41, 0x41) << "user present, credential attached";

        // Two rounds show the counter moving: the first signature carries 1 and the second 2, so
        // making the credential did not count as a use.
        for (std::uint32_t round = 1; round <= 2; ++round) {
            auto got = passkeys->get(signIn({made->credentialId}));
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->credentialId, made->credentialId);
            // The sign-in request never mentions the handle, so these bytes can only have come
            // back through the key.
            EXPECT_EQ(got->userHandle, (Bytes{1, 2, 3, 4}));
            EXPECT_EQ(counterOf(got->authenticatorData), round);
            EXPECT_FALSE(got->signature.empty());
        }
    }
}

TEST(SecurityKeyPasskeys, OnlyDiscoverablePasskeysAnswerWithoutAnAllowList) {
    for (bool resident : {true, false}) {
        SCOPED_TRACE(resident);
        VirtualSecurityKey key;
        auto passkeys = passkeysOn(key);
        auto options = registration();
        // The credential is made in both rounds. Only the resident one can be found from the rpId
        // alone; the other would need its id in the allow list.
        options.requireResidentKey = resident;
        ASSERT_TRUE(passkeys->create(options));
        auto got = passkeys->get(signIn());
        if (resident) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->credentialId, key.credentials()[0].id);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().code, "passkey_not_found");
        }
    }
}

TEST(SecurityKeyPasskeys, RefusalsOfTheKeyAndOfTheRequestCarryTheirCodes) {
    struct Case {
        const char* name;
        // Applied to the options before the virtual key is built from them, while request below
        // alters a fresh registration() before it is sent.
        std::function<void(VirtualKeyOptions&)> key;
        std::function<void(PasskeyCreateOptions&)> request;
        Error expected;
        // Whether a make-credential command is expected at the key. False means the refusal comes
        // from what the key reports about itself or from the request alone.
        bool reachesKey;
    };
    // Leaves its argument as it is. Being generic, it fits both the key column and the request
    // column.
    const auto same = [](auto&) {};
    const Case cases[] = {
        {"player declines on the key", [](auto& k) { k.touch = KeyTouch::Decline; }, same,
         Error(Error::Kind::Cancelled, "passkey_cancelled", "", 0), true},
        {"key stops waiting for a touch", [](auto& k) { k.touch = KeyTouch::TimeOut; }, same,
         Error(Error::Kind::Cancelled, "passkey_cancelled", "", 0), true},
        {"key makes none of the algorithms", [](auto& k) { k.algorithms = {-8}; }, [](auto& o) { o.algorithms = {-7, -257}; },
         Error(Error::Kind::Unsupported, "passkey_unsupported", "", 0), false},
        {"no algorithm anyone can make", same, [](auto& o) { o.algorithms = {-65535, 3}; },
         Error(Error::Kind::Unsupported, "passkey_unsupported", "", 0), false},
        {"empty user handle", same, [](auto& o) { o.userId.clear(); },
         Error(Error::Kind::InvalidData, "passkey_failed", "", 0), false},
        {"65-byte user handle", same, [](auto& o) { o.userId.assign(65, 7); },
         Error(Error::Kind::InvalidData, "passkey_failed", "", 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualKeyOptions options;
        c.key(options);
        VirtualSecurityKey key(options);
        auto passkeys = passkeysOn(key);
        auto request = registration();
        c.request(request);
        auto made = passkeys->create(request);
        ASSERT_FALSE(made);
        EXPECT_EQ(codeOnly(made.error()), c.expected) << made.error().message;
        // A touch refused on the key still counts as one command, whereas an unusable algorithm
        // list or user handle must be turned down with none sent.
        EXPECT_EQ(key.commandCount(kMakeCredential), c.reachesKey ? 1 : 0);
        EXPECT_TRUE(key.credentials().empty());
    }

    // A fresh key with default options, as the loop's keys are gone. The 64-byte handle is the
    // accepted neighbour of the 65-byte row above.
    VirtualSecurityKey key;
    auto passkeys = passkeysOn(key);
    auto longest = registration();
    longest.userId.assign(64, 7);
    auto made = passkeys->create(longest);
    ASSERT_TRUE(made) << "64 bytes is the longest user handle";
    auto again = registration();
    // The unknown id comes first, so the match is found only if the whole list is heeded and not
    // just its first entry.
    again.excludeCredentials = {Bytes{9, 9}, made->credentialId};
    EXPECT_EQ(passkeys->create(again).error().code, "passkey_exists");
    auto elsewhere = signIn({made->credentialId});
    // The id is one the key really holds, but under another rpId it must look just like an unknown
    // one.
    elsewhere.rpId = "other.example";
    EXPECT_EQ(passkeys->get(elsewhere).error().code, "passkey_not_found");
    EXPECT_EQ(passkeys->get(signIn({Bytes(48, 1)})).error().code, "passkey_not_found");
}

// A prompt that gives the scripted answers in turn and records what it was asked.
struct ScriptedPin {
    // Answers in the order they are given; nullopt stands for the player declining.
    std::vector<std::optional<std::string>> answers;
    std::vector<PasskeyPinRequest> asked;
    // The returned function holds a pointer to this object, so the ScriptedPin must outlive each
    // request that carries the prompt.
    zg::platform::PasskeyPinPrompt prompt() {
        return [this](const PasskeyPinRequest& r) {
            // Recorded before the answer is looked up, so the size is the number of this call: on
            // the second call it is 2 and answers[1] is given. Once the script has run out,
            // further calls are declined, which keeps a prompt that is asked too often from
            // looping forever.
            asked.push_back(r);
            if (asked.size() > answers.size()) return std::optional<std::string>();
            return answers[asked.size() - 1];
        };
    }
};

TEST(SecurityKeyPasskeys, AKeyWithAPinIsAskedForItAndRetriesAfterAWrongOne) {
    struct Case {
        const char* name;
        // Tries the key has left before the ceremony; retriesShown is what each prompt reported,
        // and retriesAfter is what the key holds at the end.
        int retries;
        std::vector<std::optional<std::string>> answers;
        bool withPrompt;
        std::string code;          // empty: success
        std::vector<int> retriesShown;
        int retriesAfter;
    };
    // A right PIN puts the counter back to 8, so "wrong, then right" shows 8 and 7 but ends at 8.
    // Three wrong ones in a row lock the key until it is powered again, even with tries left: the
    // counter goes 8, 7, 6 and stops at 5, and the correct fourth answer is never asked for. A key
    // already at 0 is refused without a prompt.
    const Case cases[] = {
        {"right at once", 8, {"2468"}, true, "", {8}, 8},
        {"wrong, then right", 8, {"1111", "2468"}, true, "", {8, 7}, 8},
        {"declined", 8, {std::nullopt}, true, "passkey_cancelled", {8}, 8},
        {"no prompt", 8, {}, false, "passkey_pin_required", {}, 8},
        {"last try wrong", 1, {"1111"}, true, "passkey_pin_blocked", {1}, 0},
        {"already blocked", 0, {"2468"}, true, "passkey_pin_blocked", {}, 0},
        {"three wrong in a row", 8, {"1111", "2222", "3333", "2468"}, true, "passkey_pin_blocked", {8, 7, 6}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualKeyOptions options;
        options.pin = "2468";
        options.pinRetries = c.retries;
        VirtualSecurityKey key(options);
        auto passkeys = passkeysOn(key);
        ScriptedPin pin{c.answers, {}};
        auto request = registration();
        // Required verification makes the PIN unavoidable in each row; without a pinPrompt the
        // request has no way to get one.
        request.requireUserVerification = true;
        if (c.withPrompt) request.pinPrompt = pin.prompt();
        auto made = passkeys->create(request);
        if (c.code.empty()) {
            ASSERT_TRUE(made) << made.error().message;
            EXPECT_TRUE(key.lastRequestCarriedPin());
            // Bit 0x04 of the flags byte is user verification, set by the key itself, so it proves
            // the PIN reached the key and was accepted.
            EXPECT_EQ(authDataOf(made->attestationObject)[32] & 0x04, 0x04) << "user verified";
        } else {
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().code, c.code) << made.error().message;
            EXPECT_TRUE(key.credentials().empty());
        }
        std::vector<int> shown;
        for (const auto& r : pin.asked) shown.push_back(r.retriesLeft);
        EXPECT_EQ(shown, c.retriesShown);
        // Only the first prompt may come without the wrong-PIN mark, since a second one is shown
        // only after a failure.
        for (std::size_t i = 0; i < pin.asked.size(); ++i) EXPECT_EQ(pin.asked[i].afterWrongPin, i > 0);
        EXPECT_EQ(key.pinRetries(), c.retriesAfter);
    }
}

TEST(SecurityKeyPasskeys, VerificationIsAskedOnlyWhenWantedOrTheKeyInsists) {
    VirtualKeyOptions options;
    options.pin = "2468";
    VirtualSecurityKey key(options);
    auto passkeys = passkeysOn(key);
    // One answer for each of the two ceremonies that should need the PIN. The log is shared by all
    // three, so its size is a running total: 1, still 1, then 2.
    ScriptedPin pin{{"2468", "2468"}, {}};

    // A key with a PIN set will not make a credential without it, even when
    // verification was only preferred: the prompt is asked once the key says so.
    auto request = registration();
    // Makes the passkey discoverable, as the sign-ins below give no allow list.
    request.requireResidentKey = true;
    request.pinPrompt = pin.prompt();
    auto made = passkeys->create(request);
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(pin.asked.size(), 1u);

    // Signing in with presence alone needs no PIN; asking for verification does.
    auto presence = signIn();
    presence.pinPrompt = pin.prompt();
    auto got = passkeys->get(presence);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(pin.asked.size(), 1u);
    // Presence alone leaves the verification bit clear, even though this key has a PIN.
    EXPECT_EQ(got->authenticatorData[32] & 0x04, 0);
    presence.requireUserVerification = true;
    got = passkeys->get(presence);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(pin.asked.size(), 2u);
    EXPECT_EQ(got->authenticatorData[32] & 0x04, 0x04);

    // A fingerprint key verifies by itself, without any PIN.
    VirtualKeyOptions fingerprint;
    fingerprint.pin = "2468";
    fingerprint.builtInVerification = true;
    VirtualSecurityKey bio(fingerprint);
    auto bioPasskeys = passkeysOn(bio);
    // An empty script would decline, so a needless prompt would show both in the log and as a
    // failed registration.
    ScriptedPin never{{}, {}};
    auto verified = registration();
    verified.requireUserVerification = true;
    verified.pinPrompt = never.prompt();
    auto bioMade = bioPasskeys->create(verified);
    ASSERT_TRUE(bioMade) << bioMade.error().message;
    EXPECT_TRUE(never.asked.empty());
    EXPECT_EQ(authDataOf(bioMade->attestationObject)[32] & 0x04, 0x04);
}

TEST(SecurityKeyPasskeys, CancelFromAnotherThreadEndsAWaitForTheTouch) {
    VirtualKeyOptions options;
    // The key holds each request until touch() is called, which lets the test act in the middle of
    // a ceremony.
    options.touch = KeyTouch::Wait;
    VirtualSecurityKey key(options);
    auto passkeys = passkeysOn(key);
    passkeys->cancel();  // nothing running: nothing happens, and the next ceremony runs

    // Written by the ceremony's thread and read only after join(), so it needs no lock.
    std::optional<zg::Result<zg::platform::PasskeyAttestation>> made;
    std::thread ceremony([&] { made = passkeys->create(registration()); });
    // The touch must come after the key has begun to wait, so the test blocks here instead of
    // guessing with a sleep.
    key.awaitWaitingForTouch();
    key.touch();
    ceremony.join();
    ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "");

    std::optional<zg::Result<zg::platform::PasskeyAssertion>> got;
    std::thread waiting([&] { got = passkeys->get(signIn({(*made)->credentialId})); });
    // Without this wait the cancel could run before the ceremony starts, where it has no effect,
    // and join() would then wait for a touch that never comes.
    key.awaitWaitingForTouch();
    passkeys->cancel();
    waiting.join();
    ASSERT_TRUE(got && !*got);
    // Compares the whole error, message included, unlike the tables above that go through
    // codeOnly.
    EXPECT_EQ(got->error(), Error(Error::Kind::Cancelled, "passkey_cancelled",
                                  "The passkey request was cancelled or timed out.", 0));
}

// Options for a key that stays pending until touched, so that several keys can be waiting at once.
VirtualKeyOptions waitingKey() {
    VirtualKeyOptions options;
    options.touch = KeyTouch::Wait;
    return options;
}

// The error code of a registration cancelled once every one of `keys` waits for its touch;
// "made" when it was not refused.
std::string registrationCancelledWhileWaiting(zg::platform::Passkeys& passkeys,
                                              std::initializer_list<VirtualSecurityKey*> keys) {
    std::optional<zg::Result<zg::platform::PasskeyAttestation>> cancelled;
    std::thread waiting([&] { cancelled = passkeys.create(registration()); });
    // Cancelling is held back until the last key waits, so that the cancel has to end the wait on
    // all of them and not only on those that were quick.
    for (VirtualSecurityKey* key : keys) key->awaitWaitingForTouch();
    passkeys.cancel();
    waiting.join();
    return cancelled && !*cancelled ? (*cancelled).error().code : "made";
}

TEST(SecurityKeyPasskeys, WithSeveralKeysTheOneTouchedAnswersAndALateKeyJoins) {
    VirtualSecurityKey first(waitingKey()), second(waitingKey()), late(waitingKey());
    KeyRack rack;
    rack.plug(first);
    rack.plug(second);
    auto passkeys = rack.passkeys();
    std::vector<bool> notices;
    // The notice is called while the ceremony runs on another thread, so writes to the list are
    // locked. It is read only after join().
    std::mutex noticed;
    auto request = registration();
    request.touchNotice = [&](bool waiting) {
        std::lock_guard lock(noticed);
        notices.push_back(waiting);
    };

    std::optional<zg::Result<zg::platform::PasskeyAttestation>> made;
    std::thread ceremony([&] { made = passkeys->create(request); });
    first.awaitWaitingForTouch();
    second.awaitWaitingForTouch();
    second.touch();              // which key: the second
    second.awaitWaitingForTouch();  // then the ceremony itself on it
    second.touch();
    ceremony.join();
    ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "");
    EXPECT_TRUE(first.credentials().empty());
    ASSERT_EQ(second.credentials().size(), 1u);
    EXPECT_EQ(first.cancelledWaits(), 1) << "the untouched key is told to stop waiting";
    // One pair for the whole ceremony, although the second key was touched twice.
    EXPECT_EQ(notices, (std::vector<bool>{true, false}));

    // A key plugged in while the player decides is asked too, and can be the one.
    std::optional<zg::Result<zg::platform::PasskeyAssertion>> got;
    std::thread signingIn([&] { got = passkeys->get(signIn()); });
    first.awaitWaitingForTouch();
    second.awaitWaitingForTouch();
    // Plugged in only after both other keys are waiting, so it can be found only if the ceremony
    // keeps looking for keys.
    rack.plug(late);
    late.awaitWaitingForTouch();
    EXPECT_EQ(late.touchRequests(), 1);
    late.touch();  // it holds no passkey, and says so without asking for a second touch
    signingIn.join();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->error().code, "passkey_not_found") << "the late key was asked, and holds no passkey";
    // 0x02 is the CTAP2 command for getting an assertion. The keys not chosen were asked for a
    // touch but never for a signature, even though the second does hold a passkey for this site.
    EXPECT_EQ(first.commandCount(0x02) + second.commandCount(0x02), 0);
    EXPECT_EQ(late.commandCount(0x02), 1);

    // Cancelled while waiting for the touch: every key stops, nothing is made.
    EXPECT_EQ(registrationCancelledWhileWaiting(*passkeys, {&first, &second, &late}), "passkey_cancelled");
    // Still the one credential from the first ceremony, so the cancelled registration left nothing
    // behind.
    EXPECT_EQ(second.credentials().size(), 1u);
}

// A key that hung answers nothing, not even its opening: the ceremony waits for it a
// moment, then goes on with the keys that answer, and a cancel still ends the wait.
TEST(SecurityKeyPasskeys, AKeyThatNeverAnswersIsPassedOver) {
    // A silent key accepts being plugged in but never replies.
    VirtualKeyOptions hungOptions;
    hungOptions.silent = true;
    VirtualSecurityKey first(waitingKey()), second(waitingKey()), hung(hungOptions), late(waitingKey());
    KeyRack rack;
    rack.plug(first);
    rack.plug(second);
    auto passkeys = rack.passkeys();

    // Plugged in while the player decides, ahead of a key that answers.
    std::optional<zg::Result<zg::platform::PasskeyAttestation>> made;
    std::thread ceremony([&] { made = passkeys->create(registration()); });
    first.awaitWaitingForTouch();
    second.awaitWaitingForTouch();
    rack.plug(hung);
    // Comes after the hung key, so it is reached only if waiting for that one does not block the
    // search.
    rack.plug(late);
    late.awaitWaitingForTouch();
    // The first touch picks this key, the second approves the registration on it, as with several
    // keys in the test before.
    late.touch();
    late.awaitWaitingForTouch();
    late.touch();
    ceremony.join();
    ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "");
    ASSERT_EQ(late.credentials().size(), 1u);

    // Plugged in from the start among the others; the player cancels.
    EXPECT_EQ(registrationCancelledWhileWaiting(*passkeys, {&first, &second, &late}), "passkey_cancelled");

    // Alone, it is no key at all.
    auto alone = passkeysOn(hung)->create(registration());
    ASSERT_FALSE(alone);
    // With no other key to go on with, the result is a missing device, not a cancelled ceremony.
    EXPECT_EQ(alone.error().code, "passkey_no_device");
}

TEST(SecurityKeyPasskeys, SeveralDiscoverablePasskeysAreOfferedToTheChooser) {
    VirtualKeyOptions options;
    options.builtInVerification = true;  // verified: the key names its accounts
    VirtualSecurityKey key(options);
    auto passkeys = passkeysOn(key);
    struct Account {
        zg::Bytes id;
        const char* name;
        const char* shown;
    };
    // Registered in this order, so Bo is the newer one. The key's own list is Ada, Bo while the
    // chooser is shown Bo, Ada.
    const Account accounts[] = {{{1}, "ada@games.example", "Ada"}, {{2}, "bo@games.example", "Bo"}};
    for (const Account& account : accounts) {
        auto request = registration();
        request.requireResidentKey = true;
        request.requireUserVerification = true;
        request.userId = account.id;
        request.userName = account.name;
        request.userDisplayName = account.shown;
        ASSERT_TRUE(passkeys->create(request));
    }
    std::vector<zg::platform::PasskeyAccount> offered;
    auto request = signIn();
    request.requireUserVerification = true;
    // Both valid places, then no choice, then a place beyond the list of two.
    for (std::optional<std::size_t> pick : {std::optional<std::size_t>(1), std::optional<std::size_t>(0),
                                            std::optional<std::size_t>(), std::optional<std::size_t>(7)}) {
        SCOPED_TRACE(pick ? std::to_string(*pick) : "declined");
        // Set again in each round because it refers to that round's pick.
        request.chooseAccount = [&](const std::vector<zg::platform::PasskeyAccount>& list) {
            offered = list;
            return pick;
        };
        auto got = passkeys->get(request);
        ASSERT_EQ(offered.size(), 2u);
        EXPECT_EQ(offered[0].displayName, "Bo") << "newest first";
        EXPECT_EQ(offered[0].name, "bo@games.example");
        EXPECT_EQ(offered[1].userHandle, zg::Bytes{1});
        // A place outside the list counts as declining, so 7 gives the same code as no pick and is
        // never used as an index.
        if (!pick || *pick > 1) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().code, "passkey_cancelled");
            continue;
        }
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->userHandle, offered[*pick].userHandle);
        // The two lists run in opposite order, hence 1 - pick: choosing 1 in the offered list is
        // Ada, who is credentials()[0].
        EXPECT_EQ(got->credentialId, key.credentials()[1 - *pick].id);
    }
    // Without a chooser the newest signs in, as before.
    request.chooseAccount = {};
    auto newest = passkeys->get(request);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->userHandle, zg::Bytes{2});
}

TEST(SecurityKeyPasskeys, AKeyThatAlwaysVerifiesAndHasNoPinSaysSo) {
    VirtualKeyOptions options;
    // The request does not require verification, but the key does, and it has neither a PIN nor a
    // built-in way to verify. This has its own code, apart from passkey_pin_required, because a
    // prompt could not help: there is no PIN to enter.
    options.alwaysVerify = true;
    VirtualSecurityKey key(options);
    auto passkeys = passkeysOn(key);
    auto made = passkeys->create(registration());
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, "passkey_pin_not_set");
}

bool fidoMapped() { return zg::test::libraryMapped("libfido2"); }

// ctest runs each test in a process of its own, where this sees the start of it.
TEST(SecurityKeyPasskeys, LibFido2IsMappedOnlyOnceACeremonyBegins) {
    // Once mapped by an earlier ceremony the library can no longer be seen arriving, so the test
    // has nothing to observe and is skipped.
    if (fidoMapped()) GTEST_SKIP() << "an earlier test in this process already began a ceremony";
    VirtualSecurityKey key;
    auto passkeys = passkeysOn(key);
    EXPECT_TRUE(passkeys->supported());
    passkeys->cancel();
    EXPECT_FALSE(fidoMapped()) << "made and asked, but no ceremony yet";
    // The key is empty, so this fails, but even a failing ceremony has to talk to the key and
    // therefore loads the library.
    EXPECT_EQ(passkeys->get(signIn()).error().code, "passkey_not_found");
    EXPECT_TRUE(fidoMapped());
}

} // namespace
