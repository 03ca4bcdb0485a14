#pragma once
// The program's version and the product words built from it.
#include <string>

namespace zg::app {

inline constexpr const char* kVersion = "0.1.2";
inline constexpr const char* kAppFolderName = "ZenvarGames";
inline constexpr const char* kProductName = "Zenvar Games";

inline std::string userAgent() { return std::string("ZenvarGamesLauncher/") + kVersion; }

} // namespace zg::app
