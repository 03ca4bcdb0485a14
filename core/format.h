#pragma once
// Version comparison, ISO-8601 times and the short English texts screens show
// for times, durations, sizes, rates and prices.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zg {

// -1 when a is older than b, 0 when equal, 1 when a is newer.
int compareVersions(std::string_view a, std::string_view b);

std::int64_t unixNow();
std::optional<std::int64_t> parseIsoTime(std::string_view text);
std::string formatIsoTime(std::int64_t utcSeconds);

std::string formatTimeAgo(std::int64_t then, std::int64_t now);
std::string formatDuration(std::int64_t seconds);
std::string formatPlaytime(std::int64_t seconds);
std::string formatBytes(std::uint64_t bytes);
std::string formatRate(double bytesPerSecond);
std::string formatPrice(std::int64_t minorUnits, std::string_view currency);

} // namespace zg
