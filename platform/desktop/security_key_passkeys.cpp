// Ceremonies on FIDO2 security keys: with several keys plugged in, the one the player
// touches answers (a key plugged in meanwhile joins the wait); the PIN is asked for
// through the options' prompt when the key needs it, several passkeys for the site
// through the options' chooser; cancel() reaches the keys from another thread through
// the CTAP cancel command.
#include "core/cbor_reader.h"
#include "core/log.h"
#include "platform/desktop/cbor_writer.h"
#include "platform/desktop/fido_library.h"
#include "platform/desktop/passkey_errors.h"
#include "platform/desktop/passkeys.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace zg::platform::desktop {

namespace {

// Every call below runs after startCeremony found the library.
const FidoLibrary& fido() { return *loadFidoLibrary(); }

constexpr std::size_t kMaxUserHandle = 64;
constexpr std::int32_t kMinTimeoutMs = 10000;
constexpr int kMaxPinAttempts = 8;
// How long a key has to answer its opening (the channel's INIT and GetInfo). Keys answer
// in milliseconds; one that does not has hung, and must not hold up the others or the
// player's cancel (libfido2 would wait for it forever).
constexpr int kOpenMs = 2000;
// What libfido2 can make and this program's relying parties read, in no order.
constexpr std::int32_t kUsableAlgorithms[] = {COSE_ES256, COSE_EDDSA, COSE_ES384, COSE_RS256};

bool usable(std::int32_t algorithm) {
    return std::find(std::begin(kUsableAlgorithms), std::end(kUsableAlgorithms), algorithm) != std::end(kUsableAlgorithms);
}

std::vector<std::uint8_t> copyBytes(const unsigned char* data, std::size_t size) {
    if (!data || size == 0) return {};
    return {data, data + size};
}

// A PIN held only as long as one ceremony needs it, wiped when it goes.
class PinText {
public:
    PinText() = default;
    PinText(const PinText&) = delete;
    PinText& operator=(const PinText&) = delete;
    ~PinText() { clear(); }
    // Takes a copy and wipes the one handed over.
    void set(std::string& pin) {
        clear();
        text_ = pin;
        present_ = true;
        if (pin.capacity() > 0) OPENSSL_cleanse(pin.data(), pin.capacity());
        pin.clear();
    }
    void clear() {
        if (!text_.empty()) OPENSSL_cleanse(text_.data(), text_.size());
        text_.clear();
        present_ = false;
    }
    const char* get() const { return present_ ? text_.c_str() : nullptr; }

private:
    std::string text_;
    bool present_ = false;
};

struct DeviceFree {
    void operator()(fido_dev_t* dev) const {
        fido().dev_close(dev);
        fido().dev_free(&dev);
    }
};
using DevicePtr = std::unique_ptr<fido_dev_t, DeviceFree>;

class SecurityKeyPasskeys final : public Passkeys {
public:
    explicit SecurityKeyPasskeys(SecurityKeyFinder finder) : finder_(std::move(finder)) {
        zg::log(zg::LogLevel::Info, "passkeys", "passkeys through FIDO2 security keys (libfido2, opened on first use)");
    }
    ~SecurityKeyPasskeys() override { cancel(); }

    bool supported() const override { return true; }

    std::expected<PasskeyAttestation, zg::Error> create(const PasskeyCreateOptions& options) override;
    std::expected<PasskeyAssertion, zg::Error> get(const PasskeyGetOptions& options) override;

    void cancel() override {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        cancelRequested_ = true;
        for (fido_dev_t* device : devices_) fido().dev_cancel(device);
    }

private:
    struct Opened {
        DevicePtr device;
        std::string path;
        std::string transport;
    };

