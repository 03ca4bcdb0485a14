/*
 * Passkeys backend for a system without an authenticator: create and get fail at once with the
 * same passkeyUnsupported() error, and supported() lets callers find that out beforehand.
 */
#include "platform/desktop/passkeys.h"

#include "core/log.h"
#include "platform/desktop/passkey_errors.h"

namespace zg::platform::desktop {

namespace {

// This desktop has no system authenticator service to hand ceremonies to.
class UnsupportedPasskeys final : public Passkeys {
public:
    bool supported() const override { return false; }
    std::expected<PasskeyAttestation, zg::Error> create(const PasskeyCreateOptions&) override {
        return zg::fail(passkeyUnsupported());
    }
    std::expected<PasskeyAssertion, zg::Error> get(const PasskeyGetOptions&) override {
        return zg::fail(passkeyUnsupported());
    }
    // Nothing to stop: create and get return before any ceremony could be pending.
    void cancel() override {}
};

} // namespace

std::unique_ptr<Passkeys> makePasskeys() {
    zg::log(zg::LogLevel::Info, "passkeys", "no platform authenticator on this system: passkeys disabled");
    return std::make_unique<UnsupportedPasskeys>();
}

} // namespace zg::platform::desktop
