/*
 * Turns platform data into what the browse pages show: dates, scores, game modes with their
 * tooltips, and a game summary made from an install record. Nothing is kept between calls. Input
 * that doesn't fit is given back as text or replaced by a default, not reported as an error. Modes
 * take two steps: gameModes settles the list, and modeTooltip then words a single entry of it.
 */
#include "features/shell/browse_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace zg::features {

namespace {

// atoi over a short piece of text: leading blanks, an optional sign, then digits.
int leadingNumber(std::string_view text) {
    // Stops at the first character that isn't a digit, so "7T" gives 7 and "ab" gives 0, which
    // formatLongDate then turns away as out of range. It is called with two characters at a time,
    // so value can't overflow.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// The magnitude as unsigned, so the most negative value has one too.
std::uint64_t magnitude(std::int64_t value) {
    // Unsigned subtraction wraps by definition, so -9223372036854775808 becomes
    // 9223372036854775808, a value that negating it as int64 could not hold.
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

} // namespace

std::string formatLongDate(std::string_view text) {
    static constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                            "July",    "August",   "September", "October", "November", "December"};
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::string(text);
    int month = leadingNumber(text.substr(5, 2));
    int day = leadingNumber(text.substr(8, 2));
    if (month < 1 || month > 12 || day < 1) return std::string(text.substr(0, 10));
    // The day goes through a number and loses its leading zero, while the year is copied as text:
    // "2024-03-07T10:00" becomes "7 March 2024".
    return std::to_string(day) + " " + kMonths[static_cast<std::size_t>(month - 1)] + " " + std::string(text.substr(0, 4));
}

std::string formatScore(std::int64_t value, std::string_view format) {
    std::uint64_t m = magnitude(value);
    std::string sign = value < 0 ? "-" : "";
    if (format == "duration_ms" || format == "time_ms") {
        char text[64];
        // 83456 gives 1 minute, 83 % 60 = 23 seconds and 456 milliseconds: "1:23.456".
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%03" PRIu64, m / 60000, (m / 1000) % 60, m % 1000);
        return sign + text;
    }
    std::string digits = std::to_string(m);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: for 1234567
        // before index 1, with 6 left, and index 4, with 3 left. The test on i keeps 123456 from
        // starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return sign + grouped;
}

namespace {

// A part like "4p" or "12P": digits, then one 'p'.
bool isPlayerCount(std::string_view part) {
    // The length check refuses a lone "p", which has no digits to read.
    if (part.size() < 2 || (part.back() != 'p' && part.back() != 'P')) return false;
    for (char c : part.substr(0, part.size() - 1))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

model::GameDetail::Mode modeFromWord(std::string const& word) {
    model::GameDetail::Mode mode;
    mode.key = word;
    std::size_t start = 0;
    // start may equal the size, after a trailing separator or for an empty word; that last empty
    // part is skipped, and start then passes the size and ends the loop.
    while (start <= word.size()) {
        std::size_t end = word.find_first_of("_-", start);
        if (end == std::string::npos) end = word.size();
        std::string_view part = std::string_view(word).substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (isPlayerCount(part)) {
            // Large counts saturate instead of overflowing.
            long long n = 0;
            for (char c : part.substr(0, part.size() - 1)) n = std::min<long long>(n * 10 + (c - '0'), INT32_MAX);
            // A count sets both limits, so "4p" means exactly four players. If a word has several
            // counts, the last one holds.
            mode.min_players = mode.max_players = static_cast<std::int32_t>(n);
            continue;
        }
        if (!mode.name.empty()) mode.name += ' ';
        mode.name += part;
        // The word also stays in the name: "ranked-2p" becomes "Ranked", ranked, for 2 players.
        if (part == "ranked") mode.ranked = true;
    }
    // A word made only of counts or separators leaves no name; the default also keeps the
    // capitalising below away from an empty string.
    if (mode.name.empty()) mode.name = "Online";
    else mode.name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mode.name[0])));
    return mode;
}

} // namespace

std::vector<model::GameDetail::Mode> gameModes(model::GameDetail const& detail) {
    // The game's own mode records are taken whole; the multiplayer words are not mixed in with
    // them.
    if (!detail.modes.empty()) return detail.modes;
    std::vector<model::GameDetail::Mode> modes;
    for (std::string const& word : detail.multiplayer) modes.push_back(modeFromWord(word));
    return modes;
}

std::string modeTooltip(model::GameDetail::Mode const& mode) {
    std::string text = mode.name.empty() ? "Game mode" : mode.name;
    std::string players;
    if (mode.max_players > 0) {
        // A minimum that is missing or equal to the maximum gives one number: 0 and 4 read "4
        // players", 2 and 4 read "2–4 players". Without a maximum, players are not mentioned.
        if (mode.min_players <= 0 || mode.min_players == mode.max_players)
            players = std::to_string(mode.max_players) + (mode.max_players == 1 ? " player" : " players");
        else
            players = std::to_string(mode.min_players) + "–" + std::to_string(mode.max_players) + " players";
    }
    if (!players.empty()) text += " — " + players;
    if (mode.ranked) text += " · Ranked";
    if (!mode.description.empty()) text += "\n" + mode.description;
    return text;
}

model::GameSummary summaryFromInstall(services::InstallRecord const& record) {
    model::GameSummary game;
    game.id = record.game_id;
    game.name = record.name;
    game.latest_version = record.version;
    // Being installed counts as owned here, since the record is all there is to go by; fields not
    // set here keep their defaults.
    game.owned = true;
    return game;
}

} // namespace zg::features
