#pragma once
// XDG autostart entries: the desktop-entry file that starts the program at login.
#include "core/error.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zg::platform::desktop {

// One argument of an Exec key, quoted by the desktop-entry rules and then escaped
// as a string value: inside double quotes '"', '`', '$' and '\' get a backslash,
// '%' is doubled, and the string escapes (\\, \n, \t, \r) are applied last.
std::string desktopExecArgument(std::string_view argument);

// The whole entry that starts `executable` with "--background".
std::string autostartEntryText(const std::string& appName, const std::filesystem::path& executable);

// <config home>/autostart/<appName>.desktop
std::filesystem::path autostartEntryPath(const std::string& appName);

// Writes (atomically) or removes the entry; removing also drops the former
// brand's entry. Fails with kind 5 "registry_failed".
std::expected<void, zg::Error> writeAutostartEntry(const std::string& appName, const std::filesystem::path& executable);
std::expected<void, zg::Error> removeAutostartEntry(const std::string& appName);

} // namespace zg::platform::desktop
