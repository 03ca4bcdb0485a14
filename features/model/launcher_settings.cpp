/*
 * Turns a LauncherSettings record into compact JSON and reads such text back over a record the
 * caller already holds. Reading works member by member: a missing key leaves the caller's value
 * alone, while a key of the wrong type takes the struct's default and is logged. Numbers are
 * brought into range before they are narrowed to the member's type. The closing steps of the
 * reader run even when there is no usable text, so the folder fallback and the two clamps apply on
 * every path.
 */
#include "features/model/launcher_settings.h"
#include "core/json_reader.h"

#include "core/json_text.h"
#include "core/log.h"
#include "features/model/json_fields.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zg::features {
namespace {

// A stored number brought into [low, high] while still wide, so that no value (a huge
// integer, 1e300) is ever narrowed out of range. Floating-point values are truncated
// toward zero.
template <class Int>
Int clampedInteger(const nlohmann::json& number, Int low, Int high) {
    // Must be tested before is_number_integer, which is true for unsigned numbers as well. Read as
    // int64, a stored 18446744073709551615 would turn into -1 and end up at the low bound instead
    // of the high one.
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        // The comparison happens in 64 bits, ahead of the cast: with a range of 1 to 16,
        // 4294967297 gives 16, where narrowing it to 32 bits first would give 1. A stored 0 is
        // raised to 1 by the max.
        return value > static_cast<std::uint64_t>(high) ? high : std::max(low, static_cast<Int>(value));
    }
    if (number.is_number_integer()) {
        const auto value = number.get<std::int64_t>();
        // Negative input for a range that starts at zero or above ends here. Were -5 to reach the
        // final cast with Int as uint64, it would become an enormous number.
        if (value < 0 && low >= 0) return low;
        // Compared as unsigned because `high` may be the uint64 maximum, which does not fit in
        // int64. The value is known to be non-negative at this point, so its own cast is exact.
        if (value >= 0 && static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(high)) return high;
        if (value < 0 && value < static_cast<std::int64_t>(low)) return low;
        return static_cast<Int>(value);
    }
    // Both bounds are checked as doubles because casting an out-of-range double to an integer is
    // undefined. The uint64 maximum rounds up to 2^64 as a double, so `>=` is needed: 2^64 itself
    // returns `high`, and whatever passes is castable. 6.9 becomes 6.
    const double value = std::trunc(number.get<double>());
    if (value <= static_cast<double>(low)) return low;
    if (value >= static_cast<double>(high)) return high;
    return static_cast<Int>(value);
}

// The ui_scale branch of readSettingsJson repeats these two limits as double literals, so a change
// to the range has to be made in both places.
constexpr float kMinScale = 0.75f;
constexpr float kMaxScale = 2.0f;

void wrongType(const char* key) {
    log(LogLevel::Warn, "model", "setting %s has the wrong type; using its default", key);
}

} // namespace

// Writes out members that still hold their defaults too, so changing a default in the struct later
// does not affect settings already stored.
std::string settingsToJson(const LauncherSettings& s) {
    nlohmann::json json = nlohmann::json::object();
    json["auto_update_games"] = s.auto_update_games;
    json["bandwidth_limit"] = s.bandwidth_limit;
    json["channel"] = s.channel;
    json["controller_vibration"] = s.controller_vibration;
    json["fit_to_display"] = s.fit_to_display;
    json["library_dir"] = s.library_dir;
    json["notify_achievements"] = s.notify_achievements;
    json["notify_downloads"] = s.notify_downloads;
    json["notify_friend_online"] = s.notify_friend_online;
    json["notify_invites"] = s.notify_invites;
    json["parallel_connections"] = s.parallel_connections;
    json["presentation"] = s.presentation;
    json["reduce_motion"] = s.reduce_motion;
    json["start_fullscreen"] = s.start_fullscreen;
    json["start_with_system"] = s.start_with_system;
    json["swap_confirm_back"] = s.swap_confirm_back;
    // Float to double is exact, so narrowing the same double on reading restores the same float,
    // although 1.1f appears in the text as roughly 1.10000002.
    json["ui_scale"] = static_cast<double>(s.ui_scale);
    // nlohmann's object is ordered by key, so the text lists the members in byte order.
    return compactJson(json);
}

