/*
 * Turns a creation time and a number of seconds into short display texts; both functions depend on
 * their arguments alone.
 */
#include "features/shell/profile_text.h"

#include "core/format.h"

namespace zg::features {

std::string memberSinceSuffix(std::int64_t createdAt) {
    if (createdAt == 0) return {};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    std::string iso = zg::formatIsoTime(createdAt);
    if (iso.size() < 7) return {};
    // Reads the two month digits: "2024-03" gives 0 * 10 + 3 = 3, and kMonths[2] is March.
    int month = (iso[5] - '0') * 10 + (iso[6] - '0');
    if (month < 1 || month > 12) return {};
    return " · Member since " + std::string(kMonths[month - 1]) + " " + iso.substr(0, 4);
}

std::string playtimeTotal(std::int64_t seconds) {
    // Division drops the remainder: 3599 s gives "59 min", 7199 s gives "1 h".
    if (seconds < 3600) return std::to_string(seconds / 60) + " min";
    return std::to_string(seconds / 3600) + " h";
}

} // namespace zg::features
