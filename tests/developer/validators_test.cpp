// Field, set and listing validators with the exact sentences the forms show.
#include "features/developer/validation/field_validators.h"
#include "features/developer/validation/listing_validator.h"
#include "features/developer/validation/set_validators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zg::features::developer;
using zg::Error;

namespace {

// Feeds the validators values on both sides of their limits and compares the whole sentence they
// return, where an empty string means accepted. A validator returns one sentence even when several
// things are wrong, so most inputs break a single rule, and those that break two pin down which
// check comes first. Small builders supply valid objects for the tests to spoil. Price text goes
// through parsePrices, which hands back a list or an error instead of a sentence. The last test
// ties validation to trimListing, which must strip what the validator ignored.
std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// Repeating it n times gives n characters in 2n bytes, which shows whether a limit counts
// characters or bytes.
const std::string kE = "\xC3\xA9";  // two bytes, one character

struct TextCase {
    std::string value;
    std::string message;
};

// Takes a plain function pointer, so it fits the validators that look at one text alone. EXPECT_EQ
// carries on after a mismatch, so one run reports all failing rows; the quotes make blanks in the
// value visible.
void expectMessages(std::string (*validate)(std::string_view), const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) EXPECT_EQ(validate(c.value), c.message) << '"' << c.value << '"';
}

} // namespace

TEST(DeveloperFieldValidators, StudioFields) {
    // "-" is also too short, yet gets the sentence about the first character, so that check
    // precedes the length check. A hyphen is refused at the start but allowed at the end or
    // doubled.
    expectMessages(validateStudioSlug, {
        {"", "Enter a Studio URL."},
        {"-", "Start the Studio URL with a letter or digit."},
        {"a", "The Studio URL needs at least 2 characters."},
        {"Abc", "Use only lowercase letters, digits and hyphens."},
        {"abc-", ""},
        {"a--b", ""},
        {std::string(63, 'a'), ""},
        {std::string(64, 'a'), "The Studio URL can have at most 63 characters."},
    });
    // 128 two-byte characters are 256 bytes and still pass, so this limit counts characters. A
    // name of blanks counts as empty.
    expectMessages(validateStudioName, {
        {"   ", "Enter a studio name."},
        {repeat(kE, 128), ""},
        {repeat(kE, 129), "The studio name can have at most 128 characters."},
    });
    const std::string email = "Enter a valid email address, e.g. name@example.com";
    // An empty address passes because the field is optional, and outer blanks are ignored. The
    // part after @ needs a dot that is neither first, last nor doubled. For the length, 2 + 248 +
    // 4 = 254 bytes is the longest accepted.
    expectMessages(validateEmail, {
        {"", ""},
        {"  ann@example.com  ", ""},
        {"a@b.c", ""},
        {"a.b+c@b.c", ""},
        {"@b.c", email},
        {"a@bc", email},
        {"a@.b.c", email},
        {"a@b.c.", email},
        {"a@b..c", email},
        {"a@b@c.d", email},
        {"a(b@c.d", email},
        {"ab", email},
        {"a@" + std::string(249, 'b') + ".com", email},  // 255 bytes
        {"a@" + std::string(248, 'b') + ".com", ""},     // 254 bytes
    });
    const std::string web = "Enter a web address starting with https://, e.g. https://example.com";
    // The scheme matches in any case, and @ is refused in the host part but allowed in the path.
    // The row ending in " b" has a space and 8 + 192 + 2 = 202 bytes; it gets the length sentence,
    // so length is checked before form. This limit counts bytes, unlike the studio name's.
    expectMessages(validateWebsite, {
        {"", ""},
        {"HTTPS://Example.com", ""},
        {"https://example.com:8443/about?x=1", ""},
        {"https://example.com/@me", ""},
        {"https://me@example.com", web},
        {"http://", web},
        {"https://:8080", web},
        {"https://.example.com", web},
        {"https://a..b", web},
        {"ftp://example.com", web},
        {"https://exa mple.com", web},
        {"https://" + std::string(192, 'a') + " b", "The website address can have at most 200 characters."},
        {"https://" + std::string(192, 'a'), ""},                                  // 200 bytes
        {"https://" + repeat(kE, 96), ""},                                         // 200 bytes
        {"https://" + repeat(kE, 96) + "a", "The website address can have at most 200 characters."},  // 201 bytes
        {"https://" + repeat(kE, 100), "The website address can have at most 200 characters."},      // 108 characters, 208 bytes
    });
}