void readSettingsJson(const std::optional<std::string>& text, const std::string& defaultLibraryDir,
                      LauncherSettings& s) {
    const LauncherSettings defaults;
    // Starts as JSON null. Without text, or when the parse yields something other than an object,
    // the member block is skipped and only the closing steps run.
    nlohmann::json json;
    if (text) json = parseJson(*text);
    if (json.is_object()) {
        // `member` uses at(), which throws for an absent key, so each use of it comes after a
        // `present` check. A key stored as null counts as present and therefore as the wrong type.
        const auto present = [&json](const char* key) { return json.contains(key); };
        const auto member = [&json](const char* key) -> const nlohmann::json& { return json.at(key); };

        const auto readBool = [&](const char* key, bool& out, bool fallback) {
            if (!present(key)) return;
            // boolField alone would leave `out` untouched on a wrong type; the check here is what
            // brings in the default and the log line.
            if (member(key).is_boolean()) {
                boolField(json, key, out);
            } else {
                out = fallback;
                wrongType(key);
            }
        };
        const auto readText = [&](const char* key, std::string& out, const std::string& fallback) {
            if (!present(key)) return;
            if (member(key).is_string()) {
                out = member(key).get<std::string>();
            } else {
                out = fallback;
                wrongType(key);
            }
        };

        if (present("ui_scale")) {
            const auto& value = member("ui_scale");
            if (value.is_number()) {
                // Clamped as a double first, so 1e300 becomes 2.0 before it is narrowed to float.
                s.ui_scale = static_cast<float>(std::clamp(value.get<double>(), 0.75, 2.0));
            } else {
                s.ui_scale = defaults.ui_scale;
                wrongType("ui_scale");
            }
        }
        if (present("presentation")) {
            const auto& value = member("presentation");
            if (value.is_number()) {
                // The bounds are those of int32 itself, so the clamp only protects the narrowing:
                // 3000000000 becomes 2147483647.
                s.presentation = clampedInteger<std::int32_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max());
            } else {
                s.presentation = defaults.presentation;
                wrongType("presentation");
            }
        }
        if (present("parallel_connections")) {
            const auto& value = member("parallel_connections");
            if (value.is_number()) {
                s.parallel_connections = clampedInteger<std::int32_t>(value, 1, 16);
            } else {
                s.parallel_connections = defaults.parallel_connections;
                wrongType("parallel_connections");
            }
        }
        if (present("bandwidth_limit")) {
            const auto& value = member("bandwidth_limit");
            if (value.is_number()) {
                s.bandwidth_limit =
                    clampedInteger<std::uint64_t>(value, 0, std::numeric_limits<std::uint64_t>::max());
            } else {
                s.bandwidth_limit = defaults.bandwidth_limit;
                wrongType("bandwidth_limit");
            }
        }
        readText("channel", s.channel, defaults.channel);
        readText("library_dir", s.library_dir, defaults.library_dir);
        readBool("fit_to_display", s.fit_to_display, defaults.fit_to_display);
        readBool("start_fullscreen", s.start_fullscreen, defaults.start_fullscreen);
        readBool("start_with_system", s.start_with_system, defaults.start_with_system);
        readBool("reduce_motion", s.reduce_motion, defaults.reduce_motion);
        readBool("swap_confirm_back", s.swap_confirm_back, defaults.swap_confirm_back);
        readBool("controller_vibration", s.controller_vibration, defaults.controller_vibration);
        readBool("auto_update_games", s.auto_update_games, defaults.auto_update_games);
        readBool("notify_friend_online", s.notify_friend_online, defaults.notify_friend_online);
        readBool("notify_invites", s.notify_invites, defaults.notify_invites);
        readBool("notify_achievements", s.notify_achievements, defaults.notify_achievements);
        readBool("notify_downloads", s.notify_downloads, defaults.notify_downloads);
    }
    // Covers a missing key, a stored empty string and unusable text alike.
    if (s.library_dir.empty()) s.library_dir = defaultLibraryDir;
    // Repeated here because a value the caller passed in, kept when its key is absent, has not
    // gone through the clamps above.
    s.parallel_connections = std::clamp(s.parallel_connections, 1, 16);
    s.ui_scale = std::clamp(s.ui_scale, kMinScale, kMaxScale);
}

} // namespace zg::features
