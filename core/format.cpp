/*
 * Compares version strings, converts between ISO times and Unix seconds, and builds short English
 * texts for display. Versions are split into numbers and a suffix before they are compared; times
 * go through a day count based on 1970. The display functions pick a unit by comparing with fixed
 * limits, mostly from small to large, and format through one small helper; formatRate builds on
 * formatBytes.
 */
#include "core/format.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <limits>
#include <vector>

namespace zg {
namespace {

// Text beyond 63 characters is cut off. Arguments pass unchecked to snprintf, so their types must
// match the format exactly.
std::string printf1(const char* format, auto... args) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

struct VersionParts {
    std::vector<std::uint64_t> parts;
    std::string_view suffix;
};

// Splits at the first dash: "v1.4.0-beta" gives 1, 4, 0 and "beta". Characters other than digits
// and dots are skipped, and empty text gives the single part 0. The suffix points into `text`,
// which must outlive the result.
VersionParts splitVersion(std::string_view text) {
    VersionParts out;
    std::string_view core = text;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        out.suffix = text.substr(dash + 1);
    }
    if (!core.empty() && (core.front() == 'v' || core.front() == 'V')) core.remove_prefix(1);
    std::uint64_t value = 0;
    for (char c : core) {
        if (c == '.') {
            out.parts.push_back(value);
            value = 0;
        } else if (c >= '0' && c <= '9') {
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Saturate instead of wrapping: a huge part must not compare as a small one.
            constexpr auto max = std::numeric_limits<std::uint64_t>::max();
            // The limit is tested by division because value * 10 could itself overflow. Once at
            // the maximum, the part stays there through further digits.
            value = value > (max - digit) / 10 ? max : value * 10 + digit;
        }
    }
    out.parts.push_back(value);
    return out;
}

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years: -1 falls in era -1, as
    // year 399 of it.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0. The formula yields the days before each month: 0 for March, 31 for
    // April, 306 for January.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days separate 0000-03-01 from the epoch. For
    // 1970-01-01: era 4, 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

} // namespace

