#pragma once
// The signed-in player's passkeys (list, remove, register) and passkey sign-in,
// with at most one ceremony of the system authenticator open at a time.
#include "core/error.h"
#include "model/user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zg::platform {
class Passkeys;
struct PasskeyPinRequest;
struct PasskeyAccount;
}

namespace zg::services {

class ApiClient;
class AuthSession;

struct PasskeyInfo {
    std::string id;
    std::string name;
    std::int64_t created_at = 0;    // Unix seconds, 0 when unknown
    std::int64_t last_used_at = 0;  // Unix seconds, 0 when never used or unknown
    friend bool operator==(const PasskeyInfo&, const PasskeyInfo&) = default;
};

// Requires a string "id"; the times may be integer seconds or ISO-8601 text, and
// anything else reads as 0.
Result<PasskeyInfo> parsePasskeyInfo(const nlohmann::json& json);

class PasskeyService {
public:
    PasskeyService(ApiClient& api, AuthSession& session, platform::Passkeys& passkeys);
    // Cancels an open ceremony, then waits for the service's background work.
    ~PasskeyService();
    PasskeyService(const PasskeyService&) = delete;
    PasskeyService& operator=(const PasskeyService&) = delete;

    bool supported() const;
    // A registration or sign-in ceremony is open.
    bool busy() const;

    // Main thread; callbacks run later on the main thread.
    void list(std::function<void(Result<std::vector<PasskeyInfo>>)> done);
    void remove(const std::string& id, std::function<void(Result<bool>)> done);
    // `window` is the parent of the system dialog; may be null.
    void registerPasskey(const std::string& label, void* window, std::function<void(Result<PasskeyInfo>)> done);
    void signIn(void* window, std::function<void(Result<model::User>)> done);

    // How a security key's PIN is asked for: called on the main thread while a ceremony
    // waits; `answer` is called once, on the main thread, with the PIN or with nothing
    // (the player declined). The PIN only passes through to the key. Without a prompt a
    // key that needs its PIN answers "passkey_pin_required".
    using PinPrompt = std::function<void(const platform::PasskeyPinRequest& request,
                                         std::function<void(std::optional<std::string> pin)> answer)>;
    void setPinPrompt(PinPrompt prompt);

    // Several keys plugged in: told on the main thread when the ceremony starts waiting
    // for the player to touch one (true) and when the wait ends (false).
    using TouchNotice = std::function<void(bool waiting)>;
    void setTouchNotice(TouchNotice notice);

    // Several passkeys for the site on the key: which one signs in. Called on the main
    // thread; `answer` once, on the main thread, with an index into `accounts` or with
    // nothing (declined). Without a chooser the key's newest passkey signs in.
    using AccountChooser = std::function<void(const std::vector<platform::PasskeyAccount>& accounts,
                                              std::function<void(std::optional<std::size_t> index)> answer)>;
    void setAccountChooser(AccountChooser chooser);

    // The player ends the open ceremony: a question it waits on is answered with
    // nothing and the keys stop waiting for a touch; the ceremony reports
    // "passkey_cancelled". Later ceremonies open as usual; without one open, nothing.
    void cancelCeremony();

    // Ends an open ceremony and refuses every later one. Sticky: a ceremony that has
    // not reached the authenticator yet never opens its dialog. Called at shut-down
    // before the worker pools are joined. Returns once no dialog is open.
    void cancel();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace zg::services
