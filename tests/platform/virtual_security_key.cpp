/*
 * Plays a FIDO2 security key in memory, behind the same I/O callbacks libfido2 uses for a USB
 * device. The host's reports enter through write(), which joins them into one message; a CBOR
 * request goes to the key's worker thread, and its reply is cut into reports that read() hands
 * back. One mutex guards the state of a key, and a wait for a touch releases it, so a test can
 * touch, cancel or reopen the key in the meantime. A registry leads from a device path to the
 * living key, because the open callback receives nothing but a path. Credentials, signatures and
 * the PIN exchange are computed with OpenSSL, so a host can verify them like those of a real key.
 */
#include "tests/platform/virtual_security_key.h"

#include "core/cbor_reader.h"
#include "core/random.h"
#include "core/sha256.h"
#include "platform/desktop/cbor_writer.h"

#include <fido.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace zg::test {

namespace {

using zg::Bytes;
using zg::CborValue;
using zg::platform::desktop::CborWriter;

constexpr std::size_t kReport = 64;
constexpr std::uint8_t kFrameInit = 0x80;
constexpr std::uint8_t kCmdPing = 0x01, kCmdInit = 0x06, kCmdCbor = 0x10, kCmdCancel = 0x11, kCmdError = 0x3F;
constexpr std::uint8_t kMakeCredential = 0x01, kGetAssertion = 0x02, kGetInfo = 0x04, kClientPin = 0x06,
                       kGetNextAssertion = 0x08;
constexpr std::uint8_t kOk = 0x00, kInvalidCommand = 0x01, kInvalidCbor = 0x12, kMissingParameter = 0x14,
                       kCredentialExcluded = 0x19, kUnsupportedAlgorithm = 0x26, kOperationDenied = 0x27,
                       kUnsupportedOption = 0x2B, kKeepaliveCancel = 0x2D, kNoCredentials = 0x2E,
                       kUserActionTimeout = 0x2F, kNotAllowed = 0x30, kPinInvalid = 0x31, kPinBlocked = 0x32, kPinAuthInvalid = 0x33,
                       kPinAuthBlocked = 0x34, kPinNotSet = 0x35, kPinRequired = 0x36;
constexpr std::uint8_t kUp = 0x01, kUv = 0x04, kAt = 0x40;
const std::uint8_t kAaguid[16] = {0x5a, 0x67, 0x76, 0x6b, 0x65, 0x79, 0x00, 0x01,
                                  0x5a, 0x67, 0x76, 0x6b, 0x65, 0x79, 0x00, 0x01};

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Reads one coordinate of the public key as exactly 32 bytes. The padded conversion keeps leading
// zeros, without which about one key in 256 would give a shorter coordinate. If the parameter
// can't be read the result is 32 zero bytes, and freeing the null number does nothing.
Bytes bnBytes(EVP_PKEY* key, const char* name) {
    BIGNUM* value = nullptr;
    Bytes out(32, 0);
    if (EVP_PKEY_get_bn_param(key, name, &value) == 1) BN_bn2binpad(value, out.data(), 32);
    BN_free(value);
    return out;
}

// Encodes the public key as the COSE map a credential carries. Algorithm -8 means an Ed25519 key
// with one 32-byte value; every other algorithm is written as a P-256 key with x and y. The number
// given to map() must equal the pairs that follow, or the host reads the rest of the reply
// wrongly.
Bytes coseKey(EVP_PKEY* key, std::int32_t algorithm) {
    CborWriter cbor;
    if (algorithm == -8) {
        Bytes x(32);
        std::size_t size = x.size();
        EVP_PKEY_get_raw_public_key(key, x.data(), &size);
        cbor.map(4);
        cbor.integer(1), cbor.integer(1);
        cbor.integer(3), cbor.integer(-8);
        cbor.integer(-1), cbor.integer(6);
        cbor.integer(-2), cbor.bytes(x);
        return cbor.take();
    }
    cbor.map(5);
    cbor.integer(1), cbor.integer(2);
    cbor.integer(3), cbor.integer(algorithm);
    cbor.integer(-1), cbor.integer(1);
    cbor.integer(-2), cbor.bytes(bnBytes(key, OSSL_PKEY_PARAM_EC_PUB_X));
    cbor.integer(-3), cbor.bytes(bnBytes(key, OSSL_PKEY_PARAM_EC_PUB_Y));
    return cbor.take();
}

// Builds a P-256 public key from the host's two coordinates. The leading 0x04 marks an
// uncompressed point, so 32-byte coordinates make 65 bytes. OpenSSL refuses bytes that are no
// point on the curve, and the result is then null, which sharedSecret() checks.
KeyPtr ecPublicKey(const Bytes& x, const Bytes& y) {
    Bytes point{0x04};
    point.insert(point.end(), x.begin(), x.end());
    point.insert(point.end(), y.begin(), y.end());
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, "P-256", 0);
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* made = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &made, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return KeyPtr(made);
}