int compareVersions(std::string_view a, std::string_view b) {
    const auto va = splitVersion(a);
    const auto vb = splitVersion(b);
    const std::size_t n = std::max(va.parts.size(), vb.parts.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Missing parts count as 0, so "1.2" equals "1.2.0".
        const std::uint64_t x = i < va.parts.size() ? va.parts[i] : 0;
        const std::uint64_t y = i < vb.parts.size() ? vb.parts[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    if (va.suffix.empty() && vb.suffix.empty()) return 0;
    // With equal numbers, a version without a suffix is the newer: "1.0" comes after "1.0-rc". Two
    // suffixes are compared as plain text.
    if (va.suffix.empty()) return 1;
    if (vb.suffix.empty()) return -1;
    const int c = va.suffix.compare(vb.suffix);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::int64_t unixNow() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::optional<std::int64_t> parseIsoTime(std::string_view view) {
    if (view.size() < 10) return std::nullopt;
    // sscanf needs a terminated string, which a view does not promise.
    const std::string text(view);
    const char* s = text.c_str();
    int year = 0, month = 0, day = 0, used = 0;
    // %n stores how many characters were read and is not counted in the return value, so 3 means a
    // full date.
    if (std::sscanf(s, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3) return std::nullopt;
    int hour = 0, minute = 0, second = 0;
    std::int64_t offset = 0;
    const char* p = s + used;
    if (*p == 'T' || *p == ' ') {
        int n = 0;
        if (std::sscanf(p + 1, "%2d:%2d:%2d%n", &hour, &minute, &second, &n) != 3) return std::nullopt;
        p += 1 + n;
        // Fractions of a second are dropped, not rounded.
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
    }
    // Without a sign the time is taken as UTC, so "Z" needs no handling of its own. An hour alone,
    // as in "+02", is enough.
    if (*p == '+' || *p == '-') {
        int oh = 0, om = 0;
        const int got = std::sscanf(p + 1, "%2d:%2d", &oh, &om);
        if (got < 1) return std::nullopt;
        if (got < 2) om = 0;
        offset = static_cast<std::int64_t>(oh) * 3600 + static_cast<std::int64_t>(om) * 60;
        if (*p == '-') offset = -offset;
    }
    // Checked before the month is cast to unsigned. Second 60 is let through for leap seconds.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return std::nullopt;
    // Day 31 of a short month rolls into the next month, as the calendar arithmetic does.
    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), 1) + (day - 1);
    // Local time minus its offset gives UTC: 1970-01-02T01:00:00+02:00 is 86400 + 3600 - 7200 =
    // 82800.
    return days * 86400 + hour * 3600 + minute * 60 + second - offset;
}

std::string formatIsoTime(std::int64_t utcSeconds) {
    const time_t t = static_cast<time_t>(utcSeconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

std::string formatTimeAgo(std::int64_t then, std::int64_t now) {
    const long long d = static_cast<long long>(now - then);
    // A `then` in the future gives a negative difference and also lands here.
    if (d < 60) return "just now";
    if (d < 3600) return printf1("%lld min ago", d / 60);
    if (d < 86400) return printf1("%lld h ago", d / 3600);
    if (d < 172800) return "yesterday";
    if (d < 2592000) return printf1("%lld days ago", d / 86400);
    // Years are tested before months because the last line has no upper limit. A month counts as
    // 30 days and a year as 365, so 364 days read as 12 months.
    if (d >= 31536000) return printf1("%lld years ago", d / 31536000);
    return printf1("%lld months ago", d / 2592000);
}

std::string formatDuration(std::int64_t seconds) {
    const long long s = static_cast<long long>(seconds);
    if (s < 0) return printf1("%lld s", 0LL);
    if (s <= 59) return printf1("%lld s", s);
    if (s <= 3599) return printf1("%lld min %lld s", s / 60, s % 60);
    // Seconds are left out from one hour on: 3725 gives "1 h 2 min".
    return printf1("%lld h %lld min", s / 3600, (s % 3600) / 60);
}

std::string formatPlaytime(std::int64_t seconds) {
    const long long s = static_cast<long long>(seconds);
    if (s <= 0) return "Never played";
    // Any playtime above zero shows at least one minute, so 30 seconds is not shown as 0.
    if (s < 3600) return printf1("%lld min played", std::max(1LL, s / 60));
    return printf1("%.1f h played", static_cast<double>(s) / 3600.0);
}

std::string formatBytes(std::uint64_t bytes) {
    const auto n = static_cast<unsigned long long>(bytes);
    if (n < 1024) return printf1("%llu B", n);
    if (n <= 1048575) return printf1("%.1f KB", static_cast<double>(n) / 1024.0);
    if (n <= 1073741823) return printf1("%.1f MB", static_cast<double>(n) / 1048576.0);
    return printf1("%.2f GB", static_cast<double>(n) / 1073741824.0);
}

std::string formatRate(double bytesPerSecond) {
    // Checked before the cast: a negative, NaN or huge rate must not become an arbitrary integer.
    std::uint64_t whole = 0;
    if (bytesPerSecond >= 1.0) {
        // The limit is the largest double below 2^64, so whatever reaches the cast fits. NaN fails
        // the comparison above and stays 0.
        whole = bytesPerSecond >= 18446744073709549568.0 ? std::numeric_limits<std::uint64_t>::max()
                                                         : static_cast<std::uint64_t>(bytesPerSecond);
    }
    return formatBytes(whole) + "/s";
}

std::string formatPrice(std::int64_t minorUnits, std::string_view currency) {
    if (minorUnits == 0) return "Free";
    // Magnitude taken in unsigned arithmetic so the most negative amount has one too.
    const unsigned long long magnitude =
        minorUnits < 0 ? 0ULL - static_cast<unsigned long long>(minorUnits) : static_cast<unsigned long long>(minorUnits);
    const char* sign = minorUnits < 0 ? "-" : "";
    struct Known { std::string_view code; const char* symbol; bool decimals; };
    static constexpr Known known[] = {
        {"USD", "$", true}, {"EUR", "\u20ac", true}, {"GBP", "\u00a3", true}, {"JPY", "\u00a5", false},
        {"CAD", "CA$", true}, {"AUD", "A$", true}, {"CHF", "CHF ", true}, {"KRW", "\u20a9", false},
    };
    // %02 keeps the leading zero: 1999 becomes "19.99" and 5 becomes "0.05".
    const std::string twoDecimals = printf1("%llu.%02llu", magnitude / 100, magnitude % 100);
    for (const auto& k : known) {
        if (k.code == currency) {
            // Currencies marked without decimals show the amount undivided: 500 in JPY is 500 yen,
            // not 5.00.
            const std::string number = k.decimals ? twoDecimals : printf1("%llu", magnitude);
            return std::string(sign) + k.symbol + number;
        }
    }
    // Any other currency puts its code after the number, as in "19.99 SEK".
    return std::string(sign) + twoDecimals + " " + std::string(currency);
}

} // namespace zg
