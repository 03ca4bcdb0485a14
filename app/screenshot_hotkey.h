#pragma once
// The screenshot command: the current frame as a PNG in the data folder's screenshots folder.
#include <cstdint>
#include <filesystem>

namespace zui {
class App;
}

namespace zg::app {

// data/screenshots/launcher-<seconds since 1970>.png
std::filesystem::path screenshotPath(const std::filesystem::path& dataDir, std::int64_t unixSeconds);

// Writes the picture and logs where it went (or why it did not).
void saveScreenshotHotkey(zui::App& app, const std::filesystem::path& dataDir);

} // namespace zg::app
