#pragma once
// The program's version and the product words built from it.
#include <string>

namespace zg::app {

// A build may be given another version (the test release of the launcher is one).
#ifndef ZG_LAUNCHER_VERSION
#define ZG_LAUNCHER_VERSION "0.1.2"
#endif
inline constexpr const char* kVersion = ZG_LAUNCHER_VERSION;
inline constexpr const char* kAppFolderName = "ZenvarGames";
inline constexpr const char* kProductName = "Zenvar Games";

inline std::string userAgent() { return std::string("ZenvarGamesLauncher/") + kVersion; }

} // namespace zg::app
