/*
 * Fills the catalogue with made-up rivals and games when its "generated" object asks for them.
 * Nothing is random: each value follows from the index of the game or rival through remainders
 * with different divisors, so the same counts give the same records on every run and the odd cases
 * sit at known indexes. growCatalogue adds the rivals, then has generatedGame build each game from
 * the smaller helpers. Boards and reviews refer to rivals by rivalId, so they need the same rival
 * count as the list. Changing the length of a table or a divisor reshuffles the games, and new
 * names mean new ids.
 */
#include "tools/platform-server/demo_catalogue.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <string>

namespace zg::tools {

namespace {

using json = nlohmann::json;

// The 15 adjectives and 13 nouns share no common factor, so a pair returns only after 195 games.
// Ids are made from the names: tables of 15 and 15 would repeat the same 15 pairs and so produce
// duplicate ids.
constexpr std::array kAdjectives = {"Amber", "Broken", "Crimson", "Drifting", "Echoing", "Frozen", "Gilded", "Hidden",
                                    "Iron", "Jade", "Lunar", "Molten", "Silent", "Velvet", "Wandering"};
constexpr std::array kNouns = {"Harbor", "Cartographers", "Citadel", "Tempest", "Orchard", "Frontier", "Relay",
                               "Garden", "Vault", "Expedition", "Signal", "Kingdom", "Reef"};
constexpr std::array kStudios = {"Quiet Anvil", "Paper Moth Games", "Northlight Collective", "Brass Fox",
                                 "Tidewater Interactive", "Hollow Pine", "Signal Nine", "Little Comet"};
constexpr std::array kGenres = {"strategy", "building",   "puzzle",     "adventure", "racing", "arcade",
                                "survival", "rpg",        "simulation", "platformer", "shooter", "horror"};
constexpr std::array kPitches = {
    "A small story about a long road home.", "Plan, build and defend before the tide turns.",
    "Every room is a riddle with two answers.", "Race the clock across shifting ground.",
    "Gather a crew and chart what nobody mapped.", "Keep the lights on for one more night.",
    "Tactics with a sense of humour.", "Hand-drawn worlds to run, jump and fall through."};
constexpr std::array kFirstNames = {"Ada", "Bram", "Cleo", "Dario", "Edda", "Finn", "Greta", "Hugo", "Ines", "Jonas",
                                    "Kaia", "Lev", "Mira", "Nils", "Oona", "Pavel", "Quinn", "Rosa", "Sami", "Tove"};
constexpr std::array kLastNames = {"Alder", "Birch", "Cask", "Dune", "Ember", "Flint", "Grove"};
constexpr std::array kReviewLines = {
    "Hooked from the first hour.", "Solid, but the ending felt rushed.", "The music alone is worth it.",
    "Too short for the price.", "Great with friends, fine alone.", "Controls took a while to click.",
    "I keep coming back for one more run.", "Looks lovely, plays a little stiff."};

// Each run of other characters becomes one hyphen, with none at either end: "Molten Kingdom:
// Chronicles" gives "molten-kingdom-chronicles", though a colon and a space stand together. A name
// without letters or digits gives an empty slug.
std::string lowerSlug(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!out.empty() && out.back() != '-') out += '-';
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

std::string twoDigits(int n) {
    char text[16];  // room for any int, though callers pass 0 to 99
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Four digits up to 9999, so that ids sort in number order: 119 gives "r_0119".
std::string rivalId(int n) { return "r_" + twoDigits(n / 100) + twoDigits(n % 100); }

json price(long long amount) { return {{"amount", amount}, {"currency", "EUR"}}; }

json achievementsFor(int i) {
    static constexpr int kCounts[] = {0, 3, 5, 8, 12, 20};
    json list = json::array();
    // Game 0 has no achievements and game 5 has 20, then the cycle starts again.
    int count = kCounts[i % 6];
    for (int k = 0; k < count; ++k) {
        // The key is unique only within its game. The rarity stays between 10 and 95: the
        // remainder is 84 at most for the 20 possible values of k, and the game's own share takes
        // off 1 more at most.
        json a = {{"key", "a" + twoDigits(k)},
                  {"name", std::string(kAdjectives[(i + k) % kAdjectives.size()]) + " " + kNouns[(k * 3) % kNouns.size()]},
                  {"description", "Reach milestone " + std::to_string(k + 1) + "."},
                  {"icon", k % 3 == 0 ? "trophy" : k % 3 == 1 ? "star" : "medal"},
                  {"hidden", k % 4 == 3},
                  {"points", 5 * (1 + k % 4)},
                  {"rarity_percent", 95.0 - (k * 97 % 90) - 0.5 * (i % 3)}};
        // Only some achievements count progress: k = 2 asks for 30 and k = 7 for 80. The others
        // lack the field altogether.
        if (k % 5 == 2) a["progress_target"] = 10 * (k + 1);
        list.push_back(a);
    }
    return list;
}

// Boards cycle through every format and period; a few games have many boards (the client
// switches from chips to a dropdown above six), one key needs escaping in a path, and one
// board is long enough that the demo player's own row falls beyond the first page.
json leaderboardsFor(int i, int rivals) {
    struct Kind {
        const char* format;
        const char* order;
        const char* metric;
        const char* name;
    };
    static constexpr Kind kKinds[] = {{"integer", "desc", "score", "High Score"},
                                      {"time_ms", "asc", "time", "Fastest Run"},
                                      {"points", "desc", "points", "Season Points"},
                                      {"percent", "desc", "completion", "Completion"},
                                      {"duration_ms", "desc", "time", "Longest Survival"}};
    static constexpr const char* kPeriods[] = {"alltime", "weekly", "daily", "season"};
    // The named games must be tested before the general rule: 13 % 5 is 3, which would leave game
    // 13 without boards, and game 2 would get one board and never reach the key that needs
    // escaping.
    int count = i == 7 ? 7 : i == 13 ? 6 : i == 2 ? 2 : i % 5 == 3 ? 0 : 1 + i % 2;
    json boards = json::array();
    for (int b = 0; b < count; ++b) {
        // Kinds repeat every 5 and periods every 4 steps of i + b, so the pairs run through all 20
        // combinations.
        const Kind& kind = kKinds[(i + b) % 5];
        // The number keeps keys apart within a game, because two kinds share the metric "time" and
        // a game with seven boards uses some kinds twice.
        std::string key = std::string(kind.metric) + "_" + std::to_string(b + 1);
        if (i == 2 && b == 1) key = "night/run #2";
        json board = {{"key", key},
                      {"name", b == 0 ? std::string(kind.name) : std::string(kind.name) + " " + std::to_string(b + 1)},
                      {"metric", kind.metric},
                      {"order", kind.order},
                      {"aggregation", b % 3 == 2 ? "cumulative" : "best"},
                      {"period", kPeriods[(i + b) % 4]},
                      {"trust", b % 2 ? "client" : "server"},
                      {"format", kind.format},
                      {"icon", b % 2 ? "timer" : "medal"}};
        json entries = json::object();
        bool longBoard = i == 0 && b == 0;  // integer, descending: the demo player ends up 120th
        // An ordinary board gets 3 to 14 scorers, few enough for the falling values below to stay
        // positive; percent, for instance, ends at 61.
        int scorers = longBoard ? rivals : 3 + (i * 7 + b) % 12;
        // The second bound keeps a rival from appearing twice on a board. It also means that with
        // no rivals the body never runs, so the remainder by rivals never divides by zero.
        for (int r = 0; r < scorers && r < rivals; ++r) {
            long long value = 0;
            // Copied into a std::string so that the comparisons below look at the text and not at
            // pointers.
            std::string format = kind.format;
            // Rivals 0 to 118 score from 90000 down to 7400, and rival 119 starts again at 1400.
            // The demo player's 1500 falls in that gap, behind 119 others. With fewer than 119
            // rivals the player ranks higher, for example 51st with 50.
            if (longBoard) value = r < 119 ? 90000 - r * 700 : 1400 - (r - 119) * 10;
            else if (format == "time_ms") value = 55000 + r * 1730 + (i * 911) % 5000;
            else if (format == "duration_ms") value = 3725123 - r * 61000;
            else if (format == "percent") value = 100 - r * 3;
            else value = 250000 - r * 12345 - i * 17;
            // The starting rival moves on by 13 per game, so the boards are not all led by the
            // same one: with 200 rivals, game 1 starts at r_0013.
            entries[rivalId((i * 13 + r) % rivals)] = value;
        }
        if (longBoard) entries["demo"] = 1500;
        if (b == 0 && i % 3 == 1) entries["nova"] = kind.order == std::string("asc") ? 54000 : 260000;
        board["seed_entries"] = entries;
        boards.push_back(board);
    }
    return boards;
}

json modesFor(int i) {
    json modes = json::array();
    // Only each third game has mode records. Game 0 gets all three modes, game 6 story and versus,
    // game 9 story and party.
    if (i % 3 != 0) return modes;
    modes.push_back({{"key", "story"}, {"name", "Story"}, {"description", "The main campaign."}, {"icon", "map"},
                     {"min_players", 1}, {"max_players", 1}, {"ranked", false}});
    if (i % 2 == 0)
        modes.push_back({{"key", "versus"}, {"name", "Versus"}, {"description", "Best of three."}, {"icon", "swords"},
                         {"min_players", 2}, {"max_players", 4}, {"ranked", true}});
    // This record has blank texts, an icon called "no-such-icon" and a minimum of 0 players, so
    // whatever reads modes has to cope with such values.
    if (i % 9 == 0)
        modes.push_back({{"key", "party"}, {"name", ""}, {"description", ""}, {"icon", "no-such-icon"},
                         {"min_players", 0}, {"max_players", 8}, {"ranked", false}});
    return modes;
}

// Games without mode records still name their ways to play, as the older "multiplayer" words.
json multiplayerWordsFor(int i) {
    static const json kWords[] = {json::array({"online_coop", "4p"}), json::array({"ranked-2p"}), json::array()};
    // Here i % 3 is always 1, so the choice must come from i / 3: game 1 gets co-op, game 4 the
    // ranked word and game 7 an empty list. Games with a remainder of 2 have neither words nor
    // mode records.
    return i % 3 == 1 ? kWords[(i / 3) % 3] : json::array();
}

json reviewsFor(int i, int rivals) {
    static constexpr int kCounts[] = {0, 1, 3, 12, 64};
    json reviews = json::array();
    int count = kCounts[i % 5];
    // The bound by rivals gives each reviewer one review per game and, as with the boards, avoids
    // a remainder by zero.
    for (int k = 0; k < count && k < rivals; ++k)
        reviews.push_back({{"handle", rivalId((i * 11 + k) % rivals)},
                           {"recommended", (i + k) % 4 != 0},
                           {"body", kReviewLines[(i + k) % kReviewLines.size()]},
                           {"days_ago", 1 + (k * 5 + i) % 300}});
    return reviews;
}

json generatedGame(int i, int rivals) {
    std::string name = std::string(kAdjectives[i % kAdjectives.size()]) + " " + kNouns[i % kNouns.size()];
    // Added before the slug is made, so the slug and the ids of this game are long too.
    if (i == 11) name += ": Chronicles of the Long Northern Winter";  // long titles must still fit their tiles
    std::string slug = lowerSlug(name);
    std::string id = "g_x_" + slug;
    // Ids use underscores where slugs use hyphens: "amber-harbor" becomes "g_x_amber_harbor".
    for (char& c : id)
        if (c == '-') c = '_';
    std::string genre = kGenres[i % kGenres.size()];
    json categories = json::array({genre});
    // Five places further in a table of 12 is never the same genre again.
    if (i % 4 == 1) categories.push_back(kGenres[(i + 5) % kGenres.size()]);
    if (i % 3 == 0) categories.push_back("multiplayer");
    if (i % 4 == 1) categories.push_back("co-op");
    if (i % 2 == 0) categories.push_back("controller");
    if (i % 5 == 2) categories.push_back("cloud-saves");
    if (i % 10 == 9) categories.push_back("roguelike");  // a slug the category list does not know
    categories.push_back(i % 2 ? "sci-fi" : "fantasy");

    static constexpr long long kPrices[] = {499, 999, 1499, 1999, 2499, 2999, 3999, 5999};
    bool free = i % 11 == 3;
    long long full = free ? 0 : kPrices[(i * 3) % 8];
    // The discount is 25, 50 or 75 percent, never the full price. Game 14 meets both rules, and
    // being free wins, so it shows no discount.
    int discount = !free && i % 4 == 2 ? 25 * (1 + (i / 4) % 3) : 0;
    // Whole-number division rounds down: game 2 costs 3999 with 25 percent off, and 299925 / 100
    // gives 2999.
    long long amount = full * (100 - discount) / 100;
    if (free) categories.push_back("free");
    json gamePrice = {{"amount", amount}, {"currency", "EUR"}, {"product_id", "prod_" + id}};
    // The two extra fields exist only on discounted games, so readers must not expect them on the
    // rest.
    if (discount > 0) {
        gamePrice["original_amount"] = full;
        gamePrice["discount_percent"] = discount;
    }

    json platforms = json::array({"linux-x64"});
    if (i % 4 != 3) platforms.push_back("windows-x64");
    if (i % 3 == 2) platforms.push_back("macos-arm64");
    if (i % 5 == 4) platforms.push_back("linux-arm64");

    std::string studio = kStudios[i % kStudios.size()];
    // The first edition repeats the product id and amount of gamePrice; the two must stay equal,
    // as they name the same product.
    json editions = json::array({{{"id", "prod_" + id}, {"game_id", id}, {"kind", "game"}, {"name", name}, {"icon", "package"},
                                  {"price", price(amount)}}});
    // The surcharge is added to the discounted amount, so even a free game has a paid edition:
    // game 3 costs 0 and its deluxe edition 1000.
    if (i % 3 == 0)
        editions.push_back({{"id", "prod_" + id + "_deluxe"}, {"game_id", id}, {"kind", "edition"}, {"name", name + " Deluxe Edition"},
                            {"icon", "gem"}, {"price", price(amount + 1000)}});
    if (i % 9 == 0)
        editions.push_back({{"id", "prod_" + id + "_ultimate"}, {"game_id", id}, {"kind", "edition"}, {"name", name + " Ultimate Edition"},
                            {"icon", "crown"}, {"price", price(amount + 2500)}});
    json dlc = json::array();
    if (i % 4 == 0)
        dlc.push_back({{"id", "prod_" + id + "_expansion"}, {"game_id", id}, {"kind", "dlc"}, {"name", "The Far Shore Expansion"},
                       {"icon", "puzzle"}, {"price", price(799)}});
    // A multiple of 8 is also one of 4, so these games have all three add-ons. The soundtrack
    // costs 0, an amount that checkout fulfils at once without a payment page.
    if (i % 8 == 0) {
        dlc.push_back({{"id", "prod_" + id + "_soundtrack"}, {"game_id", id}, {"kind", "dlc"}, {"name", "Original Soundtrack"},
                       {"icon", "music"}, {"price", price(0)}});
        dlc.push_back({{"id", "prod_" + id + "_skins"}, {"game_id", id}, {"kind", "dlc"}, {"name", "Cosmetic Pack"},
                       {"icon", "sparkles"}, {"price", price(299)}});
    }

    std::string pitch = kPitches[i % kPitches.size()];
    // Days stop at 28, so the release date is valid in every month. Popularity runs from 1 to 60
    // and differs among the first 60 games, because 37 and 60 share no factor. Games with reviews
    // switched off also get an empty review list.
    return {{"id", id},
            {"slug", slug},
            {"name", name},
            {"short_description", pitch},
            {"description", name + ": " + pitch + " Made by " + studio + " for the Zenvar platform, with " +
                                std::to_string(20 + i % 30) + " hours of play and a soundtrack to match."},
            {"developer", studio},
            {"publisher", i % 2 ? studio : "Zenvar Games"},
            {"categories", categories},
            {"platforms", platforms},
            {"release_date", std::to_string(2019 + i % 8) + "-" + twoDigits(1 + (i * 5) % 12) + "-" + twoDigits(1 + (i * 7) % 28)},
            {"series_id", ""},
            {"latest_version", "1." + std::to_string(i % 5) + "." + std::to_string(i % 3)},
            {"price", gamePrice},
            {"art", {{"hue", (i * 47 + 20) % 360}}},
            {"editions", editions},
            {"dlc", dlc},
            {"achievements", achievementsFor(i)},
            {"leaderboards", leaderboardsFor(i, rivals)},
            {"modes", modesFor(i)},
            {"multiplayer_modes", multiplayerWordsFor(i)},
            {"min_client_version", i % 4 == 0 ? "0.1.0" : ""},
            {"reviews_enabled", i % 6 != 4},
            {"seed_reviews", i % 6 != 4 ? reviewsFor(i, rivals) : json::array()},
            {"popularity", 60 - (i * 37) % 60},
            {"generated", true}};
}

} // namespace

// Changes the catalogue in place and does nothing without a "generated" object. That object stays,
// so a second call would add the same rivals and games again.
void growCatalogue(nlohmann::json& catalogue) {
    auto spec = catalogue.find("generated");
    if (spec == catalogue.end() || !spec->is_object()) return;
    int games = spec->value("games", 0), rivals = spec->value("rivals", 0);
    // Indexing creates a missing list as null, which the next line turns into an array. Entries
    // already in the list are kept, and the generated ones follow them.
    json& rivalList = catalogue["rivals"];
    if (!rivalList.is_array()) rivalList = json::array();
    for (int r = 0; r < rivals; ++r) {
        std::string id = rivalId(r);
        // The last name changes after every 20 first names: rival 25 is Finn Birch. The 140
        // combinations then repeat, but the handle ends in the rival's number, as in
        // "finn_birch25", and so stays unique.
        std::string first = kFirstNames[r % kFirstNames.size()], last = kLastNames[(r / kFirstNames.size()) % kLastNames.size()];
        rivalList.push_back({{"id", id},
                             {"handle", lowerSlug(first) + "_" + lowerSlug(last) + std::to_string(r)},
                             {"display_name", first + " " + last},
                             {"avatar_url", "/v1/media/avatars/" + id + ".png"},
                             {"bio", ""},
                             {"created_at", "2026-01-01T00:00:00Z"}});
    }
    json& list = catalogue["games"];
    if (!list.is_array()) list = json::array();
    // Each game gets the rival count so that its boards and reviews name only ids created in the
    // loop above.
    for (int i = 0; i < games; ++i) list.push_back(generatedGame(i, rivals));
}

} // namespace zg::tools
