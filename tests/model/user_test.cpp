/*
 * Feeds JSON text to the model readers and checks either the whole value that comes out or the
 * exact error text. readOk takes a reader and a text and hands back the parsed value, while
 * expectProblems takes a reader and a table of text and message pairs. The tests share no state,
 * so their order does not matter. The expected messages name the path and the reason, which makes
 * both the wording and the order in which a reader visits its fields part of what is tested.
 */
#include "model/user.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::readOk;

// The final "unknown" member shows that extra keys do not make the reader fail. show_game_activity
// is false here because its default is true, so a reader that skipped it would be noticed.
TEST(UserReader, ReadsEveryField) {
    User u = readOk(parseUser, R"({
        "id": "u1", "handle": "alice", "display_name": "Alice", "email": "a@example.com",
        "email_verified": true, "avatar_url": "https://img/a.png", "bio": "hi",
        "created_at": "2023-11-14T22:13:20Z", "mfa_enabled": true,
        "privacy": {"profile_visibility": "private", "presence_visibility": "nobody",
                    "friend_requests": "friends_of_friends", "show_game_activity": false,
                    "leaderboard_visibility": "friends"},
        "roles": ["developer", {"slug": "admin", "name": "Administrator"}],
        "unknown": [1, 2, 3]})");
    User want;
    want.id = "u1";
    want.handle = "alice";
    want.display_name = "Alice";
    want.email = "a@example.com";
    want.email_verified = true;
    want.avatar_url = "https://img/a.png";
    want.bio = "hi";
    // The text 2023-11-14T22:13:20Z is 1700000000 seconds after the Unix epoch.
    want.created_at = 1700000000;
    want.mfa_enabled = true;
    want.privacy = {"private", "nobody", "friends_of_friends", false, "friends"};
    // A role may be a plain string or an object. From the object only the slug is kept, so
    // "Administrator" is dropped and the input order stays.
    want.roles = {"developer", "admin"};
    EXPECT_EQ(u, want);
}

TEST(UserReader, PrivacyDefaultsWhenAbsentNullOrEmpty) {
    const Privacy defaults{"public", "friends", "everyone", true, "public"};
    EXPECT_EQ(readOk(parseUser, R"({"id": "u"})").privacy, defaults);
    EXPECT_EQ(readOk(parseUser, R"({"id": "u", "privacy": null})").privacy, defaults);
    EXPECT_EQ(readOk(parsePrivacy, R"({})"), defaults);
    // An empty string counts as not given, so the result is "friends" and not "".
    EXPECT_EQ(readOk(parsePrivacy, R"({"presence_visibility": ""})").presence_visibility, "friends");
    EXPECT_EQ(readOk(parsePrivacy, R"({"presence_visibility": null})").presence_visibility, "friends");
    // A false that is present must win over the default of true.
    EXPECT_FALSE(readOk(parsePrivacy, R"({"show_game_activity": false})").show_game_activity);
}

// With two bad fields, the reader's own order decides, not the order in the text: in the "bio" and
// "email_verified" case, bio comes first in the JSON but email_verified is reported. A problem
// inside privacy keeps its full inner message behind the outer path, hence "user.privacy:
// privacy.…". Moving a read in the parser therefore changes these results.
TEST(UserReader, ReportsTheFirstProblemInReadingOrder) {
    expectProblems(parseUser, {
        {R"({})", "user.id: missing required field"},
        {R"({"id": null})", "user.id: missing required field"},
        {R"([])", "user: expected an object"},
        {R"({"id": "u", "privacy": "public"})", "user.privacy: expected an object"},
        {R"({"id": "u", "privacy": {"show_game_activity": "yes"}})",
         "user.privacy: privacy.show_game_activity: expected a boolean"},
        {R"({"id": "u", "privacy": {"profile_visibility": 1}})",
         "user.privacy: privacy.profile_visibility: expected a string"},
        // "email" is read before "email_verified"; "email_verified" before "bio".
        {R"({"id": "u", "email": 5, "email_verified": "yes"})", "user.email: expected a string"},
        {R"({"id": "u", "bio": 5, "email_verified": "yes"})", "user.email_verified: expected a boolean"},
        {R"({"id": "u", "created_at": 1.5})", "user.created_at: expected an RFC 3339 timestamp"},
        {R"({"id": "u", "roles": [1]})", "user.roles: expected strings"},
        {R"({"id": "u", "roles": "admin"})", "user.roles: expected an array"},
        {R"({"id": "u", "mfa_enabled": 1, "privacy": 3})", "user.mfa_enabled: expected a boolean"},
    });
}

TEST(PlayerReader, ReadsAndRefuses) {
    // Here created_at is a plain number and is taken as it is, where the user test gave it as
    // text.
    Player p = readOk(parsePlayer, R"({"id": "p1", "handle": "bob", "display_name": "Bob",
        "avatar_url": "a", "bio": "b", "created_at": 1700000000})");
    EXPECT_EQ(p, (Player{"p1", "bob", "Bob", "a", "b", 1700000000}));
    // An empty id passes the required check.
    EXPECT_EQ(readOk(parsePlayer, R"({"id": ""})"), Player{});
    // A null id is reported as missing, but a number as a wrong type. A timestamp without seconds,
    // such as 22:13Z, is refused and not rounded to second 0.
    expectProblems(parsePlayer, {
        {R"({})", "player.id: missing required field"},
        {R"({"id": null})", "player.id: missing required field"},
        {R"({"id": 5})", "player.id: expected a string"},
        {R"({"id": 5, "handle": 7})", "player.id: expected a string"},
        {R"([{"id": "p"}])", "player: expected an object"},
        {R"({"id": "p", "created_at": "2023-11-14T22:13Z"})", "player.created_at: malformed RFC 3339 timestamp"},
    });
}

TEST(SessionAndEntitlementReaders, ReadAndRefuse) {
    // Both time forms in one object: the number 10 stays 10, and the text twenty seconds past the
    // epoch becomes 20.
    EXPECT_EQ(readOk(parseSessionInfo, R"({"id": "s1", "device_name": "Desk", "platform": "linux-x64",
        "created_at": 10, "last_used_at": "1970-01-01T00:00:20Z", "current": true})"),
              (SessionInfo{"s1", "Desk", "linux-x64", 10, 20, true}));
    // A null revoked_at reads as 0.
    EXPECT_EQ(readOk(parseEntitlement, R"({"id": "e1", "product_id": "p", "game_id": "g", "kind": "game",
        "source": "purchase", "granted_at": 5, "revoked_at": null})"),
              (Entitlement{"e1", "p", "g", "game", "purchase", 5, 0}));
    expectProblems(parseSessionInfo, {
        {R"({"device_name": "x"})", "session.id: missing required field"},
        {R"({"id": "s", "current": "yes"})", "session.current: expected a boolean"},
    });
    expectProblems(parseEntitlement, {
        {R"({})", "entitlement.id: missing required field"},
        {R"("e1")", "entitlement: expected an object"},
        {R"({"id": "e", "granted_at": "soon"})", "entitlement.granted_at: malformed RFC 3339 timestamp"},
    });
}

} // namespace
} // namespace zg::model
