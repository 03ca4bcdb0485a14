// Developer records read from answers as a lenient server might send them.
#include "features/developer/records/administration.h"
#include "features/developer/records/configuration.h"
#include "features/developer/records/game.h"
#include "features/developer/records/operations.h"
#include "features/developer/records/scoring.h"
#include "features/developer/records/studio.h"

#include <gtest/gtest.h>

using namespace zg::features::developer;
using nlohmann::json;
using zg::Error;

// Numbers are accepted where text is expected, so id 17 becomes "17", but text is not read as a
// number: a member_count of "3" gives 0. Fractions are cut, not rounded, so 3.7 gives 3.
TEST(DeveloperRecords, StudiosMembersCategoriesAndSlugChecks) {
    const Org org = parseOrg(json::parse(R"({"id": 17, "slug": "acme", "name": "Acme", "role": "owner",
        "member_count": 3.7, "website": "https://acme.test", "contact_email": "a@acme.test"})"));
    EXPECT_EQ(org.id, "17");
    EXPECT_EQ(org.member_count, 3);
    EXPECT_EQ(parseOrg(json::parse(R"({"member_count": "3"})")).member_count, 0);
    // A list may come as a bare array. An object without the expected list key gives an empty
    // list, not an error.
    EXPECT_EQ(parseOrgs(json::parse(R"([{"id": "a"}, {"id": "b"}])")).size(), 2u);
    EXPECT_TRUE(parseOrgs(json::parse(R"({"studios": []})")).empty());

    Member nested = parseMember(json::parse(
        R"({"user": {"id": "u1", "handle": "ann"}, "user_id": "u2", "display_name": "Ann B", "role": "viewer"})"));
    // The display name is "ann" and not "Ann B": with a nested user the flat display_name is not
    // looked at, and a missing nested one falls back to the handle.
    EXPECT_EQ(nested, (Member{"u1", "ann", "ann", "", "viewer", ""})) << "flat keys are ignored beside a nested user";
    // A null user counts as absent, so the flat keys are read.
    EXPECT_EQ(parseMember(json::parse(R"({"user": null, "user_id": "u2", "handle": "bo"})")).user_id, "u2");
    // Any other non-object user still counts as nested. The identity fields come out empty
    // although a flat handle is there, while role and created_at are read from the top level as
    // usual.
    const Member oddUser = parseMember(json::parse(R"({"user": "x", "handle": "bo", "role": "owner", "created_at": "t"})"));
    EXPECT_EQ(oddUser, (Member{"", "", "", "", "owner", "t"}));
    EXPECT_EQ(parseMember(json::parse(R"({"handle": "ann", "display_name": null})")).display_name, "ann");

    // A category without a name shows its slug, and a missing or empty group falls back to the
    // kind.
    EXPECT_EQ(parseCategory(json::parse(R"({"slug": "rpg", "kind": "genre"})")), (Category{"rpg", "rpg", "genre", ""}));
    EXPECT_EQ(parseCategory(json::parse(R"({"slug": "rpg", "group": "", "kind": "genre"})")).group, "genre");
    EXPECT_EQ(parseCategory(json::parse(R"({"slug": "rpg", "group": "g", "kind": "genre"})")).group, "g");

    // Only a literal true makes a slug available. A string, a number or a missing key reads as
    // taken, so an odd answer never offers a slug.
    for (const char* answer : {R"({"available": "true"})", R"({"available": 1})", R"({})"})
        EXPECT_FALSE(parseSlugCheck(json::parse(answer)).available) << answer;
    EXPECT_EQ(parseSlugCheck(json::parse(R"({"slug": "acme", "available": false, "reason": "taken"})")),
              (SlugCheck{"acme", false, "taken"}));
}