    // Every FIDO2 key plugged in whose path is in neither `skip` nor `unanswered`, opened,
    // with `timeoutMs` for each later command. A key that does not answer its opening in
    // time is left out and its path added to `unanswered`, so a later look passes it over.
    std::vector<Opened> openKeys(const std::set<std::string>& skip, std::set<std::string>& unanswered, int timeoutMs);
    struct Started {
        std::optional<Opened> opened;
        std::chrono::steady_clock::time_point deadline;
    };
    // Marks a ceremony running, opens the key to use (the one touched when there are
    // several) with the time-out and registers it; on failure the ceremony has ended again.
    std::expected<Started, zg::Error> startCeremony(int timeoutMs, const PasskeyTouchNotice& notice);
    // Asks every key for a touch at once and returns the first one touched; keys plugged
    // in meanwhile join. The others are told to stop waiting and closed.
    std::expected<Opened, zg::Error> chooseByTouch(std::vector<Opened> keys, std::set<std::string> unanswered, int timeoutMs,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   const PasskeyTouchNotice& notice);
    // Makes `devices` the ones cancel() reaches (before any of the previous ones is
    // closed); false when a cancel came first.
    bool watch(std::vector<fido_dev_t*> devices);
    void end();
    bool cancelRequested() {
        std::lock_guard lock(mutex_);
        return cancelRequested_;
    }

    // Asks for the PIN; an error when the key cannot be used without one.
    std::optional<zg::Error> askPin(fido_dev_t* device, const PasskeyPinPrompt& prompt, bool afterWrong, PinText& pin);
    zg::Error failure(int result, const char* operation, std::chrono::steady_clock::time_point deadline);