TEST(DeveloperFieldValidators, GameFieldsAndPredicates) {
    const std::string store =
        "The Store URL must start with a letter or digit and use only lowercase letters, digits and hyphens (up to 64).";
    // One sentence covers all faults here, the empty text included. The limit is 64, one more than
    // for the Studio URL.
    expectMessages(validateStoreSlug, {{"-game", store}, {"game-", ""}, {std::string(64, 'g'), ""}, {std::string(65, 'g'), store}, {"", store}});
    const std::string channel = "The channel must be 1-32 characters of a-z, 0-9, _ and -.";
    expectMessages(validateChannel, {{"beta_2-test", ""}, {"Beta", channel}, {std::string(33, 'b'), channel}, {"", channel}});

    const struct {
        std::string url;
        bool valid;
    } media[] = {
        {"", true}, {"/v1/media/", true}, {"/v1/media/../x", false}, {"/v1/mediax", false},
        {"https:///x", false}, {"http://a/x.png", false}, {"https://a/x\ty.png", true}, {"https://a/x y.png", false},
        {"https://a/" + std::string(502, 'x'), true}, {"https://a/" + std::string(503, 'x'), false},
    };
    for (const auto& c : media) EXPECT_EQ(isValidMediaUrl(c.url), c.valid) << c.url;

    for (const char* ok : {"star", "game-pad"}) EXPECT_TRUE(isValidIconName(ok)) << ok;
    // Unlike in slugs, a hyphen in an icon name must stand singly between other characters, so a
    // trailing or doubled one fails.
    for (const std::string& bad : {std::string("-star"), std::string("star-"), std::string("game--pad"), std::string("Star"), std::string(65, 's'), std::string()})
        EXPECT_FALSE(isValidIconName(bad)) << bad;
    EXPECT_TRUE(isValidKey(std::string(64, 'k')));
    EXPECT_FALSE(isValidKey(std::string(65, 'k')));
    // Keys refuse the hyphen that slugs, channels and icon names accept.
    EXPECT_FALSE(isValidKey("a-b"));
    EXPECT_TRUE(isValidModeId("co_op"));
    EXPECT_FALSE(isValidModeId(std::string(33, 'm')));
}

namespace {

// The defaults form a valid mode once id and name are given, so a row spells out just what it
// wants to break.
GameMode mode(std::string id, std::string name, int minPlayers = 1, int maxPlayers = 4, std::string icon = "") {
    GameMode m;
    m.mode = std::move(id);
    m.name = std::move(name);
    m.min_players = minPlayers;
    m.max_players = maxPlayers;
    m.icon = std::move(icon);
    return m;
}

// The name is fixed at "Deluxe", which is what messages quote when the SKU is empty.
Product product(std::string sku, std::string kind = "edition", std::vector<Price> prices = {{"EUR", 999}}) {
    Product p;
    p.sku = std::move(sku);
    p.kind = std::move(kind);
    p.name = "Deluxe";
    p.prices = std::move(prices);
    return p;
}

} // namespace

