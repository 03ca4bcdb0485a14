#pragma once
// The local platform server as the launcher's tests start it, the client pointed at it from a
// temporary profile, and a player signed in to it: cheap password hashes (the hashing is
// tested on its own), no request log, and the signed demo builds only where a test installs them.
#include "core/encoding.h"
#include "model/user.h"
#include "platform/desktop/system.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "tests/support/main_loop.h"
#include "tools/platform-server/local_platform_server.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zg::test {

inline tools::ServerOptions quietServerOptions(bool demoBuilds = false) {
    tools::ServerOptions options;
    options.passwordHashIterations = 2000;
    options.logRequests = false;
    options.buildDemoGames = demoBuilds;
    return options;
}

// The server's manifest key, as `platform.json` hands it to the download manager.
inline std::vector<services::TrustedKey> trustedKeysOf(const tools::LocalPlatformServer& server) {
    std::vector<services::TrustedKey> keys;
    if (auto publicKey = base64Decode(server.publicKeyBase64()); publicKey && publicKey->size() == 32) {
        services::TrustedKey key;
        key.keyId = server.keyId();
        std::copy(publicKey->begin(), publicKey->end(), key.publicKey.begin());
        keys.push_back(key);
    }
    return keys;
}

// What the client is told of the server: its address, asked from a Linux desktop.
inline services::ApiConfig apiConfigFor(const tools::LocalPlatformServer& server) {
    services::ApiConfig config;
    config.baseUrl = server.baseUrl();
    config.platform = "linux-x64";
    return config;
}

// A profile's folders inside a test's temporary folder: data, cache and the game library.
inline platform::desktop::SystemOptions profileIn(const std::filesystem::path& dir) {
    platform::desktop::SystemOptions options;
    options.data = dir / "data";
    options.cache = dir / "cache";
    options.library = dir / "Library";
    return options;
}

// Signs `auth` in with a password and waits for the answer with `waitUntil` (by default the
// test thread drains the main-thread queue); no answer at all is an error too.
inline Result<model::User> signInAndWait(
    services::AuthSession& auth, const std::string& login, const std::string& password,
    const std::function<bool(const std::function<bool()>&)>& waitUntil = [](const std::function<bool()>& done) {
        return pumpUntil(done);
    }) {
    std::optional<Result<model::User>> result;
    auth.signIn(login, password, "", [&](Result<model::User> r) { result = std::move(r); });
    if (!waitUntil([&] { return result.has_value(); }) || !result)
        return fail(Error::Kind::Internal, "no_answer", "the sign-in was not answered");
    return *result;
}

} // namespace zg::test