    SecurityKeyFinder finder_;
    std::mutex mutex_;
    bool running_ = false;
    bool cancelRequested_ = false;
    std::vector<fido_dev_t*> devices_;
};

std::vector<SecurityKeyPasskeys::Opened> SecurityKeyPasskeys::openKeys(const std::set<std::string>& skip,
                                                                       std::set<std::string>& unanswered, int timeoutMs) {
    std::vector<Opened> keys;
    // Opens with a bounded wait, then gives the key the ceremony's time-out.
    auto opened = [&](fido_dev_t* device, const std::string& path, auto open) {
        fido().dev_set_timeout(device, std::min(kOpenMs, timeoutMs));
        const int result = open();
        if (result == FIDO_ERR_RX) {
            zg::log(zg::LogLevel::Info, "passkeys", "security key %s did not answer; passed over", path.c_str());
            unanswered.insert(path);
        }
        if (result != FIDO_OK) return false;
        fido().dev_set_timeout(device, timeoutMs);
        return true;
    };
    if (finder_) {
        for (const SecurityKeyEntry& entry : finder_()) {
            if (skip.contains(entry.path) || unanswered.contains(entry.path)) continue;
            DevicePtr device(fido().dev_new());
            if (!device) continue;
            if (entry.io && fido().dev_set_io_functions(device.get(), entry.io) != FIDO_OK) continue;
            if (!opened(device.get(), entry.path, [&] { return fido().dev_open(device.get(), entry.path.c_str()); }))
                continue;
            if (!fido().dev_is_fido2(device.get())) continue;
            keys.push_back(Opened{std::move(device), entry.path, entry.transport});
        }
        return keys;
    }
    constexpr std::size_t kMaxKeys = 16;
    fido_dev_info_t* list = fido().dev_info_new(kMaxKeys);
    std::size_t found = 0;
    if (list && fido().dev_info_manifest(list, kMaxKeys, &found) == FIDO_OK) {
        for (std::size_t i = 0; i < found; ++i) {
            const fido_dev_info_t* info = fido().dev_info_ptr(list, i);
            const std::string path = fido().dev_info_path(info);
            if (skip.contains(path) || unanswered.contains(path)) continue;
            fido_dev_t* raw = fido().dev_new_with_info(info);
            if (!raw) continue;
            if (!opened(raw, path, [&] { return fido().dev_open_with_info(raw); })) {
                fido().dev_free(&raw);
                continue;
            }
            DevicePtr device(raw);
            if (!fido().dev_is_fido2(raw)) continue;
            const bool nfc = path.size() > 3 && path.compare(path.size() - 3, 3, "nfc") == 0;
            keys.push_back(Opened{std::move(device), path, nfc ? "nfc" : "usb"});
        }
    }
    fido().dev_info_free(&list, kMaxKeys);
    return keys;
}

std::expected<SecurityKeyPasskeys::Started, zg::Error> SecurityKeyPasskeys::startCeremony(int timeoutMs,
                                                                                       const PasskeyTouchNotice& notice) {
    // Without the library no key can be reached: the same answer as no key at all.
    if (!loadFidoLibrary()) return zg::fail(passkeyNoDevice());
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        cancelRequested_ = false;
    }
    const int limitMs = std::max(timeoutMs, kMinTimeoutMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::set<std::string> unanswered;
    std::vector<Opened> keys = openKeys({}, unanswered, limitMs);
    if (keys.empty()) {
        end();
        return zg::fail(passkeyNoDevice());
    }
    std::optional<Opened> chosen;
    if (keys.size() == 1) {
        chosen = std::move(keys.front());
    } else {
        auto touched = chooseByTouch(std::move(keys), std::move(unanswered), limitMs, deadline, notice);
        if (!touched) {
            end();
            return zg::fail(touched.error());
        }
        chosen = std::move(*touched);
    }
    if (!watch({chosen->device.get()})) {
        end();
        return zg::fail(passkeyCancelled());
    }
    return Started{std::move(chosen), deadline};
}

std::expected<SecurityKeyPasskeys::Opened, zg::Error>
SecurityKeyPasskeys::chooseByTouch(std::vector<Opened> keys, std::set<std::string> unanswered, int timeoutMs,
                                   std::chrono::steady_clock::time_point deadline,
                                   const PasskeyTouchNotice& notice) {
    // How long one key is listened to per round, and how many rounds pass between two
    // looks for keys plugged in meanwhile.
    constexpr int kListenMs = 50;
    constexpr int kRoundsPerLook = 10;
    auto devicesOf = [&keys] {
        std::vector<fido_dev_t*> devices;
        for (Opened& key : keys) devices.push_back(key.device.get());
        return devices;
    };
    // Drops the keys that fail `keep`, telling cancel() first so it never reaches a closed one.
    auto dropUnless = [&](auto keep) {
        std::vector<Opened> kept, dropped;
        for (Opened& key : keys) (keep(key) ? kept : dropped).push_back(std::move(key));
        keys = std::move(kept);
        watch(devicesOf());
    };
    auto askForTouch = [](Opened& key) { return fido().dev_get_touch_begin(key.device.get()) == FIDO_OK; };
    dropUnless(askForTouch);
    if (!watch(devicesOf())) {
        watch({});
        return zg::fail(passkeyCancelled());
    }

    struct NoticeScope {
        const PasskeyTouchNotice& notice;
        explicit NoticeScope(const PasskeyTouchNotice& n) : notice(n) {
            if (notice) notice(true);
        }
        ~NoticeScope() {
            if (notice) notice(false);
        }
    } scope(notice);

    for (int round = 1;; ++round) {
        if (cancelRequested() || std::chrono::steady_clock::now() >= deadline) {
            for (Opened& key : keys) fido().dev_cancel(key.device.get());
            watch({});
            return zg::fail(passkeyCancelled());
        }
        std::optional<std::size_t> touched;
        std::vector<std::size_t> failed;
        for (std::size_t i = 0; i < keys.size() && !touched; ++i) {
            int touch = 0;
            if (fido().dev_get_touch_status(keys[i].device.get(), &touch, kListenMs) != FIDO_OK) failed.push_back(i);
            else if (touch) touched = i;
        }
        if (touched) {
            Opened picked = std::move(keys[*touched]);
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(*touched));
            watch({picked.device.get()});
            // The others stop blinking; their answers to the touch request are not read.
            for (Opened& other : keys) fido().dev_cancel(other.device.get());
            keys.clear();
            zg::log(zg::LogLevel::Info, "passkeys", "security key chosen by touch");
            return picked;
        }
        if (!failed.empty()) {
            std::size_t index = 0;
            dropUnless([&](Opened&) { return std::find(failed.begin(), failed.end(), index++) == failed.end(); });
        }
        if (round % kRoundsPerLook == 0) {
            std::set<std::string> known;
            for (const Opened& key : keys) known.insert(key.path);
            for (Opened& joined : openKeys(known, unanswered, timeoutMs))
                if (askForTouch(joined)) keys.push_back(std::move(joined));
            if (!watch(devicesOf())) continue;  // cancelled: the next round ends the wait
        }
        if (keys.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(kListenMs));
    }
}

bool SecurityKeyPasskeys::watch(std::vector<fido_dev_t*> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
    return !cancelRequested_;
}

