#pragma once
// Texts and records the browse pages derive from platform data. Pure; any thread.
#include "model/game_detail.h"
#include "model/game_summary.h"
#include "services/local_db_records.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zg::features {

// A date of the form YYYY-MM-DD at the start of `text` as "7 March 2024". A month outside
// 1..12 or a day below 1 gives the first 10 characters unchanged; a text shorter than 10
// characters, or without '-' at positions 4 and 7, is returned as it is.
std::string formatLongDate(std::string_view text);

// A leaderboard value. "duration_ms" and "time_ms" are milliseconds shown as
// minutes:seconds.milliseconds (minutes not folded into hours, "1:23.456"); every other
// format is the decimal value with "," between groups of three digits ("1,234,567").
// A negative value has one leading "-" in both forms; every int64 value is printed exactly.
std::string formatScore(std::int64_t value, std::string_view format);

// The ways to play a game: its mode records, or, without any, one mode made from each of
// its multiplayer words ("online_coop" → "Online coop", "4p" → "Online" for 4 players,
// "ranked-2p" → "Ranked" for 2 players, ranked).
std::vector<model::GameDetail::Mode> gameModes(model::GameDetail const& detail);

// A mode's tooltip: "Versus — 2–4 players · Ranked", then a line with its description.
std::string modeTooltip(model::GameDetail::Mode const& mode);

// What is known of a game from its install record alone: id, name, version and owned.
model::GameSummary summaryFromInstall(services::InstallRecord const& record);

} // namespace zg::features
