#pragma once
// The run modes that decide how long the program lives, and the command-line sign-in.
#include "app/launch_options.h"

#include <filesystem>
#include <functional>
#include <string>

namespace zui {
class App;
}
namespace zg::services {
class AuthSession;
}

namespace zg::app {

// The password for --sign-in, read from ZG_SIGNIN_PASSWORD once and removed from the
// environment, so no game or helper started later inherits it.
std::string takeSignInPassword();

// Signs in with `login` and the password taken at start; the outcome is logged.
void signInFromCommandLine(services::AuthSession& auth, const std::string& login, const std::string& password);

// What the UI script mode needs from main: how a route opens a page, where a failure picture goes.
struct ScriptHooks {
    std::function<void(const std::string&)> navigate;
    std::filesystem::path failureScreenshot;
};

// Runs the chosen mode (UI script, screenshot, benchmark, normal) and returns the exit code.
int runMode(zui::App& app, const LaunchOptions& options, const services::AuthSession& auth, const ScriptHooks& script);

} // namespace zg::app
