#pragma once
// The local platform server a UI script runs against, and the mid-script requests a script
// sends it with its `server` command: stop and start it again on the same port and data
// (offline and back; "start {"versions": {...}}" with newer builds of some games), pay or cancel the last checkout the launcher opened, wait for a line in
// the game's output, act as another player ("as nova@zenvar.test POST /v1/... {...}"), or
// any control path ("friend-request {...}", "fail {...}", "hold-answer {...}"); "wait-held N" waits
// until N answers are held after their handlers ran, "wait-realtime LOGIN" until that player's
// launcher holds its realtime channel open.
#include "tools/platform-server/local_platform_server.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zg::uiscript {

class ServerHost {
public:
    // `work` holds the server's data, the links the launcher opened and the game's output.
    ServerHost(std::filesystem::path work, zg::tools::ServerOptions options);

    zg::Result<void> start();
    void stop();
    zg::tools::LocalPlatformServer& server() { return *server_; }

    // One request line of the script: "ok ..." or "error ...", one line.
    std::string perform(const std::string& line);

    std::filesystem::path openedLinks() const { return work_ / "opened-links.txt"; }
    std::filesystem::path gameOutput() const { return work_ / "game-output.txt"; }

private:
    std::string newVersions(const std::string& body);
    std::string actAs(const std::string& request);
    std::string settleCheckout(bool pay);
    std::string waitForGameOutput(const std::string& text);
    std::string waitForHeldAnswers(const std::string& count);
    std::string waitForRealtime(const std::string& login);
    // Asks `done` (under the lock) until it holds or the wait's bound passes.
    bool waitUntil(const std::function<bool()>& done);
    std::string control(const std::string& name, const std::string& body);

    std::mutex mutex_;
    std::filesystem::path work_;
    zg::tools::ServerOptions options_;
    std::unique_ptr<zg::tools::LocalPlatformServer> server_;
    int catalogues_ = 0;
};

} // namespace zg::uiscript