TEST(DeveloperRecords, AdministrationRowsAndAuditData) {
    const AdminUser user = parseAdminUser(json::parse(
        R"({"id": "u", "roles": ["admin", 3, "developer"], "email_verified": 1, "mfa_enabled": true, "display_name": ""})"));
    // In a list of strings, other values are skipped and not converted, unlike a numeric id.
    EXPECT_EQ(user.roles, (std::vector<std::string>{"admin", "developer"}));
    EXPECT_FALSE(user.email_verified);
    EXPECT_TRUE(user.mfa_enabled);
    // An empty display name stays empty here; there is no fallback to the handle as there is for
    // members.
    EXPECT_EQ(user.display_name, "");
    // Without a total in the answer, the number of received items stands in for it.
    EXPECT_EQ(parseAdminUserPage(json::parse(R"({"items": [{}, {}]})")).total, 2);

    const Report report = parseReportPage(json::parse(R"({"items": [{"id": 9, "resolution": null}]})")).items.at(0);
    EXPECT_EQ(report.id, "9");
    EXPECT_EQ(report.resolution, "");

    // The data value is written back as compact JSON whatever its type, so a string keeps its
    // quotes and object keys come out sorted. Null and a missing key both give empty text, which
    // keeps them apart from an empty object, "{}".
    const struct {
        const char* event;
        std::int64_t id;
        const char* data;
    } events[] = {
        {R"({"id": 12.9, "data": {"b": 1, "a": true}})", 12, R"({"a":true,"b":1})"},
        {R"({"id": "12", "data": {}})", 0, "{}"},
        {R"({"data": [1, 2]})", 0, "[1,2]"},
        {R"({"data": "x"})", 0, R"("x")"},
        {R"({"data": "caf\u00e9"})", 0, "\"caf\xC3\xA9\""},
        {R"({"data": null})", 0, ""},
        {R"({})", 0, ""},
    };
    for (const auto& c : events) {
        const AuditEvent event = parseAuditEvent(json::parse(c.event));
        EXPECT_EQ(event.id, c.id) << c.event;
        EXPECT_EQ(event.data, c.data) << c.event;
    }
    // Invalid UTF-8 inside a string must not throw while being written back out.
    json raw = json::object();
    // Set directly, because the parser would reject this byte. By default the JSON library also
    // throws when it writes invalid UTF-8; here the bad byte becomes U+FFFD, the bytes EF BF BD.
    raw["data"] = std::string("a\xFF");
    EXPECT_EQ(parseAuditEvent(raw).data, "\"a\xEF\xBF\xBD\"");

    EXPECT_EQ(parseAuditPage(json::parse(R"({"items": [{}, {}, {}], "next_before_id": 481})")).next_before_id, 481);
    // A bare array has no cursor, and 0 stands for none.
    EXPECT_EQ(parseAuditPage(json::parse(R"([{}])")).next_before_id, 0);
}

