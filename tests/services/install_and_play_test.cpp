// The player's main road end to end over loopback: sign in to the local platform server,
// install a demo game from its signed build, start it, and let the game obtain its launch
// grant through the broker while the run is recorded as a play session.
#include "core/encoding.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/network.h"
#include "platform/desktop/process_launcher.h"
#include "platform/desktop/secure_store.h"
#include "platform/desktop/system.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/game_runner.h"
#include "services/local_db.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

namespace {

using namespace zg;
using tools::LocalPlatformServer;

// Drives sign-in, download, launch and exit through the desktop HTTP transport, secret store,
// process launcher and IPC, with the server in the same process and the configured folders under
// one temporary directory. Sign-in and launch answer through callbacks, so the test pumps until an
// answer has landed in a local before it takes the next step. Order matters: the user id comes
// from the sign-in, the launch needs the finished install, and the request counts are read last,
// after the game's exit.
TEST(InstallAndPlay, DemoGameInstallsStartsAndGetsItsGrant) {
    test::Pools pools;
    test::TempDir dir;
    tools::ServerOptions options;
    options.passwordHashIterations = 2000;
    options.logRequests = false;
    LocalPlatformServer server(options);
    ASSERT_TRUE(server.start());
    services::TrustedKey key;
    key.keyId = server.keyId();
    const auto publicKey = base64Decode(server.publicKeyBase64());
    // std::copy below writes as many bytes as it reads and checks no bound, so the length is
    // settled first.
    ASSERT_TRUE(publicKey && publicKey->size() == 32);
    std::copy(publicKey->begin(), publicKey->end(), key.publicKey.begin());

    platform::desktop::SystemOptions systemOptions;
    systemOptions.data = dir / "data";
    systemOptions.cache = dir / "cache";
    systemOptions.library = dir / "Library";
    auto system = platform::desktop::makeSystemWithOptions(systemOptions);
    auto db = std::move(*services::LocalDb::open(dir / "data" / "launcher.db"));
    auto http = platform::desktop::makeHttpTransport("ZenvarGamesLauncher/test");
    platform::desktop::SecureStoreOptions storeOptions;
    storeOptions.keySource = platform::desktop::StoreKeySource::KeyFile;
    auto secrets = platform::desktop::makeSecureStore(dir / "data" / "secrets", storeOptions);
    auto launcher = platform::desktop::makeProcessLauncher();
    auto ipc = platform::desktop::makeIpc();
    services::ApiConfig apiConfig;
    apiConfig.baseUrl = server.baseUrl();
    services::ApiClient api(*http, apiConfig);
    services::AuthSession auth(api, *secrets);

    // Empty means no answer yet, while a filled optional may still hold an error. That is why the
    // wait and the result are asserted separately.
    std::optional<Result<model::User>> signedIn;
    auth.signIn(LocalPlatformServer::kDemoEmail, server.demoPassword(), "", [&](Result<model::User> r) { signedIn = r; });
    ASSERT_TRUE(test::pumpUntil([&] { return signedIn.has_value(); }));
    ASSERT_TRUE(*signedIn) << signedIn->error().message;
    db->setUser(signedIn->value().id);

    services::DownloadManager downloads(api, *db, *system, {}, std::vector<services::TrustedKey>{key});
    services::GameRunner runner(api, auth, *db, *launcher, *ipc);
    std::vector<std::pair<std::string, int>> exits;
    runner.setExitListener([&](const std::string& id, int code, long long) { exits.push_back({id, code}); });

    const std::string game = "g_starter";
    downloads.install(game, "Starter");
    // Waits for a finished job of either outcome. A failed install then ends the wait at once and
    // the loop below reports its error, where waiting for Installed would run out the 60 seconds
    // and say nothing.
    ASSERT_TRUE(test::pumpUntil([&] {
        for (const auto& job : downloads.jobs())
            if (job.gameId == game && services::isFinished(job.state)) return true;
        return false;
    }, std::chrono::seconds(60)));
    for (const auto& job : downloads.jobs()) {
        if (job.gameId != game) continue;
        ASSERT_EQ(job.state, services::JobState::Installed) << job.error.message;
    }
    const auto installed = db->install(game);
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->platform, "linux-x64");
    EXPECT_TRUE(std::filesystem::exists(installed->install_dir / installed->executable));

    std::optional<Result<services::RunningGame>> started;
    runner.launch(game, [&](Result<services::RunningGame> r) { started = r; });
    ASSERT_TRUE(test::pumpUntil([&] { return started.has_value(); }));
    ASSERT_TRUE(*started) << started->error().message;
    // The launch callback reports only that the game started; its exit arrives later through the
    // listener, so it gets a wait of its own.
    ASSERT_TRUE(test::pumpUntil([&] { return !exits.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(exits[0], std::make_pair(game, 0));
    EXPECT_EQ(server.requestCount("/v1/games/" + game + "/launch-grants"), 1);
    // Exactly one grant is expected for the one launch, but a run may send more than one
    // play-session request, so this is a lower bound.
    EXPECT_GE(server.requestCount("/v1/play-sessions"), 1);
}

} // namespace
