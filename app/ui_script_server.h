#pragma once
// A UI script's line to the platform server of its test run: the test driver listens on a
// local socket (named by ZG_UI_SCRIPT_SERVER) and performs each `server` line on the server,
// e.g. stopping it, or a friend request from another player.
#include <string>

namespace zg::app {

// The socket path of this run, read once; the variable leaves the environment so games
// and browsers started later never see it. Empty outside a driven test run.
const std::string& uiScriptServerSocket();

// Sends one request line and waits for its answer line: "ok ..." or "error ...".
std::string askUiScriptServer(const std::string& socketPath, const std::string& request, int timeoutMs);

} // namespace zg::app