// The id is the one thing a listing must have; without it there is an error instead of a record.
// Other fields that are missing or of the wrong type get a plain value.
TEST(DeveloperRecords, GameListingsAndTheirMedia) {
    const zg::Result<Game> bare = parseGame(json::parse(R"({"id": 42})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, "42");
    EXPECT_EQ(bare->status, "") << "a listing without a status reads it empty, not as a draft";
    EXPECT_EQ(bare->update_policy, "");
    // The defaults of a new record differ from what parsing gives for missing keys, so a parser
    // that merely left the defaults alone would show a draft the server never mentioned.
    EXPECT_EQ(Game().status, "draft");
    EXPECT_EQ(Game().update_policy, "optional");

    for (const char* bad : {R"({"id": ""})", R"({"name": "x"})", "[]", R"("g")", "null"}) {
        const zg::Result<Game> game = parseGame(json::parse(bad));
        ASSERT_FALSE(game) << bad;
        EXPECT_EQ(game.error(), Error(Error::Kind::InvalidData, "invalid_data", "malformed game listing")) << bad;
    }

    // Covers lists of mixed content: platforms keep only strings, and screenshots keep only
    // objects with a text url, so {"url": 5}, {} and the bare string are dropped. Trailers sent as
    // an object count as no list at all.
    const json answer = json::parse(R"({"id": "g", "reviews_enabled": "true", "platforms": ["linux-x64", 3, null, "windows-x64"],
        "screenshots": [{"url": "https://a/1.png", "thumbnail_url": "https://a/t.png"}, {"url": 5}, {}, "https://a/2.png"],
        "trailers": {"url": "https://a/t.mp4"}})");
    const Game game = *parseGame(answer);
    EXPECT_EQ(game.platforms, (std::vector<std::string>{"linux-x64", "windows-x64"}));
    EXPECT_EQ(game.screenshots, (std::vector<std::string>{"https://a/1.png"}));
    EXPECT_EQ(game.screenshots_json, answer["screenshots"]) << "the received array is kept whole";
    EXPECT_TRUE(game.trailers.empty());
    EXPECT_EQ(game.trailers_json, json::array());
    EXPECT_FALSE(game.reviews_enabled);

    // One bad entry does not fail the list: the entry with an empty id and the 5 are left out, and
    // "b" moves up to index 1.
    const zg::Result<std::vector<Game>> games =
        gamesFromAnswer(json::parse(R"({"items": [{"id": "a"}, {"id": ""}, 5, {"id": "b"}]})"));
    ASSERT_TRUE(games);
    ASSERT_EQ(games->size(), 2u);
    EXPECT_EQ((*games)[1].id, "b");
    EXPECT_TRUE(gamesFromAnswer(json::parse(R"({"items": {}})"))->empty());
    const Error offline(Error::Kind::Network, "network_error", "offline");
    // An error passed in comes out unchanged, so callers can chain this straight onto a request's
    // result.
    EXPECT_EQ(gamesFromAnswer(std::unexpected(offline)).error(), offline);
    EXPECT_EQ(gameFromAnswer(json::parse("[]")).error().message, "malformed game listing");
}

TEST(DeveloperRecords, ChangedStringListsAreSentWhole) {
    // Starts from an empty patch, so an unchanged list must leave it as {}, with no key at all.
    const auto patched = [](std::vector<std::string> loaded, std::vector<std::string> edited) {
        json patch = json::object();
        patchStringList(patch, "platforms", loaded.cbegin(), loaded.cend(), edited);
        return patch;
    };
    // Order matters: the same names in another order count as a change. An emptied list is sent as
    // [] and not left out, and entries are compared and sent without trimming.
    EXPECT_EQ(patched({"a", "b"}, {"b", "a"}), json::parse(R"({"platforms": ["b", "a"]})"));
    EXPECT_EQ(patched({"a"}, {}), json::parse(R"({"platforms": []})"));
    EXPECT_EQ(patched({"a", "b"}, {"a", "b"}), json::object());
    EXPECT_EQ(patched({"a"}, {"a "}), json::parse(R"({"platforms": ["a "]})"));
}

TEST(DeveloperRecords, OperationsRecords) {
    const std::vector<Release> releases =
        parseReleases(json::parse(R"([{"id": "r1", "rollout_percent": 25.9, "required": "true"}, 7])"));
    // An entry that is not an object still takes its place as a default record, so the count
    // matches the answer. Game listings differ: there such entries are dropped.
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].rollout_percent, 25);
    EXPECT_FALSE(releases[0].required);
    EXPECT_EQ(releases[1], Release());
    // A rollout that is not a number falls back to 100, while a real 0 stays 0.
    EXPECT_EQ(parseRelease(json::parse(R"({"rollout_percent": "50"})")).rollout_percent, 100);
    EXPECT_EQ(parseRelease(json::parse(R"({"rollout_percent": 0})")).rollout_percent, 0);

    Page<Build> builds = parseBuildPage(json::parse(R"({"items": [{"total_size": 1536.7, "file_count": "3"}, {}]})"));
    EXPECT_EQ(builds.total, 2);
    EXPECT_EQ(builds.items[0].total_size, 1536);
    EXPECT_EQ(builds.items[0].file_count, 0);
    // A total in the answer wins over the number of items on this page.
    EXPECT_EQ(parseBuildPage(json::parse(R"({"items": [{}, {}], "total": 250})")).total, 250);

    // Averages take whole numbers as well as fractions, but the text "12" reads as 0. A point that
    // is not an object becomes an empty date with 0 users, so the series keeps its length.
    const Metrics metrics = parseMetrics(json::parse(
        R"({"owners": 5, "avg_dau_7d": 12, "avg_dau_30d": "12", "dau": [{"date": "2026-12-01", "users": 4}, 3]})"));
    EXPECT_EQ(metrics.owners, 5);
    EXPECT_DOUBLE_EQ(metrics.avg_dau_7d, 12.0);
    EXPECT_DOUBLE_EQ(metrics.avg_dau_30d, 0.0);
    EXPECT_EQ(metrics.dau, (std::vector<DauPoint>{{"2026-12-01", 4}, {"", 0}}));
    EXPECT_TRUE(parseMetrics(json::parse(R"({"dau": {}})")).dau.empty());

    const struct {
        const char* review;
        const char* metadata;
    } reviews[] = {{R"({"metadata": {"b": 1, "a": 2}})", R"({"a":2,"b":1})"},
                   {R"({"metadata": 5})", "5"},
                   {R"({"metadata": "s"})", R"("s")"},
                   {R"({"metadata": null})", ""},
                   {R"({})", ""}};
    for (const auto& c : reviews) EXPECT_EQ(parseScoreReview(json::parse(c.review)).metadata, c.metadata) << c.review;

    // The result is just the id of the release that was rolled back, and empty text when the
    // answer names none.
    EXPECT_EQ(parseRollback(json::parse(R"({})")), "");
    EXPECT_EQ(parseRollback(json::parse(R"({"rolled_back_release_id": 8})")), "8");
    EXPECT_EQ(parseNewCredential(json::parse(R"({"client_id": "c", "client_secret": "s"})")).client_secret, "s");
    EXPECT_EQ(parseCredentials(json::parse(R"({"items": [{"client_id": "c", "revoked_at": "t"}]})")).at(0).revoked_at, "t");
    EXPECT_EQ(parseAnnouncement(json::parse(R"({"id": "a"})")).game_id, "");
}

