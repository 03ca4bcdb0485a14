#pragma once
// The run modes that decide how long the program lives, and the command-line sign-in.
#include "app/launch_options.h"

#include <filesystem>
#include <functional>
#include <string>

namespace zui {
class App;
}
namespace zg::platform {
class System;
}
namespace zg::services {
class AuthSession;
}

namespace zg::app {

// What the run modes need from main besides the App.
struct RunContext {
    const services::AuthSession* auth = nullptr;
    const platform::System* system = nullptr;
    // Opens a route exactly like --route (UI script "route" command).
    std::function<void(const std::string&)> navigate;
    // Where a failing UI script leaves its picture.
    std::filesystem::path failureScreenshot;
    // True while a request of the model is in flight (screenshot mode).
    std::function<bool()> modelLoading;
    // Called as the player's quit (a closed window, a hang-up) reaches the run loop, before
    // the window goes: from then on this launcher shows no window to anyone who asks.
    std::function<void()> quitting;
};

// The password for --sign-in, read from ZG_SIGNIN_PASSWORD once and removed from the
// environment, so no game or helper started later inherits it.
std::string takeSignInPassword();

// Signs in with `login` and the password taken at start; the outcome is logged.
void signInFromCommandLine(services::AuthSession& auth, const std::string& login, const std::string& password);

// Runs the chosen mode (UI script, screenshot, benchmark, normal) and returns the exit code.
int runMode(zui::App& app, const LaunchOptions& options, const RunContext& context);

} // namespace zg::app
