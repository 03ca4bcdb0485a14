#pragma once
// Turning what a developer types into values and values into the texts the portal's
// forms and tables show. Pure functions; any thread.
#include "features/developer/records/configuration.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg::features::developer {

struct MessageParts {
    std::string code;  // a snake_case word the server put in front; may be empty
    std::string text;  // the sentence to show

    friend bool operator==(const MessageParts&, const MessageParts&) = default;
};

// A copy without leading and trailing ASCII white space (bytes >= 0x80 never count).
std::string trim(std::string_view text);

// Every byte that is not a UTF-8 continuation byte: the code points of valid UTF-8.
std::size_t countCodePoints(std::string_view text);

// Only a-z, 0-9 and the bytes of `extra`; an empty text passes.
bool onlyLowerAlnumOr(std::string_view text, const char* extra);

// Cut at line feeds, commas and semicolons; pieces trimmed; empty pieces dropped.
std::vector<std::string> splitList(std::string_view text);
std::string joinComma(const std::vector<std::string>& items);

// An optional '-', then digits only, after trimming; nothing outside the int64 range.
std::optional<std::int64_t> parseInteger(std::string_view text);

// "EUR=999, USD=-5": the editable prices text that parsePrices reads back.
std::string formatPrices(const std::vector<Price>& prices);

// The shortest text that reads back as exactly `value` ("32", "24.5", "0.1"), so a
// number opened in an editor and saved unchanged is sent as it was stored. Non-finite
// values give "nan", "inf" or "-inf", which no validator accepts.
std::string formatDecimal(double value);

// "x_y: that URL is taken" gives the code x_y and "That URL is taken."
MessageParts splitErrorMessage(std::string_view message);

// "owner" gives "Owner", "x_y" gives "X y", empty gives "Member".
std::string roleLabel(std::string_view role);
// "2–4 players", "1 player", "4 players".
std::string playersLabel(int minPlayers, int maxPlayers);
// "YYYY-MM-DD HH:MM" in UTC; a text that does not read as a time comes back unchanged.
std::string shortDateTime(std::string_view text);
// A URL-safe identifier suggested from a name: a-z, 0-9 and single hyphens, at most
// `maxLength` bytes, Latin-1 letters transliterated.
std::string slugify(std::string_view text, std::size_t maxLength);

} // namespace zg::features::developer