TEST(DeveloperRecords, TheLiveReleaseIsTheLatestByTimeNotByText) {
    // The platform is the same for all, so the channel alone decides which releases compete here.
    const auto release = [](std::string id, std::string channel, std::string createdAt, std::string rolledBack = "") {
        Release r;
        r.id = std::move(id);
        r.channel = std::move(channel);
        r.platform = "linux-x64";
        r.created_at = std::move(createdAt);
        r.rolled_back_at = std::move(rolledBack);
        return r;
    };
    const ActiveReleases active = activeReleases({
        // 10:00 UTC written with an offset sorts after 09:30Z as text but is earlier.
        release("late-by-text", "stable", "2026-12-01T12:00:00+02:00"),
        release("later", "stable", "2026-12-01T11:30:00Z"),
        release("first-tie", "beta", "2026-12-01T10:00:00Z"),
        release("second-tie", "beta", "2026-12-01T10:00:00.000Z"),
        release("rolled-back", "beta", "2026-12-02T10:00:00Z", "2026-12-02T11:00:00Z"),
        release("unreadable", "nightly", "soon"),
        release("readable", "nightly", "2026-01-01T00:00:00Z"),
    });
    // One entry per pair of channel and platform, so seven releases leave three.
    ASSERT_EQ(active.size(), 3u);
    // 12:00 at +02:00 is 10:00 UTC, which is before 11:30 UTC, although as text "12:00" sorts
    // after "11:30".
    EXPECT_EQ(active.at({"stable", "linux-x64"}).id, "later");
    // With and without milliseconds the two times are equal, and the one listed first stays. The
    // newer beta release was rolled back, so it does not compete.
    EXPECT_EQ(active.at({"beta", "linux-x64"}).id, "first-tie");
    // A time that cannot be read loses to one that can, even when it is listed first.
    EXPECT_EQ(active.at({"nightly", "linux-x64"}).id, "readable");
}

TEST(DeveloperRecords, AchievementsLeaderboardsAndSeasons) {
    const std::vector<Achievement> achievements = parseAchievements(json::parse(R"({"items": [
        {"key": 7, "points": 12.9, "progress_target": 5, "hidden": 1},
        "x",
        {"key": "b", "points": "3", "progress_target": 5.0},
        {"key": "b", "points": false}]})"));
    ASSERT_EQ(achievements.size(), 4u);
    EXPECT_EQ(achievements[0].key, "7");
    EXPECT_EQ(achievements[0].points, 12);
    EXPECT_EQ(achievements[0].progress_target, 5);
    EXPECT_FALSE(achievements[0].hidden);
    EXPECT_EQ(achievements[1], Achievement());
    // Points given as text fall back to 10 and are not read as 3.
    EXPECT_EQ(achievements[2].points, 10);
    // The target takes integers only: 5 is kept, while 5.0 leaves it unset although it is whole.
    // Points are looser and cut 12.9 to 12.
    EXPECT_FALSE(achievements[2].progress_target.has_value());
    EXPECT_EQ(achievements[3].points, 10) << "duplicate keys stay; a boolean point value falls back";

    const Leaderboard board = parseLeaderboard(json::parse(R"({"key": "k", "min_value": 0, "max_value": 0.5, "anomaly_detection": 0})"));
    EXPECT_EQ(board.order, "") << "the new-record words do not survive a missing key";
    EXPECT_EQ(board.metric, "");
    EXPECT_EQ(board.max_per_minute, 30);
    // A bound of 0 is a real bound and must not be confused with no bound. The 0.5 is no integer,
    // so the upper bound stays unset.
    EXPECT_EQ(board.min_value, 0);
    EXPECT_FALSE(board.max_value.has_value());
    // The 0 is not a boolean, so the default of true stands; a number does not switch detection
    // off.
    EXPECT_TRUE(board.anomaly_detection);

    const std::vector<Season> seasons = parseSeasons(json::parse(R"([{"id": 3, "starts_at": "2026-12-01T00:00:00Z"}, 1])"));
    EXPECT_EQ(seasons, (std::vector<Season>{{"3", "", "2026-12-01T00:00:00Z", ""}, {}}));
}

