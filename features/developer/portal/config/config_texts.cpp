/*
 * Converts between the words stored in configuration records and what the screens show. Each
 * choice has a list of stored words and a label list of equal length and order, so a dropdown
 * position found with indexOf can be turned back into a stored word with optionAt. The other
 * functions compose display lines from a board or a season, derive a mode id from a name and
 * search the icon table. They change no shared state, and their results depend on the arguments
 * and on fixed tables.
 */
#include "features/developer/portal/config/config_texts.h"

#include "core/format.h"
#include "features/developer/validation/form_text.h"
#include "ui/icons.h"

#include <algorithm>
#include <cstdio>

namespace zg::features::developer {

// The first word of each list matters twice: it is position 0 in the dropdown, and it is what
// indexOf falls back to for an unknown value.
const std::vector<std::string> productKinds = {"game", "edition", "dlc"};
const std::vector<std::string> boardFormats = {"integer", "time_ms", "points", "percent"};
const std::vector<std::string> boardTrusts = {"client", "server"};
const std::vector<std::string> boardPeriods = {"alltime", "daily", "weekly", "season"};
const std::vector<std::string> boardAggregations = {"best", "cumulative", "latest"};
const std::vector<std::string> boardOrders = {"desc", "asc"};

// Must keep the order and length of productKinds, since the two are matched by position alone. The
// same holds for the trust and order labels below.
const std::vector<std::string>& productKindLabels() {
    static const std::vector<std::string> labels = {"game (base game)", "edition", "dlc"};
    return labels;
}
const std::vector<std::string>& boardFormatLabels() { return boardFormats; }
const std::vector<std::string>& boardTrustLabels() {
    static const std::vector<std::string> labels = {"client (game token)", "server (dedicated server only)"};
    return labels;
}
const std::vector<std::string>& boardPeriodLabels() { return boardPeriods; }
const std::vector<std::string>& boardAggregationLabels() { return boardAggregations; }
const std::vector<std::string>& boardOrderLabels() {
    static const std::vector<std::string> labels = {"desc (higher is better)", "asc (lower is better)"};
    return labels;
}

// An unknown word selects the first option: in boardPeriods "weekly" gives 2 and "monthly" gives
// 0. The result therefore cannot tell whether the value was found.
int indexOf(const std::vector<std::string>& options, std::string_view value) {
    const auto it = std::find(options.begin(), options.end(), value);
    return it == options.end() ? 0 : static_cast<int>(it - options.begin());
}

std::string optionAt(const std::vector<std::string>& options, int position) {
    // Has to come before the clamp, whose upper bound would be -1 for an empty list, below its
    // lower bound of 0, which std::clamp does not allow.
    if (options.empty()) return {};
    const int last = static_cast<int>(options.size()) - 1;
    // Out-of-range positions go to the nearest end: in boardOrders, -1 gives "desc" and 5 gives
    // "asc".
    return options[static_cast<std::size_t>(std::clamp(position, 0, last))];
}

std::string prefixed(const char* prefix, std::string_view text) {
    std::string out(prefix);
    out.append(text);
    return out;
}

// Makes a stored word readable: "time_ms" becomes "Time ms". Only a first letter from a to z is
// raised, so other text keeps its case.
std::string optionLabel(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '_' || c == '-') c = ' ';
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// Any order other than "asc" reads as highest first, including an empty one.
std::string boardRankText(const Leaderboard& board) {
    return optionLabel(board.aggregation) + " · " + (board.order == "asc" ? "lowest first" : "highest first");
}

std::string boardPeriodText(const Leaderboard& board) {
    // "alltime" has no separator that optionLabel could turn into a space, so it is split here and
    // comes out as "All time".
    return optionLabel(board.period == "alltime" ? std::string_view("all time") : std::string_view(board.period));
}

std::string boardTrustText(const Leaderboard& board) { return optionLabel(board.trust); }

std::string boardFormatText(const Leaderboard& board) {
    if (board.format == "integer") return "Number";
    if (board.format == "time_ms") return "Time";
    if (board.format == "points") return "Points";
    if (board.format == "percent") return "Percent";
    return board.format;
}

// For a board "wins" with a minimum of 0, no maximum and 60 per minute, the line begins "wins ·
// range 0 to any · 60/min". A limit of 0 is shown as a number because the optional is tested, not
// its value.
std::string boardDetailLine(const Leaderboard& board) {
    auto limit = [](const std::optional<std::int64_t>& v) { return v ? std::to_string(*v) : std::string("any"); };
    std::string out = board.key + " · range " + limit(board.min_value) + " to " + limit(board.max_value) + " · " +
                      std::to_string(board.max_per_minute) + "/min";
    if (board.anomaly_detection) out += " · anomaly checks";
    if (!board.metric.empty()) out += " · metric " + board.metric;
    return out;
}

// The start belongs to the season and the end does not: with 100 and 200, a `now` of 99 is
// upcoming, 100 is active and 200 is ended. A time that does not parse counts as 0, so for a
// present-day `now` an unreadable end gives "ended".
std::string seasonState(const Season& season, std::int64_t now) {
    const std::int64_t start = zg::parseIsoTime(season.starts_at).value_or(0);
    const std::int64_t end = zg::parseIsoTime(season.ends_at).value_or(0);
    if (now < start) return "upcoming";
    if (now < end) return "active";
    return "ended";
}

std::string seasonRange(const Season& season) {
    return shortDateTime(season.starts_at) + " → " + shortDateTime(season.ends_at) + " UTC";
}

std::string formatRating(double value) {
    char buffer[64];
    // %g keeps six significant digits and drops trailing zeros: 32.0 prints as "32" and 1512.3456
    // as "1512.35". From a million upwards it switches to exponent form.
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string modeIdFromName(std::string_view name) {
    std::string id = slugify(name, 32);
    // Swapping one character for another keeps the length, so the limit of 32 passed to slugify is
    // unaffected.
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

// Gives row numbers in the icon table, not glyphs, in table order. The search text is first
// brought to the form of names such as "trash-2": lower case, with hyphens for spaces and
// underscores.
std::vector<std::uint32_t> iconMatches(std::string_view search) {
    std::string query(search);
    for (char& c : query) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        else if (c == ' ' || c == '_') c = '-';
    }
    const auto first = query.find_first_not_of('-');
    // Trims hyphens at both ends, so " Trash_2 " is searched as "trash-2". Text made up of
    // separators alone becomes empty and then matches every row, just as an empty search does.
    query = first == std::string::npos ? std::string() : query.substr(first, query.find_last_not_of('-') - first + 1);
    const auto table = zui::iconTable();
    std::vector<std::uint32_t> matches;
    matches.reserve(table.size());
    for (std::uint32_t row = 0; row < table.size(); ++row)
        if (query.empty() || table[row].name.find(query) != std::string_view::npos) matches.push_back(row);
    return matches;
}

} // namespace zg::features::developer