// Signs in one call, as Ed25519 requires; it also takes no separate digest, hence the null for -8.
// The result is empty if signing can't start.
Bytes sign(EVP_PKEY* key, std::int32_t algorithm, const Bytes& message) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    Bytes signature;
    std::size_t size = 0;
    if (EVP_DigestSignInit(ctx, nullptr, algorithm == -8 ? nullptr : EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestSign(ctx, nullptr, &size, message.data(), message.size()) == 1) {
        // The first call only reports the greatest possible size. An ECDSA signature is DER
        // encoded and may turn out shorter, so the buffer is cut to the real size after the second
        // call.
        signature.resize(size);
        EVP_DigestSign(ctx, signature.data(), &size, message.data(), message.size());
        signature.resize(size);
    }
    EVP_MD_CTX_free(ctx);
    return signature;
}

// PIN protocol 1: AES-256-CBC with a zero IV and no padding.
Bytes aes(const Bytes& key, const Bytes& data, bool encrypt) {
    // Without padding the data must be a multiple of 16 bytes, and the output is as long as the
    // input: 16 for the PIN hash, 32 for the PIN token. The extra block is only room for the
    // cipher calls.
    Bytes out(data.size() + 16);
    const unsigned char iv[16] = {};
    int length = 0, tail = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + length, &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(length + tail));
    return out;
}

Bytes digest(const Bytes& data) {
    auto d = zg::sha256(data);
    return Bytes(d.begin(), d.end());
}

// Gives null for a missing map, a missing key or a value of another type, so callers need a single
// check. The pointer leads into the parsed request and lives no longer than it.
const Bytes* bytesOf(const CborValue* map, std::int64_t key) {
    const CborValue* v = map ? map->find(key) : nullptr;
    return v && v->isBytes() ? &v->bytes : nullptr;
}

// An option that is absent, false or not a boolean counts as not set. Where absence must mean
// true, as for "up" in getAssertion(), this helper does not fit.
bool optionTrue(const CborValue* options, const char* name) {
    const CborValue* v = options ? options->find(std::string_view(name)) : nullptr;
    return v && v->isTrue();
}

// Every CBOR reply begins with a status byte. A refusal is that byte alone, while withStatus()
// puts kOk before the data of a success.
Bytes status(std::uint8_t code) { return Bytes{code}; }

Bytes withStatus(Bytes cbor) {
    cbor.insert(cbor.begin(), kOk);
    return cbor;
}

// A credential with its private key. The record is what credentials() copies out for a test; the
// key stays in here.
struct Held {
    VirtualCredential record;
    std::shared_ptr<EVP_PKEY> key;
};

struct Channel;

} // namespace

struct VirtualSecurityKey::Impl {
    mutable std::mutex mutex;
    // One condition serves four kinds of waiters: the worker waiting for a request, read() waiting
    // for a report, presence() waiting for a touch, and a test waiting for presence(). It has to
    // be signalled with notify_all, as waking a single thread could reach one whose condition has
    // not changed.
    std::condition_variable changed;
    VirtualKeyOptions options;
    std::string path;
    // In order of creation, which getAssertion() walks backwards. Only the worker adds to it, so
    // pointers into it stay valid while the worker itself waits for a touch with the mutex
    // released.
    std::vector<Held> held;
    KeyPtr agreement;
    // Empty until a correct PIN has been given; while it is empty, verification() refuses every
    // PIN authentication that is sent along. Each later getPinToken replaces it, so the token
    // before it stops working.
    Bytes pinToken;
    int wrongInARow = 0;
    // Set after three wrong PINs in a row and not cleared again, not even by setPinRetries() or a
    // new open. A test that needs the PIN after that needs a new key.
    bool pinAuthBlocked = false;
    std::map<std::uint8_t, int> counts;
    bool lastCarriedPin = false;
    bool waiting = false, touched = false;
    int touchRequests = 0, cancelledWaits = 0;
    // A CTAP cancel, or a host opening the key anew, ends the request being answered the
    // moment it arrives: the request remembers how many of each it came after, so one
    // that comes later never undoes it.
    std::uint64_t cancels = 0;
    // Example: a request arrives when cancels is 2, so pendingCancels is 2. If a cancel raises the
    // count to 3 before the worker takes the request, servingCancels is still 2 and presence()
    // sees the difference. Reading cancels only when the work starts would lose that cancel.
    std::uint64_t pendingCancels = 0, servingCancels = 0, servingGeneration = 0;
    // The assertions GetNextAssertion still hands out, for the last GetAssertion.
    std::deque<Bytes> nextAssertions;

    // The key's own thread answers one CBOR request at a time; a host that closes its
    // channel (generation) drops whatever was still being answered.
    std::thread worker;
    bool stopping = false;
    // Raised by each open. The worker compares it before and after a command, and so knows whether
    // the host that asked is still the one listening.
    std::uint64_t generation = 0;

    // Framing state of the one channel libfido2 opens.
    std::uint32_t nextCid = 0x01000000;
    std::uint32_t inCid = 0;
    std::uint8_t inCmd = 0, inSeq = 0;
    std::size_t inTotal = 0;
    Bytes inData;
    bool inActive = false;
    std::deque<std::array<std::uint8_t, kReport>> out;
    bool pending = false;
    std::uint32_t pendingCid = 0;
    Bytes pendingRequest;