void SecurityKeyPasskeys::end() {
    std::lock_guard lock(mutex_);
    devices_.clear();
    running_ = false;
    cancelRequested_ = false;
}

std::optional<zg::Error> SecurityKeyPasskeys::askPin(fido_dev_t* device, const PasskeyPinPrompt& prompt, bool afterWrong,
                                                     PinText& pin) {
    int retries = -1;
    if (fido().dev_get_retry_count(device, &retries) != FIDO_OK) retries = -1;
    if (retries == 0) return passkeyPinBlocked();
    if (!prompt) return passkeyPinRequired();
    PasskeyPinRequest request;
    request.retriesLeft = retries;
    request.afterWrongPin = afterWrong;
    std::optional<std::string> answer = prompt(request);
    if (!answer || cancelRequested()) {
        if (answer) OPENSSL_cleanse(answer->data(), answer->capacity());
        return passkeyCancelled();
    }
    pin.set(*answer);
    return std::nullopt;
}

zg::Error SecurityKeyPasskeys::failure(int result, const char* operation,
                                       std::chrono::steady_clock::time_point deadline) {
    zg::log(zg::LogLevel::Info, "passkeys", "%s failed: %s (%d)", operation, fido().strerr(result), result);
    if (cancelRequested() || std::chrono::steady_clock::now() >= deadline) return passkeyCancelled();
    switch (result) {
    case FIDO_ERR_OPERATION_DENIED:
    case FIDO_ERR_KEEPALIVE_CANCEL:
    case FIDO_ERR_USER_ACTION_TIMEOUT:
    case FIDO_ERR_ACTION_TIMEOUT:
    case FIDO_ERR_NOT_ALLOWED:
        return passkeyCancelled();
    case FIDO_ERR_NO_CREDENTIALS: return passkeyNotFound();
    case FIDO_ERR_CREDENTIAL_EXCLUDED: return passkeyExists();
    case FIDO_ERR_UNSUPPORTED_ALGORITHM: return passkeyNoAlgorithm();
    case FIDO_ERR_PIN_REQUIRED: return passkeyPinRequired();
    case FIDO_ERR_PIN_NOT_SET: return passkeyPinNotSet();
    case FIDO_ERR_PIN_BLOCKED: return passkeyPinBlocked();
    case FIDO_ERR_PIN_AUTH_BLOCKED: return passkeyPinAuthBlocked();
    default:
        return passkeyFailed(std::string("The security key could not complete the passkey request (") +
                             fido().strerr(result) + ", " + std::to_string(result) + ").");
    }
}

// Which COSE algorithm to ask for: the server's first that the key lists (a key that
// lists none is taken to make ES256 only, as CTAP 2.0 keys do).
std::int32_t chooseAlgorithm(fido_dev_t* device, const std::vector<std::int32_t>& wanted) {
    std::vector<std::int32_t> offered;
    if (fido_cbor_info_t* info = fido().cbor_info_new()) {
        if (fido().dev_get_cbor_info(device, info) == FIDO_OK)
            for (std::size_t i = 0; i < fido().cbor_info_algorithm_count(info); ++i)
                offered.push_back(fido().cbor_info_algorithm_cose(info, i));
        fido().cbor_info_free(&info);
    }
    if (offered.empty()) offered.push_back(COSE_ES256);
    for (std::int32_t algorithm : wanted)
        if (std::find(offered.begin(), offered.end(), algorithm) != offered.end()) return algorithm;
    return 0;
}

// Which assertion signs in: the only one, or the player's choice among several (the key
// lists the newest passkey first, which signs in without a chooser). Nothing: declined.
std::optional<std::size_t> chooseAccount(const fido_assert_t* assertion, const PasskeyAccountChooser& choose) {
    const std::size_t count = fido().assert_count(assertion);
    if (count < 2 || !choose) return 0;
    auto text = [](const char* s) { return s ? std::string(s) : std::string(); };
    std::vector<PasskeyAccount> accounts;
    for (std::size_t i = 0; i < count; ++i)
        accounts.push_back({copyBytes(fido().assert_user_id_ptr(assertion, i), fido().assert_user_id_len(assertion, i)),
                            text(fido().assert_user_name(assertion, i)), text(fido().assert_user_display_name(assertion, i))});
    std::optional<std::size_t> chosen = choose(accounts);
    if (chosen && *chosen >= count) return std::nullopt;
    return chosen;
}

