/*
 * Walks the arguments once: plain flags first, then the table of text options, then the options
 * whose value must be parsed. A repeated option overwrites the earlier one, except --handed-over,
 * which counts. Bad numbers never fail the parse; they become zero, which the window size helpers
 * turn into their defaults.
 */
#include "app/launch_options.h"

#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace zg::app {
namespace {

// Reads a leading decimal integer; a value outside 32 bits counts as unreadable.
bool leadingInt32(std::string_view text, std::int32_t& value, std::size_t& used) {
    // from_chars takes a minus sign but no plus or leading space, and stops at the first other
    // character: "1280x720" gives 1280 with used at 4.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc()) return false;
    used = static_cast<std::size_t>(end - text.data());
    return true;
}

// Both sizes are cleared first, so a bad later --window also undoes an earlier good one.
// "1280x720" sets both, "1280" leaves the height at 0, and "x720" sets neither.
void parseWindowSize(std::string_view text, LaunchOptions& out) {
    out.windowWidth = 0;
    out.windowHeight = 0;
    std::int32_t width = 0;
    std::size_t used = 0;
    if (!leadingInt32(text, width, used)) return;
    out.windowWidth = width;
    if (used < text.size() && text[used] == 'x') {
        std::int32_t height = 0;
        std::size_t heightUsed = 0;
        if (leadingInt32(text.substr(used + 1), height, heightUsed)) out.windowHeight = height;
    }
}

double parseSeconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod gives 0 when there is no number, but it accepts "inf" and "nan", which must not
    // become a duration.
    return std::isfinite(value) ? value : 0;
}

} // namespace

LaunchOptions parseLaunchOptions(const std::vector<std::string>& args) {
    LaunchOptions out;
    struct Text { const char* name; std::string LaunchOptions::*field; };
    static const Text texts[] = {
        {"--api", &LaunchOptions::api},           {"--config", &LaunchOptions::config},
        {"--screenshot", &LaunchOptions::screenshot}, {"--route", &LaunchOptions::route},
        {"--sign-in", &LaunchOptions::signIn},    {"--ui-script", &LaunchOptions::uiScript},
        {"--profile", &LaunchOptions::profile},   {"--version-file", &LaunchOptions::versionFile},
        {"--updated-from", &LaunchOptions::updatedFrom},
        {"--update-failed", &LaunchOptions::updateFailed}, {"--watch-start", &LaunchOptions::watchStart},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--fullscreen") {
            out.fullscreen = true;
            continue;
        }
        if (arg == "--handed-over") {
            ++out.handOvers;
            continue;
        }
        const bool hasValue = i + 1 < args.size();
        bool matched = false;
        for (const auto& t : texts) {
            if (arg == t.name) {
                // Set even when the value is missing, so that the option is not looked at further.
                // arg still refers to the option after ++i, so the value itself is never matched
                // against the table.
                matched = true;
                if (hasValue) out.*(t.field) = args[++i];
            }
        }
        if (matched) continue;
        if (arg == "--window") {
            if (hasValue) parseWindowSize(args[++i], out);
        } else if (arg == "--benchmark") {
            if (hasValue) out.benchmark = parseSeconds(args[++i]);
        } else if (arg == "--wait-pid") {
            if (hasValue) {
                // Read as 64 bits so that the range can be checked: 4294967297 would otherwise
                // narrow to 1.
                const auto pid = parseInt64(args[++i]);
                // Out of 32-bit range or not a number means no wait, never a wrapped pid.
                out.waitPid = pid && *pid > 0 && *pid <= INT32_MAX ? static_cast<std::int32_t>(*pid) : 0;
            }
        }
    }
    return out;
}

LaunchOptions parseLaunchOptions(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parseLaunchOptions(args);
}

int windowWidthOrDefault(const LaunchOptions& options) { return options.windowWidth > 0 ? options.windowWidth : 1440; }
int windowHeightOrDefault(const LaunchOptions& options) { return options.windowHeight > 0 ? options.windowHeight : 900; }

// Only the exact text "0" turns a set variable off, so "false" and "00" count as true.
bool envFlag(const char* name) {
    const char* value = std::getenv(name);
    return value && *value && std::string_view(value) != "0";
}

} // namespace zg::app
