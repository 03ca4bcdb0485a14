/*
 * Checks edited sets of modes, rating modes, products, leaderboards and achievements against size,
 * format and range limits, and reads typed price lists. Each validator tests the size of the set
 * first, then walks the items in order and returns at the first broken rule; a local set of the
 * ids met so far finds duplicates. Nothing is kept between calls. parsePrices only turns text into
 * prices, so its result still has to go through validateProducts, which judges currencies, amounts
 * and repeats.
 */
#include "features/developer/validation/set_validators.h"

#include "features/developer/validation/field_validators.h"
#include "features/developer/validation/form_text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>

namespace zg::features::developer {

namespace {

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

bool oneOf(const std::string& value, std::initializer_list<const char*> words) {
    return std::any_of(words.begin(), words.end(), [&](const char* word) { return value == word; });
}

// Counts code points, not bytes, so a name of 64 two-byte letters still fits a limit of 64. Both
// ends are included.
bool charactersBetween(std::string_view text, std::size_t low, std::size_t high) {
    const std::size_t n = countCodePoints(text);
    return n >= low && n <= high;
}

// Records the value and says whether an earlier item already had it.
bool seenBefore(std::set<std::string>& seen, const std::string& value) { return !seen.insert(value).second; }

} // namespace

std::string validateGameModes(const std::vector<GameMode>& modes) {
    if (modes.size() > 32) return "A game can have at most 32 modes.";
    std::set<std::string> ids;
    for (const GameMode& mode : modes) {
        const std::string name = trim(mode.name);
        // The name is checked only after the ID, so it can still be blank when a message needs a
        // label.
        const std::string label = name.empty() ? "A mode" : inQuotes(name);
        if (!isValidModeId(mode.mode)) return label + ": the mode ID must be 1-32 characters of a-z, 0-9 and _.";
        // seenBefore also inserts, so it must run once per item; a second call would report the
        // item as its own duplicate. Coming after the format check, it stores only valid IDs.
        if (seenBefore(ids, mode.mode)) return label + ": another mode already uses this mode ID.";
        if (!charactersBetween(name, 1, 64)) return label + ": the name must be 1-64 characters.";
        if (countCodePoints(trim(mode.description)) > 300)
            return label + ": the description can have at most 300 characters.";
        // Together the three tests bound both numbers: the minimum is at least 1 and not above a
        // maximum of at most 64. Equal values pass, so 4 to 4 is a fixed size.
        if (mode.min_players < 1 || mode.max_players > 64 || mode.min_players > mode.max_players)
            return label + ": players must be between 1 and 64, and the minimum must not exceed the maximum.";
        if (!mode.icon.empty() && !isValidIconName(mode.icon)) return label + ": the icon is not a valid icon name.";
    }
    return {};
}

std::string validateRatingModes(const std::vector<RatingMode>& modes, const std::vector<std::string>& savedLeaderboardKeys) {
    if (modes.size() > 32) return "At most 32 rating modes per game.";
    std::set<std::string> ids;
    for (const RatingMode& mode : modes) {
        const std::string label = mode.mode.empty() ? "A rating mode" : "Rating mode " + inQuotes(mode.mode);
        if (!isValidModeId(mode.mode)) return label + ": the mode must be 1-32 characters of a-z, 0-9 and _.";
        if (seenBefore(ids, mode.mode)) return label + ": the mode is used twice.";
        // Written so that NaN fails too; infinity fails the upper bound.
        if (!(std::isfinite(mode.k_factor) && mode.k_factor > 0 && mode.k_factor <= 400))
            return label + ": the K-factor must be greater than 0 and at most 400.";
        // Zero is a valid start here, whereas the K-factor above must be greater than zero.
        if (!(std::isfinite(mode.initial_rating) && mode.initial_rating >= 0 && mode.initial_rating <= 10000))
            return label + ": the initial rating must be 0-10000.";
        if (!(2 <= mode.min_players && mode.min_players <= mode.max_players && mode.max_players <= 64))
            return label + ": players must satisfy 2 <= min <= max <= 64.";
        // An empty key skips the lookup, so a board is optional; any other key must match a saved
        // one exactly, without trimming or case folding.
        if (!mode.leaderboard_key.empty() &&
            std::find(savedLeaderboardKeys.begin(), savedLeaderboardKeys.end(), mode.leaderboard_key) ==
                savedLeaderboardKeys.end())
            return label + ": leaderboard " + inQuotes(mode.leaderboard_key) +
                   " does not exist (save new leaderboards first).";
    }
    return {};
}

std::string validateProducts(const std::vector<Product>& products) {
    if (products.size() > 50) return "At most 50 products per game.";
    std::set<std::string> skus;
    int baseGames = 0;
    for (const Product& product : products) {
        const std::string label = "Product " + inQuotes(product.sku.empty() ? product.name : product.sku);
        // onlyLowerAlnumOr accepts an empty text, so emptiness is tested apart. Bytes equal
        // characters for a valid SKU, as anything outside ASCII fails the character test.
        if (product.sku.empty() || product.sku.size() > 64 || !onlyLowerAlnumOr(product.sku, "_.-"))
            return label + ": the SKU must be 1-64 characters of a-z, 0-9, _ . -";
        if (seenBefore(skus, product.sku)) return label + ": the SKU is used twice.";
        if (!oneOf(product.kind, {"game", "edition", "dlc"})) return label + ": kind must be game, edition or dlc.";
        if (!charactersBetween(trim(product.name), 1, 128)) return label + ": the name must be 1-128 characters.";
        // Counted untrimmed, so surrounding blanks use up the limit, while the name above is
        // trimmed first.
        if (countCodePoints(product.description) > 4000) return label + ": the description is too long (max 4000).";
        if (product.sort_order < 0 || product.sort_order > 10000) return label + ": sort order must be 0-10000.";
        if (product.prices.empty() || product.prices.size() > 30)
            return label + ": between 1 and 30 prices are required.";
        // Fresh for each product: EUR may appear in two products but not twice in one.
        std::set<std::string> currencies;
        for (const Price& price : product.prices) {
            // Tests the form only: three capital letters A-Z. Prices from parsePrices are already
            // upper-cased, so a typed usd arrives as USD.
            const bool iso = price.currency.size() == 3 &&
                             std::all_of(price.currency.begin(), price.currency.end(),
                                         [](char c) { return c >= 'A' && c <= 'Z'; });
            if (!iso) return label + ": " + inQuotes(price.currency) + " is not an ISO 4217 currency code.";
            if (seenBefore(currencies, price.currency))
                return label + ": currency " + price.currency + " is listed twice.";
            // Amounts are whole minor units, so the upper limit is 1000000.00 in a currency with
            // two decimals. Zero is allowed.
            if (price.amount < 0 || price.amount > 100000000)
                return label + ": amounts must be 0-100000000 minor units.";
        }
        if (product.kind == "game") ++baseGames;
    }
    // Judged after the loop, so a broken rule in a single product is reported first. A set with no
    // base game passes.
    if (baseGames > 1) return "At most one product may be of kind game (the base game).";
    return {};
}

std::string validateLeaderboards(const std::vector<Leaderboard>& boards) {
    if (boards.size() > 100) return "At most 100 leaderboards per game.";
    std::set<std::string> keys;
    for (const Leaderboard& board : boards) {
        const std::string label = board.key.empty() ? "A leaderboard" : "Leaderboard " + inQuotes(board.key);
        if (!isValidKey(board.key)) return label + ": the key must be 1-64 characters of a-z, 0-9 and _.";
        if (seenBefore(keys, board.key)) return label + ": the key is used twice.";
        if (!charactersBetween(trim(board.name), 1, 128)) return label + ": the name must be 1-128 characters.";
        // Measured in bytes, and an empty metric passes.
        if (board.metric.size() > 64) return label + ": the metric name is too long (max 64).";
        if (!oneOf(board.order, {"asc", "desc"})) return label + ": order must be asc or desc.";
        if (!oneOf(board.aggregation, {"best", "cumulative", "latest"}))
            return label + ": aggregation must be best, cumulative or latest.";
        if (!oneOf(board.period, {"alltime", "daily", "weekly", "season"}))
            return label + ": period must be alltime, daily, weekly or season.";
        if (!oneOf(board.trust, {"client", "server"})) return label + ": trust must be client or server.";
        if (!oneOf(board.format, {"integer", "time_ms", "points", "percent"}))
            return label + ": format must be integer, time_ms, points or percent.";
        // Each bound is optional; they are compared only when both are set, and equal bounds pass.
        if (board.min_value && board.max_value && *board.min_value > *board.max_value)
            return label + ": the minimum must not exceed the maximum.";
        if (board.max_per_minute < 1 || board.max_per_minute > 600)
            return label + ": submissions per minute must be between 1 and 600.";
    }
    return {};
}

std::string validateAchievements(const std::vector<Achievement>& achievements) {
    if (achievements.size() > 500) return "At most 500 achievements per game.";
    std::set<std::string> keys;
    for (const Achievement& achievement : achievements) {
        const std::string label = achievement.key.empty() ? "An achievement" : "Achievement " + inQuotes(achievement.key);
        if (!isValidKey(achievement.key)) return label + ": the key must be 1-64 characters of a-z, 0-9 and _.";
        if (seenBefore(keys, achievement.key)) return label + ": the key is used twice.";
        if (!charactersBetween(trim(achievement.name), 1, 128)) return label + ": the name must be 1-128 characters.";
        if (countCodePoints(trim(achievement.description)) > 512)
            return label + ": the description must be at most 512 characters.";
        if (achievement.points < 0 || achievement.points > 1000) return label + ": points must be between 0 and 1000.";
        // An absent target skips the range test, which also keeps the dereferences valid.
        if (achievement.progress_target &&
            (*achievement.progress_target < 1 || *achievement.progress_target > 1000000000000000LL))
            return label + ": the progress target must be between 1 and 10^15.";
    }
    return {};
}

// Empty text gives an empty list and counts as success; validateProducts then asks for at least
// one price. An unreadable item drops the prices gathered so far and returns only the failure.
Result<std::vector<Price>> parsePrices(std::string_view text) {
    std::vector<Price> prices;
    for (const std::string& item : splitList(text)) {
        // Cuts at the first blank or equals sign. parseInteger trims the rest, so usd followed by
        // two blanks and 1099 still gives 1099; =999 gives an empty currency, left for
        // validateProducts to refuse.
        const std::size_t separator = item.find_first_of(" =");
        if (separator == std::string::npos)
            return fail(Error::Kind::InvalidData, "invalid_price", "Write prices as CURRENCY=amount, e.g. EUR=999.");
        std::string currency = trim(std::string_view(item).substr(0, separator));
        for (char& c : currency)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const std::optional<std::int64_t> amount = parseInteger(std::string_view(item).substr(separator + 1));
        // A decimal point is not a digit, so EUR=9.99 fails here, while USD=-5 is read and refused
        // later by the amount range.
        if (!amount)
            return fail(Error::Kind::InvalidData, "invalid_price",
                        inQuotes(item) + ": the amount must be whole minor units (999 = 9.99).");
        prices.push_back({std::move(currency), *amount});
    }
    return prices;
}

} // namespace zg::features::developer