template <class Ceremony>
auto runWithPin(fido_dev_t* device, bool wantVerification, const PasskeyPinPrompt& prompt,
                std::function<std::optional<zg::Error>(fido_dev_t*, const PasskeyPinPrompt&, bool, PinText&)> ask,
                Ceremony ceremony) -> std::expected<int, zg::Error> {
    PinText pin;
    // A key with its own verification (a fingerprint) needs no PIN; one with a PIN set
    // is asked for it when verification is wanted; one with neither answers with
    // presence alone and the relying party judges.
    if (wantVerification && fido().dev_has_pin(device) && !fido().dev_has_uv(device))
        if (auto refused = ask(device, prompt, false, pin)) return std::unexpected(*refused);
    int result = ceremony(pin.get());
    for (int attempt = 1; attempt < kMaxPinAttempts; ++attempt) {
        const bool wrong = result == FIDO_ERR_PIN_INVALID;
        const bool needed = result == FIDO_ERR_PIN_REQUIRED && !pin.get() && fido().dev_has_pin(device);
        if (!wrong && !needed) break;
        if (auto refused = ask(device, prompt, wrong, pin)) return std::unexpected(*refused);
        result = ceremony(pin.get());
    }
    return result;
}

std::expected<PasskeyAttestation, zg::Error> SecurityKeyPasskeys::create(const PasskeyCreateOptions& options) {
    if (options.userId.empty() || options.userId.size() > kMaxUserHandle) return zg::fail(passkeyBadUserHandle());
    std::vector<std::int32_t> wanted;
    for (std::int32_t algorithm : options.algorithms.empty() ? std::vector<std::int32_t>{COSE_ES256, COSE_RS256}
                                                             : options.algorithms)
        if (usable(algorithm) && std::find(wanted.begin(), wanted.end(), algorithm) == wanted.end())
            wanted.push_back(algorithm);
    if (wanted.empty()) return zg::fail(passkeyNoAlgorithm());

    auto started = startCeremony(options.timeoutMs, options.touchNotice);
    if (!started) return zg::fail(started.error());
    auto opened = std::move(started->opened);
    fido_dev_t* device = opened->device.get();
    const auto deadline = started->deadline;

    const std::int32_t algorithm = chooseAlgorithm(device, wanted);
    fido_cred_t* cred = fido().cred_new();
    std::expected<PasskeyAttestation, zg::Error> outcome = zg::fail(passkeyNoAlgorithm());
    if (algorithm != 0 && cred) {
        const std::string& rpName = options.rpName.empty() ? options.rpId : options.rpName;
        const std::string& displayName = options.userDisplayName.empty() ? options.userName : options.userDisplayName;
        fido().cred_set_type(cred, algorithm);
        fido().cred_set_clientdata(cred, reinterpret_cast<const unsigned char*>(options.clientDataJson.data()),
                                 options.clientDataJson.size());
        fido().cred_set_rp(cred, options.rpId.c_str(), rpName.c_str());
        fido().cred_set_user(cred, options.userId.data(), options.userId.size(), options.userName.c_str(),
                           displayName.c_str(), nullptr);
        fido().cred_set_rk(cred, options.requireResidentKey ? FIDO_OPT_TRUE : FIDO_OPT_OMIT);
        if (options.requireUserVerification && fido().dev_has_uv(device)) fido().cred_set_uv(cred, FIDO_OPT_TRUE);
        for (const auto& id : options.excludeCredentials) fido().cred_exclude(cred, id.data(), id.size());

        auto result = runWithPin(device, options.requireUserVerification, options.pinPrompt,
                                 [this](auto* d, const auto& p, bool w, PinText& pin) { return askPin(d, p, w, pin); },
                                 [&](const char* pin) { return fido().dev_make_cred(device, cred, pin); });
        if (!result) outcome = zg::fail(result.error());
        else if (*result != FIDO_OK) outcome = zg::fail(failure(*result, "create", deadline));
        else {
            PasskeyAttestation attestation;
            attestation.credentialId = copyBytes(fido().cred_id_ptr(cred), fido().cred_id_len(cred));
            const auto authData = copyBytes(fido().cred_authdata_raw_ptr(cred), fido().cred_authdata_raw_len(cred));
            if (attestation.credentialId.empty() || authData.empty()) {
                outcome = zg::fail(passkeyFailed("The security key returned an incomplete passkey."));
            } else {
                // The relying parties ask for no attestation: the key's statement stays here.
                CborWriter object;
                object.map(3);
                object.text("fmt");
                object.text("none");
                object.text("attStmt");
                object.map(0);
                object.text("authData");
                object.bytes(authData);
                attestation.attestationObject = object.take();
                attestation.authenticatorAttachment = "cross-platform";
                attestation.transports = {opened->transport};
                outcome = std::move(attestation);
            }
        }
    } else if (!cred) {
        outcome = zg::fail(passkeyFailed("The security key could not be asked for a passkey."));
    }
    fido().cred_free(&cred);
    end();
    return outcome;
}