TEST(DeveloperSetValidators, GameModes) {
    EXPECT_EQ(validateGameModes({}), "");
    // The 32 copies share one ID, so the loop renames them m0 to m31; otherwise the duplicate rule
    // would fire. Their equal names are accepted.
    std::vector<GameMode> many(32, mode("m", "M"));
    for (std::size_t i = 0; i < many.size(); ++i) many[i].mode = "m" + std::to_string(i);
    EXPECT_EQ(validateGameModes(many), "");
    many.push_back(mode("x", "X"));
    EXPECT_EQ(validateGameModes(many), "A game can have at most 32 modes.");

    // Messages quote the mode's name, not its ID, and fall back to "A mode" when the name is
    // blank. For a repeated ID the later entry is blamed. The player range includes both 1 and 64.
    const struct {
        std::vector<GameMode> modes;
        std::string message;
    } cases[] = {
        {{mode("solo", "   ")}, "A mode: the name must be 1-64 characters."},
        {{mode("Duel", "Duel")}, "\"Duel\": the mode ID must be 1-32 characters of a-z, 0-9 and _."},
        {{mode("duel", "Duel"), mode("duel", "Duel 2")}, "\"Duel 2\": another mode already uses this mode ID."},
        {{mode("duel", "Duel", 1, 64)}, ""},
        {{mode("duel", "Duel", 0, 4)}, "\"Duel\": players must be between 1 and 64, and the minimum must not exceed the maximum."},
        {{mode("duel", "Duel", 2, 65)}, "\"Duel\": players must be between 1 and 64, and the minimum must not exceed the maximum."},
        {{mode("duel", "Duel", 5, 4)}, "\"Duel\": players must be between 1 and 64, and the minimum must not exceed the maximum."},
        {{mode("duel", "Duel", 1, 2, "game--pad")}, "\"Duel\": the icon is not a valid icon name."},
    };
    for (const auto& c : cases) EXPECT_EQ(validateGameModes(c.modes), c.message) << c.message;
}

TEST(DeveloperSetValidators, RatingModesRefuseNonFiniteNumbers) {
    // The default minimum is 2 because a rating mode refuses 1 player, which a game mode accepts.
    const auto rating = [](double k, double initial, int minPlayers = 2, int maxPlayers = 4, std::string board = "") {
        RatingMode m;
        m.mode = "ranked";
        m.k_factor = k;
        m.initial_rating = initial;
        m.min_players = minPlayers;
        m.max_players = maxPlayers;
        m.leaderboard_key = std::move(board);
        return m;
    };
    // The lower bound differs between the two numbers: a K-factor of 0 is refused, an initial
    // rating of 0 is accepted.
    const std::string k = "Rating mode \"ranked\": the K-factor must be greater than 0 and at most 400.";
    const std::string initial = "Rating mode \"ranked\": the initial rating must be 0-10000.";
    // Comparisons such as k <= 0 and k > 400 are both false for NaN, so a check that looks for
    // values outside the range would let it through. The validator has to demand a value inside
    // the range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        RatingMode mode;
        std::string message;
    } cases[] = {
        {rating(400, 1500), ""},
        {rating(0, 1500), k},
        {rating(nan, 1500), k},
        {rating(inf, 1500), k},
        {rating(32, 0), ""},
        {rating(32, 10000), ""},
        {rating(32, nan), initial},
        {rating(32, -inf), initial},
        {rating(32, 1500, 1, 4), "Rating mode \"ranked\": players must satisfy 2 <= min <= max <= 64."},
        {rating(32, 1500, 2, 4, "elo"), ""},
        {rating(32, 1500, 2, 4, "draft_board"),
         "Rating mode \"ranked\": leaderboard \"draft_board\" does not exist (save new leaderboards first)."},
    };
    // The second argument lists the leaderboard keys that exist. An empty leaderboard_key means no
    // board and is not looked up, so most rows pass that check.
    for (const auto& c : cases) EXPECT_EQ(validateRatingModes({c.mode}, {"elo"}), c.message) << c.message;
    RatingMode unnamed = rating(32, 1500);
    unnamed.mode = "";
    EXPECT_EQ(validateRatingModes({unnamed}, {}), "A rating mode: the mode must be 1-32 characters of a-z, 0-9 and _.");
    // The list of known boards is empty here, yet the duplicate is what gets reported, as neither
    // mode names a board.
    EXPECT_EQ(validateRatingModes({rating(32, 1500), rating(32, 1500)}, {}), "Rating mode \"ranked\": the mode is used twice.");
}