    // This pair serves only the agreement on a PIN secret and has nothing to do with the
    // credentials' keys.
    void newAgreementKey() { agreement.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

    // Cuts a message into 64-byte reports. The first has 7 bytes of header and 57 of payload, each
    // further one 5 and 59: a payload of 100 bytes becomes 57 and 43 in two reports, with zeros
    // after the end. Even an empty payload gives one report. The caller holds the mutex.
    void queue(std::uint32_t cid, std::uint8_t cmd, const Bytes& payload) {
        std::array<std::uint8_t, kReport> frame{};
        std::memcpy(frame.data(), &cid, 4);
        frame[4] = kFrameInit | cmd;
        frame[5] = static_cast<std::uint8_t>(payload.size() >> 8);
        frame[6] = static_cast<std::uint8_t>(payload.size());
        std::size_t sent = std::min<std::size_t>(payload.size(), kReport - 7);
        std::memcpy(frame.data() + 7, payload.data(), sent);
        out.push_back(frame);
        for (std::uint8_t seq = 0; sent < payload.size(); ++seq) {
            frame.fill(0);
            std::memcpy(frame.data(), &cid, 4);
            frame[4] = seq;
            const std::size_t n = std::min<std::size_t>(payload.size() - sent, kReport - 5);
            std::memcpy(frame.data() + 5, payload.data() + sent, n);
            sent += n;
            out.push_back(frame);
        }
        changed.notify_all();
    }

    void message(std::uint32_t cid, std::uint8_t cmd, const Bytes& data) {
        // Opens a channel: the reply goes out on the channel that asked, returns the host's 8
        // bytes so that it can recognise its own answer, and then names the new channel.
        if (cmd == kCmdInit) {
            Bytes reply(data.begin(), data.begin() + std::min<std::size_t>(8, data.size()));
            reply.resize(8);
            const std::uint32_t assigned = nextCid++;
            const auto* c = reinterpret_cast<const std::uint8_t*>(&assigned);
            reply.insert(reply.end(), c, c + 4);
            reply.insert(reply.end(), {2, 1, 0, 0, 0x04 | 0x08});  // CTAPHID 2, CBOR, no U2F
            queue(cid, kCmdInit, reply);
        } else if (cmd == kCmdCbor) {
            // There is one slot for a waiting request, which suffices for a host that awaits each
            // reply before it asks again. The work is left to the worker because a wait for a
            // touch would otherwise block the host inside its write.
            pending = true;
            pendingCancels = cancels;
            pendingCid = cid;
            pendingRequest = data;
            changed.notify_all();
        } else if (cmd == kCmdPing) {
            queue(cid, kCmdPing, data);
        } else {
            queue(cid, kCmdError, Bytes{kInvalidCommand});
        }
    }

    // Takes one report from the host and never reports an error. A silent key drops everything
    // here while ioWrite() still claims success, so the host sees a device that accepts data and
    // never answers. The size check covers the report id and the 7 header bytes read below.
    void write(const std::uint8_t* report, std::size_t size) {
        std::lock_guard lock(mutex);
        if (size < 1 + 7 || options.silent) return;
        const std::uint8_t* frame = report + 1;  // report id first
        const std::size_t frameSize = std::min(size - 1, kReport);
        std::uint32_t cid = 0;
        std::memcpy(&cid, frame, 4);
        if (frame[4] & kFrameInit) {
            const std::uint8_t cmd = frame[4] & 0x7F;
            // Handled at once and not passed on as a message, since the worker may be in
            // presence() at this moment. Only a cancel that meets an open wait is counted as a
            // cancelled wait, while every cancel raises cancels. No reply is queued here; the
            // cancelled request itself answers.
            if (cmd == kCmdCancel) {
                ++cancels;
                if (waiting) ++cancelledWaits;
                waiting = false;
                changed.notify_all();
                return;
            }
            // A first report starts afresh and discards whatever was half received.
            inCid = cid;
            inCmd = cmd;
            inTotal = (std::size_t(frame[5]) << 8) | frame[6];
            // Cut at the announced length, so the zeros that fill a short report do not become
            // part of the message.
            inData.assign(frame + 7, frame + std::min(frameSize, 7 + inTotal));
            inSeq = 0;
            inActive = true;
        } else if (inActive && cid == inCid && frame[4] == inSeq) {
            ++inSeq;
            // With 100 bytes announced, 57 came in the first report and 43 are missing, so 43 of
            // the 59 bytes are taken here. A report with another channel or an unexpected sequence
            // number is passed over, and the message stays incomplete.
            const std::size_t n = std::min(frameSize - 5, inTotal - inData.size());
            inData.insert(inData.end(), frame + 5, frame + 5 + n);
        }
        if (inActive && inData.size() >= inTotal) {
            inActive = false;
            message(inCid, inCmd, inData);
        }
    }

    // Hands out one report per call. A negative time waits without limit; otherwise -1 tells the
    // host that nothing came in time. The mutex is released during the wait, which lets the worker
    // queue its reply.
    int read(std::uint8_t* buffer, std::size_t size, int ms) {
        std::unique_lock lock(mutex);
        auto ready = [&] { return !out.empty(); };
        if (ms < 0) changed.wait(lock, ready);
        else if (!changed.wait_for(lock, std::chrono::milliseconds(ms), ready)) return -1;
        const std::size_t n = std::min(size, kReport);
        std::memcpy(buffer, out.front().data(), n);
        out.pop_front();
        return static_cast<int>(n);
    }

    // The worker's loop. It holds the mutex all the time except while it waits for a request or,
    // within command(), for a touch.
    void answerRequests() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return pending || stopping; });
            if (stopping) return;
            pending = false;
            const std::uint64_t asked = generation;
            servingGeneration = generation;
            servingCancels = pendingCancels;
            const std::uint32_t cid = pendingCid;
            Bytes reply = command(lock, pendingRequest);
            // An open during the command has raised the generation, and the reply would reach a
            // host that never asked. After a mere cancel the generation is the same, so the host
            // does receive kKeepaliveCancel.
            if (asked == generation) queue(cid, kCmdCbor, reply);
        }
    }

    // A host opened the key: nothing of an earlier host's exchange is left.
    void reset() {
        std::lock_guard lock(mutex);
        // A request waiting for a touch ends by this change alone, as presence() compares the
        // generation. The notification further down wakes it.
        ++generation;
        out.clear();
        pending = false;
        inActive = false;
        waiting = false;
        changed.notify_all();
    }

    // The player's part: a touch, a refusal, a key that stops waiting, or a wait that
    // only touch() or a CTAP cancel ends.
    std::uint8_t presence(std::unique_lock<std::mutex>& lock) {
        auto ended = [&] { return cancels != servingCancels || generation != servingGeneration || stopping; };
        // A cancel may have come before the worker got this far; it must win even over a key that
        // accepts at once.
        if (ended()) return kKeepaliveCancel;
        switch (options.touch) {
        case KeyTouch::Accept: return kOk;
        case KeyTouch::Decline: return kOperationDenied;
        case KeyTouch::TimeOut: return kUserActionTimeout;
        case KeyTouch::Wait: break;
        }
        waiting = true;
        // A touch counts only once the wait has begun; one made earlier is forgotten here. A test
        // therefore calls awaitWaitingForTouch() before touch().
        touched = false;
        changed.notify_all();
        changed.wait(lock, [&] { return touched || ended(); });
        waiting = false;
        // If a touch and a cancel both arrive before the worker wakes, the cancel wins.
        return touched && !ended() ? kOk : kKeepaliveCancel;
    }

    // PIN token or built-in verification, as the request carries them.
    std::uint8_t verification(const CborValue& body, std::int64_t authKey, const CborValue* opts, const Bytes& hash,
                              bool pinRequiredWithout, bool& verified) {
        // Settles how the request proves the user, in fixed order: a PIN authentication decides
        // alone, then built-in verification, then whether the key accepts a request with neither.
        // kOk with verified still false means that the request may go on without the verified
        // flag.
        verified = false;
        const Bytes* auth = bytesOf(&body, authKey);
        lastCarriedPin = auth != nullptr;
        if (auth) {
            if (pinToken.empty()) return kPinAuthInvalid;
            unsigned char mac[32];
            unsigned int macSize = 0;
            // The host proves that it holds the PIN token by sending the first 16 bytes of an HMAC
            // over the client data hash. The proof belongs to this one request, as another hash
            // gives another HMAC.
            HMAC(EVP_sha256(), pinToken.data(), static_cast<int>(pinToken.size()), hash.data(), hash.size(), mac, &macSize);
            if (auth->size() != 16 || std::memcmp(mac, auth->data(), 16) != 0) return kPinAuthInvalid;
            verified = true;
            return kOk;
        }
        if (optionTrue(opts, "uv")) {
            if (!options.builtInVerification) return kUnsupportedOption;
            verified = true;
            return kOk;
        }
        if (options.alwaysVerify) return options.pin ? kPinRequired : kPinNotSet;
        // makeCredential() passes true, so a key with a PIN creates nothing unverified;
        // getAssertion() passes false and may sign without it. alwaysVerify above overrides that
        // difference.
        if (pinRequiredWithout && options.pin) return kPinRequired;
        return kOk;
    }

    // The first byte is the command and the rest its CBOR map. The lock is handed on so that
    // presence() can release it. Each request that is not empty is counted before it is checked,
    // so malformed and unknown ones show up in commandCount() too.
    Bytes command(std::unique_lock<std::mutex>& lock, const Bytes& request) {
        if (request.empty()) return status(kInvalidCommand);
        const std::uint8_t cmd = request[0];
        ++counts[cmd];
        std::optional<CborValue> body;
        if (request.size() > 1) {
            body = zg::readCborExactly(zg::ByteSpan(request).subspan(1));
            if (!body || !body->isMap()) return status(kInvalidCbor);
        }
        switch (cmd) {
        case kGetInfo: return info();
        case kMakeCredential: return body ? makeCredential(lock, *body) : status(kMissingParameter);
        case kGetAssertion: return body ? getAssertion(lock, *body) : status(kMissingParameter);
        case kGetNextAssertion: {
            // The assertions were signed by getAssertion() and already carry their status byte, so
            // they only need to be handed out in order. With none left the command is refused.
            if (nextAssertions.empty()) return status(kNotAllowed);
            Bytes next = std::move(nextAssertions.front());
            nextAssertions.pop_front();
            return next;
        }
        case kClientPin: return body ? clientPin(*body) : status(kMissingParameter);
        default: return status(kInvalidCommand);
        }
    }

    // Describes the key from its options on each call. Both the size of the option map and the
    // "uv" entry depend on builtInVerification and have to change together, and "clientPin" tells
    // the host whether a PIN is set.
    Bytes info() const {
        CborWriter cbor;
        cbor.map(6);
        cbor.integer(1), cbor.array(1), cbor.text("FIDO_2_0");
        cbor.integer(3), cbor.bytes(zg::ByteSpan(kAaguid, 16));
        cbor.integer(4);
        cbor.map(options.builtInVerification ? 4 : 3);
        cbor.text("rk"), cbor.boolean(true);
        cbor.text("up"), cbor.boolean(true);
        if (options.builtInVerification) cbor.text("uv"), cbor.boolean(true);
        cbor.text("clientPin"), cbor.boolean(options.pin.has_value());
        cbor.integer(5), cbor.integer(1200);
        cbor.integer(6), cbor.array(1), cbor.integer(1);
        cbor.integer(10), cbor.array(options.algorithms.size());
        for (std::int32_t algorithm : options.algorithms) {
            cbor.map(2);
            cbor.text("alg"), cbor.integer(algorithm);
            cbor.text("type"), cbor.text("public-key");
        }
        return withStatus(cbor.take());
    }

    Bytes makeCredential(std::unique_lock<std::mutex>& lock, const CborValue& body) {
        const Bytes* hash = bytesOf(&body, 1);
        const CborValue* rp = body.find(2);
        const CborValue* user = body.find(3);
        const CborValue* params = body.find(4);
        const CborValue* rpId = rp ? rp->find("id") : nullptr;
        const CborValue* userId = user ? user->find("id") : nullptr;
        if (!hash || !rpId || !rpId->isText() || !userId || !userId->isBytes() || !params || !params->isArray())
            return status(kMissingParameter);
        // An empty PIN authentication asks only for a touch: which key the player wants.
        if (const Bytes* auth = bytesOf(&body, 8); auth && auth->empty()) {
            // Counted before the touch, so a probe that is declined or cancelled counts as well.
            // After a touch the answer is still an error code, and nothing is created.
            ++touchRequests;
            if (auto st = presence(lock); st != kOk) return status(st);
            return status(options.pin ? kPinInvalid : kPinNotSet);
        }
        std::int32_t algorithm = 0;
        for (const CborValue& p : params->items) {
            const CborValue* alg = p.find("alg");
            // The first algorithm in the host's list that the key supports wins, as the host lists
            // them by preference. With -7 and then -8 asked for, a key that has only -8 takes -8.
            // Zero means none found yet.
            if (!algorithm && alg && alg->isInteger() &&
                std::find(options.algorithms.begin(), options.algorithms.end(), alg->integer) != options.algorithms.end())
                algorithm = static_cast<std::int32_t>(alg->integer);
        }
        if (!algorithm) return status(kUnsupportedAlgorithm);
        const CborValue* opts = body.find(7);
        bool verified = false;
        if (auto st = verification(body, 8, opts, *hash, true, verified); st != kOk) return status(st);
        // A key that holds an excluded credential still asks for a touch before it says so.
        if (const CborValue* exclude = body.find(5); exclude && exclude->isArray())
            for (const CborValue& e : exclude->items) {
                const CborValue* id = e.find("id");
                for (const Held& h : held)
                    if (id && id->isBytes() && id->bytes == h.record.id && h.record.rpId == rpId->text) {
                        // The touch comes first so that a site can't learn without the player
                        // whether this key is already registered. A refused touch therefore hides
                        // the match, and only the account's own site id counts as one.
                        if (auto st = presence(lock); st != kOk) return status(st);
                        return status(kCredentialExcluded);
                    }
            }
        // Nothing is generated or stored before this point, so a declined or cancelled request
        // leaves the key as it was.
        if (auto st = presence(lock); st != kOk) return status(st);

        // The same split as in coseKey() and sign(): -8 is Ed25519, every other number P-256. An
        // algorithm of another kind would need a branch in all three.
        KeyPtr key(algorithm == -8 ? EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")
                                   : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
        Held credential;
        credential.record.rpId = rpId->text;
        credential.record.userId = userId->bytes;
        if (const CborValue* name = user->find("name"); name && name->isText()) credential.record.userName = name->text;
        if (const CborValue* shown = user->find("displayName"); shown && shown->isText())
            credential.record.userDisplayName = shown->text;
        credential.record.algorithm = algorithm;
        // Only a resident credential is found later without an allow list; the others answer when
        // the host names their id.
        credential.record.resident = optionTrue(opts, "rk");
        credential.record.id.resize(48);
        zg::randomFill(credential.record.id.data(), credential.record.id.size());
        const Bytes cose = coseKey(key.get(), algorithm);

        // The order and widths are fixed by the standard: 32 bytes of site hash, 1 of flags, 4 of
        // counter, 16 of AAGUID, 2 of id length, the id, the public key. With a 48-byte id the
        // length reads 0x00 0x30 and the key starts at byte 103.
        Bytes authData = digest(Bytes(rpId->text.begin(), rpId->text.end()));
        authData.push_back(kUp | kAt | (verified ? kUv : 0));
        authData.insert(authData.end(), 4, 0);
        authData.insert(authData.end(), kAaguid, kAaguid + 16);
        authData.push_back(static_cast<std::uint8_t>(credential.record.id.size() >> 8));
        authData.push_back(static_cast<std::uint8_t>(credential.record.id.size()));
        authData.insert(authData.end(), credential.record.id.begin(), credential.record.id.end());
        authData.insert(authData.end(), cose.begin(), cose.end());
        // The signature covers the authenticator data followed by the client data hash, while the
        // reply carries only the former; the host adds the hash itself when it verifies.
        Bytes signedBytes = authData;
        signedBytes.insert(signedBytes.end(), hash->begin(), hash->end());
        const Bytes signature = sign(key.get(), algorithm, signedBytes);

        // Ownership moves only now, after coseKey() and sign() have used the key; release() leaves
        // the first pointer empty.
        credential.key = std::shared_ptr<EVP_PKEY>(key.release(), KeyFree{});
        held.push_back(std::move(credential));

        // Self attestation in the "packed" format.
        CborWriter cbor;
        cbor.map(3);
        cbor.integer(1), cbor.text("packed");
        cbor.integer(2), cbor.bytes(authData);
        cbor.integer(3);
        cbor.map(2);
        cbor.text("alg"), cbor.integer(algorithm);
        cbor.text("sig"), cbor.bytes(signature);
        return withStatus(cbor.take());
    }

    Bytes getAssertion(std::unique_lock<std::mutex>& lock, const CborValue& body) {
        const CborValue* rpId = body.find(1);
        const Bytes* hash = bytesOf(&body, 2);
        if (!rpId || !rpId->isText() || !hash) return status(kMissingParameter);
        const CborValue* opts = body.find(5);
        bool verified = false;
        if (auto st = verification(body, 6, opts, *hash, false, verified); st != kOk) return status(st);
        // A new request ends the earlier series, so GetNextAssertion can't hand out signatures
        // made for another challenge.
        nextAssertions.clear();
        // The matching credentials, newest first.
        std::vector<Held*> matches;
        const CborValue* allow = body.find(3);
        // An empty allow list counts as none, and then only resident credentials match. With a
        // list, resident or not makes no difference.
        const bool listedOnly = allow && allow->isArray() && !allow->items.empty();
        for (auto h = held.rbegin(); h != held.rend(); ++h) {
            if (h->record.rpId != rpId->text) continue;
            bool listed = false;
            if (listedOnly) {
                for (const CborValue& a : allow->items)
                    if (const CborValue* id = a.find("id"); id && id->isBytes() && id->bytes == h->record.id) listed = true;
            } else {
                listed = h->record.resident;
            }
            if (listed) matches.push_back(&*h);
        }
        // Must come before the cut to one entry, which would otherwise add a null pointer to an
        // empty list.
        if (matches.empty()) return status(kNoCredentials);
        // With an allow list the key answers with one credential only.
        if (listedOnly) matches.resize(1);
        // Presence is wanted unless "up" is explicitly false. In that case no touch is awaited and
        // the flag stays out of the signed data.
        const CborValue* up = opts ? opts->find("up") : nullptr;
        const bool wantPresence = !(up && up->type == CborValue::Type::Boolean && !up->isTrue());
        if (wantPresence)
            if (auto st = presence(lock); st != kOk) return status(st);

        const bool several = matches.size() > 1;
        // The further assertions are signed now, under the same touch and verification. With three
        // matches, two wait here with a count of 0, and the reply carries the newest credential
        // with a count of 3.
        for (std::size_t i = 1; i < matches.size(); ++i)
            nextAssertions.push_back(assertionOf(*matches[i], rpId->text, *hash, wantPresence, verified, several, 0));
        return assertionOf(*matches[0], rpId->text, *hash, wantPresence, verified, several, matches.size());
    }

    // One signed assertion; `count` (numberOfCredentials) only in the first of several.
    // The account's names go with it only where a chooser needs them and the player was
    // verified, as keys keep them private otherwise.
    Bytes assertionOf(Held& chosen, const std::string& rpId, const Bytes& hash, bool present, bool verified,
                      bool several, std::size_t count) {
        // Each credential has its own counter, raised before use, so its first assertion carries 1
        // after the zero in its registration. Signing ahead raises it even if the host never
        // fetches the result.
        const std::uint32_t counter = ++chosen.record.signCount;
        Bytes authData = digest(Bytes(rpId.begin(), rpId.end()));
        authData.push_back((present ? kUp : 0) | (verified ? kUv : 0));
        // Most significant byte first: a counter of 258 becomes 00 00 01 02. No credential data
        // follows, so the authenticator data is 37 bytes long.
        for (int shift = 24; shift >= 0; shift -= 8) authData.push_back(static_cast<std::uint8_t>(counter >> shift));
        Bytes signedBytes = authData;
        signedBytes.insert(signedBytes.end(), hash.begin(), hash.end());

        const bool named = several && verified;
        CborWriter cbor;
        // The fifth pair is the count written at the end, under the same condition; the two must
        // stay in step.
        cbor.map(count > 1 ? 5 : 4);
        cbor.integer(1);
        cbor.map(2);
        cbor.text("id"), cbor.bytes(chosen.record.id);
        cbor.text("type"), cbor.text("public-key");
        cbor.integer(2), cbor.bytes(authData);
        cbor.integer(3), cbor.bytes(sign(chosen.key.get(), chosen.record.algorithm, signedBytes));
        cbor.integer(4);
        cbor.map(named ? 3 : 1);
        cbor.text("id"), cbor.bytes(chosen.record.userId);
        if (named) {
            cbor.text("name"), cbor.text(chosen.record.userName);
            cbor.text("displayName"), cbor.text(chosen.record.userDisplayName);
        }
        if (count > 1) cbor.integer(5), cbor.integer(static_cast<std::int64_t>(count));
        return withStatus(cbor.take());
    }

    // Derives the secret both sides share from the host's public key and this key's agreement key.
    // Its SHA-256 is 32 bytes long, just the size aes() needs for a key. Missing coordinates, a
    // bad point or a failed derivation give no value.
    std::optional<Bytes> sharedSecret(const CborValue* platformKey) {
        const Bytes* x = bytesOf(platformKey, -2);
        const Bytes* y = bytesOf(platformKey, -3);
        if (!x || !y) return std::nullopt;
        KeyPtr peer = ecPublicKey(*x, *y);
        if (!peer) return std::nullopt;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(agreement.get(), nullptr);
        Bytes z(32);
        std::size_t size = z.size();
        const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, peer.get()) == 1 &&
                        EVP_PKEY_derive(ctx, z.data(), &size) == 1;
        EVP_PKEY_CTX_free(ctx);
        if (!ok) return std::nullopt;
        z.resize(size);
        return digest(z);
    }

    // Answers the PIN subcommands. A host first fetches the agreement key, then sends the
    // encrypted PIN hash and receives an encrypted token, with which it authenticates later
    // requests. No step waits for a touch, so no lock is passed in.
    Bytes clientPin(const CborValue& body) {
        const CborValue* sub = body.find(2);
        if (!sub || !sub->isInteger()) return status(kMissingParameter);
        CborWriter cbor;
        switch (sub->integer) {
        case 1:  // getRetries
            cbor.map(1);
            cbor.integer(3), cbor.integer(options.pinRetries);
            return withStatus(cbor.take());
        case 2:  // getKeyAgreement
            cbor.map(1);
            cbor.integer(1);
            cbor.map(5);
            cbor.integer(1), cbor.integer(2);
            cbor.integer(3), cbor.integer(-25);
            cbor.integer(-1), cbor.integer(1);
            cbor.integer(-2), cbor.bytes(bnBytes(agreement.get(), OSSL_PKEY_PARAM_EC_PUB_X));
            cbor.integer(-3), cbor.bytes(bnBytes(agreement.get(), OSSL_PKEY_PARAM_EC_PUB_Y));
            return withStatus(cbor.take());
        case 5: {  // getPinToken
            if (!options.pin) return status(0x35);
            // The lasting block is checked before the temporary one, so a key with no tries left
            // reports kPinBlocked even after three wrong PINs in a row.
            if (options.pinRetries == 0) return status(kPinBlocked);
            if (pinAuthBlocked) return status(kPinAuthBlocked);
            auto shared = sharedSecret(body.find(3));
            const Bytes* pinHashEnc = bytesOf(&body, 6);
            if (!shared || !pinHashEnc || pinHashEnc->size() != 16) return status(kMissingParameter);
            // A try is spent before the comparison but after the checks above, so a malformed
            // request costs none. From 8 tries, three wrong PINs leave 5; the third answers
            // kPinAuthBlocked, and later requests are refused before they reach this line.
            --options.pinRetries;
            const Bytes sent = aes(*shared, *pinHashEnc, false);
            Bytes expected = digest(Bytes(options.pin->begin(), options.pin->end()));
            // The host sends only the first 16 bytes of the PIN's SHA-256, so the expected value
            // is cut to match.
            expected.resize(16);
            if (sent != expected) {
                // After a wrong PIN the old secret is void: the host has to fetch the new
                // agreement key before it tries again.
                newAgreementKey();
                ++wrongInARow;
                if (options.pinRetries == 0) return status(kPinBlocked);
                if (wrongInARow >= 3) {
                    pinAuthBlocked = true;
                    return status(kPinAuthBlocked);
                }
                return status(kPinInvalid);
            }
            // A correct PIN restores the full count, whatever number the options started with.
            options.pinRetries = 8;
            wrongInARow = 0;
            pinToken.resize(32);
            zg::randomFill(pinToken.data(), pinToken.size());
            cbor.map(1);
            cbor.integer(2), cbor.bytes(aes(*shared, pinToken, true));
            return withStatus(cbor.take());
        }
        default: return status(kInvalidCommand);
        }
    }
};

