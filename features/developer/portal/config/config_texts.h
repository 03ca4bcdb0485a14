#pragma once
// The option tables of the game-configuration editors and the texts their tables and
// dialogs show. Pure functions; the tables are built once and live for the program.
#include "features/developer/records/configuration.h"
#include "features/developer/records/scoring.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zg::features::developer {

// Wire values, in the order the dropdowns show them; position 0 is a new record's value.
extern const std::vector<std::string> productKinds;       // game, edition, dlc
extern const std::vector<std::string> boardFormats;       // integer, time_ms, points, percent
extern const std::vector<std::string> boardTrusts;        // client, server
extern const std::vector<std::string> boardPeriods;       // alltime, daily, weekly, season
extern const std::vector<std::string> boardAggregations;  // best, cumulative, latest
extern const std::vector<std::string> boardOrders;        // desc, asc

// The labels the dropdowns show for the tables above, row for row.
const std::vector<std::string>& productKindLabels();
const std::vector<std::string>& boardFormatLabels();
const std::vector<std::string>& boardTrustLabels();
const std::vector<std::string>& boardPeriodLabels();
const std::vector<std::string>& boardAggregationLabels();
const std::vector<std::string>& boardOrderLabels();

// Position of the first equal entry; 0 when there is none.
int indexOf(const std::vector<std::string>& options, std::string_view value);
// The entry at `position` clamped into the table (empty for an empty table).
std::string optionAt(const std::vector<std::string>& options, int position);
std::string prefixed(const char* prefix, std::string_view text);

// "time_ms" gives "Time ms": '_' and '-' become blanks, a lowercase first letter upper.
std::string optionLabel(std::string_view value);
// "Best · highest first".
std::string boardRankText(const Leaderboard& board);
// "All time", "Daily", ...
std::string boardPeriodText(const Leaderboard& board);
std::string boardTrustText(const Leaderboard& board);
// "Number", "Time", "Points", "Percent"; another value unchanged.
std::string boardFormatText(const Leaderboard& board);
// "best_lap · range any to 600000 · 30/min · anomaly checks · metric lap_ms".
std::string boardDetailLine(const Leaderboard& board);

// "upcoming", "active" or "ended" at `now` (seconds since 1970); an unreadable time
// counts as 0. The start second is active, the end second ended.
std::string seasonState(const Season& season, std::int64_t now);
// "2026-12-01 00:00 → 2027-01-01 00:00 UTC".
std::string seasonRange(const Season& season);

// printf "%g": 32 gives "32", 24.5 gives "24.5".
std::string formatRating(double value);
// A mode id suggested from a mode's name: "Co-op (4 players)" gives "co_op_4_players".
std::string modeIdFromName(std::string_view name);

// Rows of the toolkit's icon table whose name holds the search, in table order. The
// search is lower-cased, blanks and '_' read as '-', and outer '-' dropped; an empty
// search matches every row.
std::vector<std::uint32_t> iconMatches(std::string_view search);

} // namespace zg::features::developer