TEST(DeveloperSetValidators, ProductsAndTheirPrices) {
    Product unnamedSku = product("");
    Product capitalKind = product("base", "Game");
    Product negativeOrder = product("base");
    negativeOrder.sort_order = -1;
    std::vector<Price> thirtyOne;
    // Builds 31 distinct codes of three capitals: i = 0 gives "AAA", 25 gives "AZA", 26 gives
    // "AAB" and 30 gives "AEB". With no repeated or misshapen code, the count is the one thing
    // wrong.
    for (int i = 0; i < 31; ++i) thirtyOne.push_back({std::string("A") + char('A' + i % 26) + char('A' + i / 26), 1});
    // Kinds and currency codes are case-sensitive. Amounts run from 0 to 100000000 inclusive. The
    // limit of one base game concerns the whole set, so its sentence names no product.
    const struct {
        std::vector<Product> products;
        std::string message;
    } cases[] = {
        {{unnamedSku}, "Product \"Deluxe\": the SKU must be 1-64 characters of a-z, 0-9, _ . -"},
        {{capitalKind}, "Product \"base\": kind must be game, edition or dlc."},
        {{negativeOrder}, "Product \"base\": sort order must be 0-10000."},
        {{product("p", "dlc", {})}, "Product \"p\": between 1 and 30 prices are required."},
        {{product("p", "dlc", thirtyOne)}, "Product \"p\": between 1 and 30 prices are required."},
        {{product("p", "dlc", {{"eur", 1}})}, "Product \"p\": \"eur\" is not an ISO 4217 currency code."},
        {{product("p", "dlc", {{"EURO", 1}})}, "Product \"p\": \"EURO\" is not an ISO 4217 currency code."},
        {{product("p", "dlc", {{"EUR", 1}, {"EUR", 2}})}, "Product \"p\": currency EUR is listed twice."},
        {{product("p", "dlc", {{"EUR", -1}})}, "Product \"p\": amounts must be 0-100000000 minor units."},
        {{product("p", "dlc", {{"EUR", 100000001}})}, "Product \"p\": amounts must be 0-100000000 minor units."},
        {{product("p", "dlc", {{"EUR", 100000000}})}, ""},
        {{product("a.b-c_d", "game"), product("x", "game")}, "At most one product may be of kind game (the base game)."},
        {{product("a", "dlc"), product("a", "dlc")}, "Product \"a\": the SKU is used twice."},
    };
    for (const auto& c : cases) EXPECT_EQ(validateProducts(c.products), c.message) << c.message;
    Product badName = product("y", "game");
    badName.name = " ";
    // Both products are of kind game, but the blank name of "y" is reported ahead of the rule
    // about a single base game.
    EXPECT_EQ(validateProducts({product("x", "game"), badName}), "Product \"y\": the name must be 1-128 characters.");
    // All 51 copies share the SKU "p", so this also shows that the count is checked before
    // duplicates.
    EXPECT_EQ(validateProducts(std::vector<Product>(51, product("p"))), "At most 50 products per game.");
}