std::expected<PasskeyAssertion, zg::Error> SecurityKeyPasskeys::get(const PasskeyGetOptions& options) {
    auto started = startCeremony(options.timeoutMs, options.touchNotice);
    if (!started) return zg::fail(started.error());
    auto opened = std::move(started->opened);
    fido_dev_t* device = opened->device.get();
    const auto deadline = started->deadline;

    fido_assert_t* assertion = fido().assert_new();
    std::expected<PasskeyAssertion, zg::Error> outcome = zg::fail(passkeyFailed("The security key could not be asked to sign."));
    if (assertion) {
        fido().assert_set_rp(assertion, options.rpId.c_str());
        fido().assert_set_clientdata(assertion, reinterpret_cast<const unsigned char*>(options.clientDataJson.data()),
                                   options.clientDataJson.size());
        for (const auto& id : options.allowCredentials) fido().assert_allow_cred(assertion, id.data(), id.size());
        if (options.requireUserVerification && fido().dev_has_uv(device)) fido().assert_set_uv(assertion, FIDO_OPT_TRUE);

        auto result = runWithPin(device, options.requireUserVerification, options.pinPrompt,
                                 [this](auto* d, const auto& p, bool w, PinText& pin) { return askPin(d, p, w, pin); },
                                 [&](const char* pin) { return fido().dev_get_assert(device, assertion, pin); });
        if (!result) outcome = zg::fail(result.error());
        else if (*result != FIDO_OK) outcome = zg::fail(failure(*result, "sign-in", deadline));
        else if (fido().assert_count(assertion) == 0) outcome = zg::fail(passkeyNotFound());
        else if (auto pick = chooseAccount(assertion, options.chooseAccount); !pick || cancelRequested()) {
            outcome = zg::fail(passkeyCancelled());
        } else {
            const std::size_t i = *pick;
            PasskeyAssertion signedIn;
            signedIn.credentialId = copyBytes(fido().assert_id_ptr(assertion, i), fido().assert_id_len(assertion, i));
            if (signedIn.credentialId.empty() && options.allowCredentials.size() == 1)
                signedIn.credentialId = options.allowCredentials[0];
            // libfido2 hands the authenticator data over CBOR-wrapped.
            const auto wrapped = copyBytes(fido().assert_authdata_ptr(assertion, i), fido().assert_authdata_len(assertion, i));
            if (auto item = zg::readCborExactly(wrapped); item && item->isBytes()) signedIn.authenticatorData = item->bytes;
            signedIn.signature = copyBytes(fido().assert_sig_ptr(assertion, i), fido().assert_sig_len(assertion, i));
            signedIn.userHandle = copyBytes(fido().assert_user_id_ptr(assertion, i), fido().assert_user_id_len(assertion, i));
            signedIn.authenticatorAttachment = "cross-platform";
            if (signedIn.credentialId.empty() || signedIn.authenticatorData.empty() || signedIn.signature.empty())
                outcome = zg::fail(passkeyFailed("The security key returned an incomplete passkey assertion."));
            else outcome = std::move(signedIn);
        }
    }
    fido().assert_free(&assertion);
    end();
    return outcome;
}

} // namespace

std::unique_ptr<Passkeys> makePasskeys(SecurityKeyFinder finder) {
    return std::make_unique<SecurityKeyPasskeys>(std::move(finder));
}

} // namespace zg::platform::desktop
