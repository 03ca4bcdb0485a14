#pragma once
// The parsed command line.
#include <cstdint>
#include <string>
#include <vector>

namespace zg::app {

struct LaunchOptions {
    std::string api;
    std::string config;
    std::string screenshot;
    std::string route;
    std::string signIn;
    std::string uiScript;
    std::string profile;
    std::string versionFile;
    std::string updatedFrom;
    // The version that was put back because it did not start (set by the start watcher).
    std::string updateFailed;
    // Run only as the watcher of a relaunched new build, with the watch file written for it.
    std::string watchStart;
    std::int32_t waitPid = 0;
    double benchmark = 0;
    std::int32_t windowWidth = 0;
    std::int32_t windowHeight = 0;
    bool fullscreen = false;
    // How many starts before this one found another build at their own path and gave way to
    // it (each adds one --handed-over to the arguments it passes on). A build on disk that
    // keeps changing (a put-back after a hand-over) is followed, but only so far: past
    // a bound (kMostHandOvers, app/self_update_start.h) a start says why it ends instead, so no
    // chain of starts runs on for ever.
    std::int32_t handOvers = 0;
};

// Arguments after the program name, left to right. A value option takes the next argument
// whatever it looks like; one given last is ignored; unknown arguments are skipped.
LaunchOptions parseLaunchOptions(const std::vector<std::string>& args);
LaunchOptions parseLaunchOptions(int argc, char** argv);

// Window size used for the options: 1440 x 900 for a missing or non-positive number.
int windowWidthOrDefault(const LaunchOptions& options);
int windowHeightOrDefault(const LaunchOptions& options);

// True when the variable is set, not empty and not exactly "0".
bool envFlag(const char* name);

} // namespace zg::app