TEST(DeveloperRecords, ModesRatingModesProductsAndCatalogue) {
    // Sorted by sort_order, with a missing one counting as 0: e at -1, b at 0, d at 1, then a and
    // c at 2 in the order received. The name comes from key, or from mode when key is missing or
    // empty.
    const std::vector<GameMode> modes = parseGameModes(json::parse(R"([
        {"key": "a", "sort_order": 2}, {"mode": "b"}, {"key": "c", "sort_order": 2},
        {"key": "", "mode": "d", "sort_order": 1}, {"key": "e", "sort_order": -1}])"));
    std::vector<std::string> order;
    for (const GameMode& mode : modes) order.push_back(mode.mode);
    EXPECT_EQ(order, (std::vector<std::string>{"e", "b", "d", "a", "c"}));
    EXPECT_EQ(modes[1].name, "b");
    const GameMode three = parseGameMode(json::parse(R"({"min_players": 3})"));
    // A missing maximum follows the minimum, so the range is never upside down; with neither given
    // it is 1.
    EXPECT_EQ(three.max_players, 3);
    EXPECT_EQ(parseGameMode(json::parse("{}")).max_players, 1);

    // Null falls back to 32 like an absent value, while text of any kind reads as 0, even "24".
    EXPECT_DOUBLE_EQ(parseRatingMode(json::parse(R"({"k_factor": null})")).k_factor, 32.0);
    EXPECT_DOUBLE_EQ(parseRatingMode(json::parse(R"({"k_factor": "24"})")).k_factor, 0.0);
    EXPECT_DOUBLE_EQ(parseRatingMode(json::parse(R"({"k_factor": 24})")).k_factor, 24.0);
    EXPECT_EQ(parseRatingMode(json::parse("7")), RatingMode());

    const Product product = parseProduct(json::parse(
        R"({"sku": "base", "active": 0, "prices": [{"currency": "EUR", "amount": 9.99}, {"currency": "EUR", "amount": 999}, 3]})"));
    EXPECT_EQ(product.kind, "") << "a missing kind is not taken for a base game";
    // As with anomaly detection, a 0 is not taken for false, so the product stays active.
    EXPECT_TRUE(product.active);
    // Amounts are cut to whole units and not scaled: 9.99 becomes 9, not 999. Two prices in one
    // currency both stay, and the 3 becomes an empty price.
    EXPECT_EQ(product.prices, (std::vector<Price>{{"EUR", 9}, {"EUR", 999}, {"", 0}}));
    EXPECT_TRUE(parseProduct(json::parse(R"({"prices": {}})")).prices.empty());

    const zg::Result<std::vector<CatalogProduct>> catalog = catalogProductsFromAnswer(json::parse(R"({
        "dlc": [{"id": "d", "kind": "dlc", "price": {"currency": "EUR", "amount": 4.5}}],
        "editions": [{"id": "e1", "price": "free"}, {"id": "e2"}, {"id": "e3", "price": {"amount": 100}}]})"));
    ASSERT_TRUE(catalog);
    // Editions come before the dlc whatever their order in the answer, so the list reads e1, e2,
    // e3, d.
    ASSERT_EQ(catalog->size(), 4u);
    EXPECT_EQ((*catalog)[0].id, "e1");
    // A price that is not an object leaves the currency empty and does not drop the product.
    EXPECT_EQ((*catalog)[0].currency, "");
    EXPECT_EQ((*catalog)[2].currency, "") << "no default currency is put in";
    EXPECT_EQ((*catalog)[3], (CatalogProduct{"d", "dlc", "", "EUR", 4}));
    EXPECT_TRUE(catalogProductsFromAnswer(json::parse("[]"))->empty());
    // Not found means the game has no catalogue yet and gives an empty list; another error, such
    // as the server error below, is passed on.
    EXPECT_TRUE(catalogProductsFromAnswer(std::unexpected(Error(Error::Kind::NotFound, "not_found", "gone", 404)))->empty());
    const Error broken(Error::Kind::Server, "internal", "broken", 500);
    EXPECT_EQ(catalogProductsFromAnswer(std::unexpected(broken)).error(), broken);
}