TEST(DeveloperSetValidators, LeaderboardsAndAchievements) {
    // An empty optional means no limit on that side, which is why a lone minimum passes below.
    const auto board = [](std::optional<std::int64_t> low, std::optional<std::int64_t> high, int perMinute = 30) {
        Leaderboard b;
        b.key = "time";
        b.name = "Best time";
        b.min_value = low;
        b.max_value = high;
        b.max_per_minute = perMinute;
        return b;
    };
    EXPECT_EQ(validateLeaderboards({board(10, std::nullopt)}), "");
    EXPECT_EQ(validateLeaderboards({board(5, 5)}), "");
    EXPECT_EQ(validateLeaderboards({board(10, 5)}), "Leaderboard \"time\": the minimum must not exceed the maximum.");
    // The bounds compare as signed numbers: -10 is greater than -20, so the range is reversed
    // although its digits look ascending.
    EXPECT_EQ(validateLeaderboards({board(-10, -20)}), "Leaderboard \"time\": the minimum must not exceed the maximum.");
    EXPECT_EQ(validateLeaderboards({board({}, {}, 0)}), "Leaderboard \"time\": submissions per minute must be between 1 and 600.");
    EXPECT_EQ(validateLeaderboards({board({}, {}, 601)}), "Leaderboard \"time\": submissions per minute must be between 1 and 600.");
    Leaderboard upper = board({}, {});
    upper.order = "ASC";
    EXPECT_EQ(validateLeaderboards({upper}), "Leaderboard \"time\": order must be asc or desc.");
    Leaderboard emptyFormat = board({}, {});
    // An empty format is refused rather than read as the default integer.
    emptyFormat.format = "";
    EXPECT_EQ(validateLeaderboards({emptyFormat}), "Leaderboard \"time\": format must be integer, time_ms, points or percent.");

    const auto achievement = [](std::optional<std::int64_t> target, int points = 10) {
        Achievement a;
        a.key = "first_win";
        a.name = "First win";
        a.progress_target = target;
        a.points = points;
        return a;
    };
    const std::string target = "Achievement \"first_win\": the progress target must be between 1 and 10^15.";
    EXPECT_EQ(validateAchievements({achievement(std::nullopt)}), "");
    // Zero is not a way to say "no target": that is an unset optional, as in the line above.
    EXPECT_EQ(validateAchievements({achievement(0)}), target);
    EXPECT_EQ(validateAchievements({achievement(1000000000000000LL)}), "");
    EXPECT_EQ(validateAchievements({achievement(1000000000000001LL)}), target);
    EXPECT_EQ(validateAchievements({achievement({}, -1)}), "Achievement \"first_win\": points must be between 0 and 1000.");
    EXPECT_EQ(validateAchievements({achievement({}, 1001)}), "Achievement \"first_win\": points must be between 0 and 1000.");
    // The copies share one key, so the count has to be checked before duplicates.
    EXPECT_EQ(validateAchievements(std::vector<Achievement>(501, achievement({}))), "At most 500 achievements per game.");
    Achievement unnamed = achievement({});
    // The message falls back to "An achievement" even though a name is set, whereas products fall
    // back to their name.
    unnamed.key = "";
    EXPECT_EQ(validateAchievements({unnamed}), "An achievement: the key must be 1-64 characters of a-z, 0-9 and _.");
}

TEST(DeveloperSetValidators, PriceText) {
    // Either = or a blank may separate currency and amount, and the code is raised to capitals, so
    // "usd 1099" becomes USD 1099.
    const zg::Result<std::vector<Price>> two = parsePrices("EUR=999, usd 1099");
    // Must be an ASSERT: without a value, the dereference below would be invalid.
    ASSERT_TRUE(two);
    EXPECT_EQ(*two, (std::vector<Price>{{"EUR", 999}, {"USD", 1099}}));
    // Empty text is an empty list, not an error. That a product needs at least one price is left
    // to validateProducts.
    EXPECT_TRUE(parsePrices("")->empty());
    // The parser splits the text without judging the currency, so an empty code gets through; the
    // form of codes is checked in validateProducts.
    EXPECT_EQ(*parsePrices("=5"), (std::vector<Price>{{"", 5}}));

    // "EUR = 999" fails at whichever separator it is split, since " 999" and "= 999" are not plain
    // digits. Twenty nines exceed what 64 bits can hold, and the overflow is reported like any
    // other unreadable amount.
    const struct {
        const char* text;
        const char* message;
    } failures[] = {
        {"EUR = 999", "\"EUR = 999\": the amount must be whole minor units (999 = 9.99)."},
        {"EUR999", "Write prices as CURRENCY=amount, e.g. EUR=999."},
        {"EUR=9.99", "\"EUR=9.99\": the amount must be whole minor units (999 = 9.99)."},
        {"EUR=", "\"EUR=\": the amount must be whole minor units (999 = 9.99)."},
        {"EUR=99999999999999999999", "\"EUR=99999999999999999999\": the amount must be whole minor units (999 = 9.99)."},
    };
    for (const auto& c : failures) {
        const zg::Result<std::vector<Price>> prices = parsePrices(c.text);
        ASSERT_FALSE(prices) << c.text;
        EXPECT_EQ(prices.error(), Error(Error::Kind::InvalidData, "invalid_price", c.message)) << c.text;
    }
}

