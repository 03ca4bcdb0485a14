// The two ceremonies: each asks the server to begin, lets the authenticator answer
// the server's options, and sends the credential back to finish.
#include "core/format.h"
#include "services/detail/passkey_service_impl.h"
#include "services/passkey_webauthn.h"

namespace zg::services {

namespace {

Error unsupported() {
    return Error(Error::Kind::Unsupported, "passkey_unsupported", "Passkeys are not supported on this device.");
}

// For the sign-in requests, which are made before the player has a session to authenticate with.
RequestOptions withoutToken() {
    RequestOptions options;
    options.auth = false;
    return options;
}

} // namespace

// Blocks its caller through two server requests and the authenticator's dialog, so registerPasskey
// hands it to run. Each step returns its own error at once, and nothing is sent to finish unless
// the authenticator has produced a credential.
Result<PasskeyInfo> PasskeyService::Impl::registration(const std::string& label, void* window) {
    if (!passkeys->supported()) return fail(unsupported());
    auto ceremony = parseCeremony(api->requestSync("POST", "/auth/passkeys/register/begin", nullptr, RequestOptions{}));
    if (!ceremony) return fail(ceremony.error());
    // The origin comes from the configured server address, not from the server's answer.
    auto options = readCreationOptions(ceremony->options, originFromUrl(api->config().baseUrl));
    if (!options) return fail(options.error());
    options->window = window;
    options->pinPrompt = authenticatorPinPrompt();
    options->touchNotice = authenticatorTouchNotice();

    auto attestation = callAuthenticator<platform::PasskeyAttestation>([&] { return passkeys->create(*options); });
    if (!attestation) return fail(attestation.error());

    // The id ties this answer to the options the server issued at begin. The client data must be
    // the very text used for the authenticator call, since WebAuthn binds its hash into what is
    // signed.
    nlohmann::json body = {{"ceremony_id", ceremony->ceremonyId},
                           {"credential", attestationCredentialJson(*attestation, options->clientDataJson)}};
    // Without a label the name member is left out altogether, not sent empty.
    if (!label.empty()) body["name"] = label;
    auto finished = api->requestSync("POST", "/auth/passkeys/register/finish", body, RequestOptions{});
    if (!finished) return fail(finished.error());
    auto info = parsePasskeyInfo(*finished);
    if (!info) return fail(info.error());
    // 0 means the server gave no readable time; the passkey was made just now, so the local clock
    // stands in.
    if (info->created_at == 0) info->created_at = unixNow();
    return info;
}

// Same course as registration, but both requests go without a token and the final answer is handed
// to the session, which yields the user.
Result<model::User> PasskeyService::Impl::passkeySignIn(void* window) {
    if (!passkeys->supported()) return fail(unsupported());
    auto ceremony =
        parseCeremony(api->requestSync("POST", "/auth/passkeys/login/begin", nlohmann::json::object(), withoutToken()));
    if (!ceremony) return fail(ceremony.error());
    auto options = readRequestOptions(ceremony->options, originFromUrl(api->config().baseUrl));
    if (!options) return fail(options.error());
    options->window = window;
    options->pinPrompt = authenticatorPinPrompt();
    options->touchNotice = authenticatorTouchNotice();
    // Only sign-in can meet several existing passkeys, so registration sets no chooser.
    options->chooseAccount = authenticatorAccountChooser();

    auto assertion = callAuthenticator<platform::PasskeyAssertion>([&] { return passkeys->get(*options); });
    if (!assertion) return fail(assertion.error());

    const nlohmann::json body = {{"ceremony_id", ceremony->ceremonyId},
                                 {"credential", assertionCredentialJson(*assertion, options->clientDataJson)},
                                 {"device_name", api->config().device},
                                 {"platform", api->config().platform}};
    auto finished = api->requestSync("POST", "/auth/passkeys/login/finish", body, withoutToken());
    if (!finished) {
        // A 401 here is about the passkey, not an expired session, so it gets its own code and
        // text. Other failures pass through unchanged.
        if (finished.error().status == 401)
            return fail(Error::Kind::Unauthorized, "passkey_rejected",
                        "This passkey isn't registered with a Zenvar Games account (or was removed).", 401);
        return fail(finished.error());
    }
    return session->adoptTokenResponse(*finished);
}

} // namespace zg::services
