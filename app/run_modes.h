#pragma once
// The run modes that decide how long the program lives, and the command-line sign-in.
#include "app/launch_options.h"

#include <string>

namespace zui {
class App;
}
namespace zg::services {
class AuthSession;
}

namespace zg::app {

// Signs in with `login` and the password in ZG_SIGNIN_PASSWORD; the outcome is logged.
void signInFromCommandLine(services::AuthSession& auth, const std::string& login);

// Runs the chosen mode (UI script, screenshot, benchmark, normal) and returns the exit code.
int runMode(zui::App& app, const LaunchOptions& options, const services::AuthSession& auth);

} // namespace zg::app