namespace {

std::mutex registryMutex;
// Weak pointers, so an entry does not keep a key alive. ioOpen() finds a key only while something
// else still owns it.
std::map<std::string, std::weak_ptr<VirtualSecurityKey::Impl>> registry;
int registered = 0;

// The handle given to libfido2. It shares ownership, so a host that still has the device open can
// read, write and close after the VirtualSecurityKey is gone, though nothing answers any more.
struct Channel {
    std::shared_ptr<VirtualSecurityKey::Impl> key;
};

void* ioOpen(const char* path) {
    std::lock_guard lock(registryMutex);
    auto it = registry.find(path);
    if (it == registry.end()) return nullptr;
    auto key = it->second.lock();
    if (!key) return nullptr;
    // Takes the key's mutex while the registry's is held. Code that needs both must keep this
    // order; the destructor takes them one after the other.
    key->reset();
    return new Channel{std::move(key)};
}
void ioClose(void* handle) { delete static_cast<Channel*>(handle); }
int ioRead(void* handle, unsigned char* buffer, std::size_t size, int ms) {
    return static_cast<Channel*>(handle)->key->read(buffer, size, ms);
}
int ioWrite(void* handle, const unsigned char* buffer, std::size_t size) {
    static_cast<Channel*>(handle)->key->write(buffer, size);
    // Always the full size, as write() has no failure to report.
    return static_cast<int>(size);
}
const fido_dev_io_t kIo = {ioOpen, ioClose, ioRead, ioWrite};

} // namespace