namespace {

// Sets what a listing cannot go without: a name and a client version. The remaining fields stay at
// their defaults, which therefore have to pass validation, including the default status, since an
// empty one is refused.
Game validListing() {
    Game game;
    game.id = "g";
    game.name = "Star Drift";
    game.min_client_version = "1.2.0";
    return game;
}

} // namespace

TEST(DeveloperListingValidator, ChecksInOrderWithTheirSentences) {
    EXPECT_EQ(validateListing(validListing()), "");

    // Starts from a fresh valid listing on each call, so one change cannot leak into the next
    // check.
    const auto with = [](auto change) {
        Game game = validListing();
        change(game);
        return validateListing(game);
    };
    // The status is wrong too; the name is checked first and decides the sentence.
    EXPECT_EQ(with([](Game& g) { g.name = "  "; g.status = "odd"; }), "The name must be 1-128 characters.");
    // The name is measured in characters: these 128 take 256 bytes. The descriptions below are
    // measured in bytes.
    EXPECT_EQ(with([](Game& g) { g.name = repeat(kE, 128); }), "");
    // The limits are the platform's, which counts bytes.
    EXPECT_EQ(with([](Game& g) { g.short_description = repeat(kE, 150); }), "") << "300 bytes";
    EXPECT_EQ(with([](Game& g) { g.short_description = repeat(kE, 151); }), "The short description must be at most 300 characters.")
        << "151 characters in 302 bytes";
    EXPECT_EQ(with([](Game& g) { g.description = std::string(20000, 'd'); }), "");
    EXPECT_EQ(with([](Game& g) { g.description = std::string(20001, 'd'); }), "The description must be at most 20000 characters.");
    EXPECT_EQ(with([](Game& g) { g.description = repeat(kE, 10000); }), "") << "20000 bytes";
    EXPECT_EQ(with([](Game& g) { g.description = repeat(kE, 10001); }), "The description must be at most 20000 characters.")
        << "10001 characters in 20002 bytes";
    // The cover URL is trimmed before the check. Screenshots are not, so the leading blank in the
    // next list is an error, while an empty entry there passes.
    EXPECT_EQ(with([](Game& g) { g.cover_url = "  https://a/c.png "; }), "");
    EXPECT_EQ(with([](Game& g) { g.hero_url = "http://a/h.png"; }), "\"http://a/h.png\" must be an https URL or a /v1/media/ path.");
    EXPECT_EQ(with([](Game& g) { g.screenshots = {"", "/v1/media/s.png", " https://a/s.png"}; }),
              "Screenshot \" https://a/s.png\" must be an https URL or a /v1/media/ path.");
    EXPECT_EQ(with([](Game& g) { g.trailers = {"ftp://t"}; }), "Trailer \"ftp://t\" must be an https URL or a /v1/media/ path.");
    EXPECT_EQ(with([](Game& g) { g.screenshots.assign(50, "https://a/s.png"); g.trailers.assign(20, "https://a/t.mp4"); }), "");
    EXPECT_EQ(with([](Game& g) { g.screenshots.assign(51, "https://a/s.png"); }), "At most 50 screenshots and 20 trailers.");
    // With 51 entries and a bad last one, the bad URL is reported, so entries are checked before
    // the count.
    EXPECT_EQ(with([](Game& g) { g.screenshots.assign(51, "https://a/s.png"); g.screenshots.back() = "x"; }),
              "Screenshot \"x\" must be an https URL or a /v1/media/ path.");

    // The date is optional. The check covers the digits' layout, months 1 to 12 and days 1 to 31,
    // but not the length of the month, so 30 February passes.
    for (const char* date : {"", "   ", "2024-02-30"}) EXPECT_EQ(with([&](Game& g) { g.release_date = date; }), "") << date;
    for (const char* date : {"2024-13-01", "2024-00-10", "2024-01-32", "2024-1-01", "24-01-01"})
        EXPECT_EQ(with([&](Game& g) { g.release_date = date; }), "The release date must be YYYY-MM-DD.") << date;

    // A platform id has two non-empty lowercase parts around one hyphen. The architecture can hold
    // an underscore, so x86_64 fits, while "x86-64" would add a second hyphen.
    for (const char* platform : {"linux-x64", "windows-x86_64"})
        EXPECT_EQ(with([&](Game& g) { g.platforms = {platform}; }), "") << platform;
    for (const char* platform : {"linux", "-x64", "win-x86-64", "Linux-x64", "linux-"})
        EXPECT_EQ(with([&](Game& g) { g.platforms = {platform}; }),
                  std::string("\"") + platform + "\" is not a platform id (e.g. linux-x64).") << platform;

    EXPECT_EQ(with([](Game& g) { g.multiplayer_modes = {"co_op"}; }), "");
    EXPECT_EQ(with([](Game& g) { g.multiplayer_modes = {"co-op"}; }),
              "Multiplayer mode \"co-op\" must be 1-32 characters of a-z, 0-9 and _.");

    const std::string version = "The minimum client version must be a semantic version (e.g. 1.2.0).";
    // Looser than Semantic Versioning, which forbids leading zeros: "01.002.0003" passes here.
    // Outer blanks are ignored.
    for (const char* ok : {"1.2.0", " 1.2.0 ", "01.002.0003", "10.0.1-beta.2", "1.2.0+build.5", "1.2.0-RC1"})
        EXPECT_EQ(with([&](Game& g) { g.min_client_version = ok; }), "") << '"' << ok << '"';
    // Exactly three numbers are needed, and a suffix, once begun with a hyphen, must not be empty
    // or contain an underscore.
    for (const char* bad : {"", "  ", "1.2", "1.2.0.4", "1.2.0.", "v1.2.0", "1..2.0", "1.2.0-", "1.2.0-beta_1"})
        EXPECT_EQ(with([&](Game& g) { g.min_client_version = bad; }), version) << bad;

    EXPECT_EQ(with([](Game& g) { g.update_policy = "Optional"; }), "The update policy must be optional or required.");
    EXPECT_EQ(with([](Game& g) { g.status = ""; }), "Choose a status: Draft, Published, Unlisted or Hidden.");
}

TEST(DeveloperListingValidator, WhatPassedTrimmedIsSentTrimmed) {
    Game game = validListing();
    game.name = "  Star Drift ";
    game.cover_url = " https://a/c.png";
    game.release_date = "2026-12-01 ";
    game.min_client_version = " 1.2.0";
    game.short_description = " kept as typed ";
    // Validation has to pass with the blanks still in place; otherwise the trimming below would
    // prove nothing about what the validator ignores.
    ASSERT_EQ(validateListing(game), "");
    // Trims in place. It must cover the fields that the validator trims for its checks, or text
    // that passed would be sent with its blanks.
    trimListing(game);
    EXPECT_EQ(game.name, "Star Drift");
    EXPECT_EQ(game.cover_url, "https://a/c.png");
    EXPECT_EQ(game.release_date, "2026-12-01");
    EXPECT_EQ(game.min_client_version, "1.2.0");
    EXPECT_EQ(game.short_description, " kept as typed ") << "fields checked untrimmed are sent as typed";
    EXPECT_EQ(validateListing(game), "");
}
