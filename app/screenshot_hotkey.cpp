/*
 * Builds a PNG path from the current time, has the app write the frame there, and logs the path or
 * the error.
 */
#include "app/screenshot_hotkey.h"

#include "core/format.h"
#include "core/log.h"
#include "ui/app.h"

#include <string>

namespace zg::app {

std::filesystem::path screenshotPath(const std::filesystem::path& dataDir, std::int64_t unixSeconds) {
    // Whole seconds name the file: 1700000000 gives launcher-1700000000.png, and a second shot
    // within that second gets the same path.
    return dataDir / "screenshots" / ("launcher-" + std::to_string(unixSeconds) + ".png");
}

void saveScreenshotHotkey(zui::App& app, const std::filesystem::path& dataDir) {
    const std::filesystem::path path = screenshotPath(dataDir, unixNow());
    if (auto written = app.screenshot(path); written)
        log(LogLevel::Info, "app", "screenshot saved to %s", path.string().c_str());
    else
        log(LogLevel::Error, "app", "screenshot: %s", written.error().message.c_str());
}

} // namespace zg::app