VirtualSecurityKey::VirtualSecurityKey(VirtualKeyOptions options) : impl_(std::make_shared<Impl>()) {
    impl_->options = std::move(options);
    // Done before the worker starts, so the worker never sees a key without an agreement pair.
    impl_->newAgreementKey();
    // The thread holds a plain pointer; that is enough because the destructor joins it before it
    // gives up impl_.
    impl_->worker = std::thread([impl = impl_.get()] { impl->answerRequests(); });
    std::lock_guard lock(registryMutex);
    // The number only goes up, so a path is never used again and an old entry can't lead to a
    // newer key.
    impl_->path = "virtual-key:" + std::to_string(++registered);
    registry[impl_->path] = impl_;
}

VirtualSecurityKey::~VirtualSecurityKey() {
    {
        // Taken out of the registry first, so no host can open the key while it is being stopped.
        std::lock_guard lock(registryMutex);
        registry.erase(impl_->path);
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    // Joined with the mutex released, since the worker needs it to wake up and leave. A wait for a
    // touch ends too, as presence() also watches stopping.
    impl_->worker.join();
}

platform::desktop::SecurityKeyEntry VirtualSecurityKey::entry() const { return {impl_->path, &kIo, "usb"}; }

void VirtualSecurityKey::setTouch(KeyTouch touch) {
    std::lock_guard lock(impl_->mutex);
    // Read when presence() begins; a wait already going on is not changed by it.
    impl_->options.touch = touch;
}

void VirtualSecurityKey::touch() {
    std::lock_guard lock(impl_->mutex);
    impl_->touched = true;
    impl_->waiting = false;  // the next awaitWaitingForTouch waits for the next wait
    impl_->changed.notify_all();
}

void VirtualSecurityKey::awaitWaitingForTouch() {
    std::unique_lock lock(impl_->mutex);
    // Waits without a time limit, so a test calls it only when a request that needs a touch is
    // under way and the touch is set to KeyTouch::Wait.
    impl_->changed.wait(lock, [&] { return impl_->waiting; });
}

int VirtualSecurityKey::pinRetries() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->options.pinRetries;
}

std::vector<VirtualCredential> VirtualSecurityKey::credentials() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<VirtualCredential> out;
    // Copies, so the test may keep them while the key goes on; a signCount in them stays at its
    // value of this moment.
    for (const Held& h : impl_->held) out.push_back(h.record);
    return out;
}

void VirtualSecurityKey::setPinRetries(int retries) {
    std::lock_guard lock(impl_->mutex);
    impl_->options.pinRetries = retries;
}

int VirtualSecurityKey::touchRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->touchRequests;
}

int VirtualSecurityKey::cancelledWaits() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cancelledWaits;
}

int VirtualSecurityKey::commandCount(std::uint8_t command) const {
    std::lock_guard lock(impl_->mutex);
    // Looked up and not indexed, as a const method can't add the missing entry; a command never
    // sent gives 0.
    auto it = impl_->counts.find(command);
    return it == impl_->counts.end() ? 0 : it->second;
}

bool VirtualSecurityKey::lastRequestCarriedPin() const {
    std::lock_guard lock(impl_->mutex);
    // Tells of the last request that reached verification(). A touch probe with an empty
    // authentication returns before that and leaves the value alone.
    return impl_->lastCarriedPin;
}

} // namespace zg::test
