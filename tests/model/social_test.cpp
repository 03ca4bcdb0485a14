/*
 * Tests the readers for presence, friends, friend requests, notifications and announcements. The
 * records nest: a friend holds a player and a presence, and a friend request holds the player on
 * the other side, so many cases check how an inner problem is carried outwards in the message.
 * Others check values the readers derive, such as a default state, a user id borrowed from the
 * friend, or the key chosen for the counterpart.
 */
#include "model/social.h"

#include "tests/model/reader_cases.h"

#include <gtest/gtest.h>

namespace zg::model {
namespace {

using zg::test::expectProblems;
using zg::test::readOk;

TEST(PresenceReader, ReadsRichStatusAndDefaultsTheState) {
    // The members of the rich object are flattened: its status and details become fields of
    // Presence itself.
    Presence p = readOk(parsePresence, R"({"user_id": "u", "state": "in_game", "game_id": "g",
        "lobby_id": "l", "rich": {"status": "Level 3", "details": "Boss"}, "updated_at": 7})");
    EXPECT_EQ(p, (Presence{"u", "in_game", "g", "l", "Level 3", "Boss", 7}));
    // Missing, null and empty state all give "offline", so callers need not handle an empty state.
    for (const char* text : {R"({})", R"({"state": null})", R"({"state": ""})"}) {
        EXPECT_EQ(readOk(parsePresence, text).state, "offline") << text;
    }
}

TEST(PresenceReader, RichProblemReturnsAtOnceAndWins) {
    // Problems inside rich are reported as "rich.status" without "presence." in front, but a rich
    // value that is no object is a problem of presence itself. With a bad user_id and a bad
    // rich.status the latter is returned, the reverse of the usual rule that the first problem
    // wins.
    expectProblems(parsePresence, {
        {R"({"state": 3})", "presence.state: expected a string"},
        {R"({"rich": "busy"})", "presence.rich: expected an object"},
        // The earlier user_id problem loses against the inline sub-object's own.
        {R"({"user_id": 5, "rich": {"status": 5}})", "rich.status: expected a string"},
        // The sub-object returns before "updated_at" is read.
        {R"({"rich": {"details": 1}, "updated_at": "bad"})", "rich.details: expected a string"},
        {R"({"updated_at": "bad"})", "presence.updated_at: malformed RFC 3339 timestamp"},
    });
}

TEST(FriendReader, PresenceUserIdFallsBackToTheFriend) {
    // No presence is sent, yet the friend gets one: offline and carrying the friend's own id.
    Friend f = readOk(parseFriend, R"({"user": {"id": "f1", "handle": "h"}, "since": 100})");
    EXPECT_EQ(f.user.id, "f1");
    EXPECT_EQ(f.since, 100);
    EXPECT_EQ(f.presence, (Presence{"f1", "offline", "", "", "", "", 0}));
    // An empty user_id is treated like a missing one and is filled from the friend.
    EXPECT_EQ(readOk(parseFriend, R"({"user": {"id": "f1"}, "presence": {"user_id": ""}})").presence.user_id, "f1");
    EXPECT_EQ(readOk(parseFriend, R"({"user": {"id": "f1"}, "presence": {"state": "online"}})").presence.user_id,
              "f1");
    // An id that was sent is kept even if it differs from the friend's; the reader does not
    // compare the two.
    EXPECT_EQ(readOk(parseFriend, R"({"user": {"id": "f1"}, "presence": {"user_id": "other"}})").presence.user_id,
              "other");
}

TEST(FriendReader, ChainsNestedMessages) {
    // The prefix grows with each level: a player without an id becomes "friend.user: player.id:
    // ...". Inside presence, a fault in rich shows as "friend.presence: rich.details: ...", with
    // no "presence." between them, because rich reports under its own name.
    expectProblems(parseFriend, {
        {R"({})", "friend.user: missing required field"},
        {R"({"user": null})", "friend.user: missing required field"},
        {R"({"user": {}})", "friend.user: player.id: missing required field"},
        {R"({"user": "f1"})", "friend.user: expected an object"},
        {R"({"user": {"id": "f"}, "presence": []})", "friend.presence: expected an object"},
        {R"({"user": {"id": "f"}, "presence": {"state": 1}})", "friend.presence: presence.state: expected a string"},
        {R"({"user": {"id": "f"}, "presence": {"rich": {"details": 2}}})",
         "friend.presence: rich.details: expected a string"},
        // First problem wins: "since" is read before "presence".
        {R"({"user": {"id": "f"}, "since": true, "presence": {"state": 1}})",
         "friend.since: expected an RFC 3339 timestamp"},
    });
}

// A request may name the other player under "from", "user" or "to", and the list it stands in
// decides which key is preferred.
TEST(FriendRequestsReader, ChoosesTheCounterpartKey) {
    struct Case {
        const char* element;
        const char* incomingUser;  // id of the player taken for a received request
        const char* outgoingUser;  // and for a sent one
    };
    // A received request prefers "from" and turns to the other keys when it is absent. A sent one
    // tries "to", then "user", then "from". With all three present, the first row gives F for
    // incoming and T for outgoing; without "to", the second row gives F and U.
    const Case cases[] = {
        {R"({"id": "r", "from": {"id": "F"}, "user": {"id": "U"}, "to": {"id": "T"}})", "F", "T"},
        {R"({"id": "r", "user": {"id": "U"}, "from": {"id": "F"}})", "F", "U"},
        {R"({"id": "r", "user": {"id": "U"}})", "U", "U"},
        {R"({"id": "r", "to": {"id": "T"}})", "T", "T"},
        {R"({"id": "r", "from": {"id": "F"}})", "F", "F"},
        // null counts as absent, so the next key in the order is tried
        {R"({"id": "r", "from": null, "user": {"id": "U"}})", "U", "U"},
        {R"({"id": "r", "to": null, "user": null, "from": {"id": "F"}})", "F", "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        // The same element goes into both lists, so one document shows both choices side by side.
        std::string body = std::string(R"({"incoming": [)") + c.element + R"(], "outgoing": [)" + c.element + "]}";
        FriendRequests r = readOk(parseFriendRequests, body.c_str());
        // Both counts are asserted before element 0 of either list is touched.
        ASSERT_EQ(r.incoming.size(), 1u);
        ASSERT_EQ(r.outgoing.size(), 1u);
        EXPECT_EQ(r.incoming[0].user.id, c.incomingUser);
        EXPECT_EQ(r.outgoing[0].user.id, c.outgoingUser);
        EXPECT_EQ(r.incoming[0].id, "r");
    }
}

TEST(FriendRequestsReader, ReadsListsAndReportsTheFirstBadElement) {
    // Both lists may be missing; the result is then two empty lists and not an error.
    EXPECT_EQ(readOk(parseFriendRequests, R"({})"), FriendRequests{});
    FriendRequests r = readOk(parseFriendRequests,
                              R"({"incoming": [{"id": "1", "from": {"id": "a"}, "created_at": 5},
                                               {"id": "2", "from": {"id": "b"}}],
                                  "outgoing": [{"id": "3", "to": {"id": "c"}}]})");
    ASSERT_EQ(r.incoming.size(), 2u);
    EXPECT_EQ(r.incoming[0].created_at, 5);
    EXPECT_EQ(r.incoming[1].user.id, "b");
    EXPECT_EQ(r.outgoing[0].user.id, "c");
    // When no key names a player, the message speaks of "to" in both directions, even for a
    // received request. A list ends at its first bad element, so the numeric id is reported and
    // not the element after it. Incoming is read before outgoing, which is why the last row does
    // not mention the 3.
    expectProblems(parseFriendRequests, {
        {R"({"incoming": {}})", "friend_requests.incoming: expected an array"},
        {R"({"incoming": [5]})", "friend_requests.incoming: friend_request: expected an object"},
        {R"({"incoming": [{"id": "1"}]})", "friend_requests.incoming: friend_request.to: missing required field"},
        {R"({"outgoing": [{"id": "1"}]})", "friend_requests.outgoing: friend_request.to: missing required field"},
        {R"({"incoming": [{"from": {"id": "a"}}]})", "friend_requests.incoming: friend_request.id: missing required field"},
        {R"({"incoming": [{"id": "1", "from": {}}]})",
         "friend_requests.incoming: friend_request.from: player.id: missing required field"},
        {R"({"incoming": [{"id": "1", "from": {"id": "a"}}, {"id": 2}, {"x": 1}]})",
         "friend_requests.incoming: friend_request.id: expected a string"},
        {R"({"incoming": [{"id": 1}], "outgoing": 3})", "friend_requests.incoming: friend_request.id: expected a string"},
    });
}

TEST(NotificationReader, KeepsDataRawAndReadsUnreadAsZero) {
    // Data may be any kind of JSON value. An object, an array, text and a number are tried, and
    // each must come back equal to what was sent.
    for (const char* data : {R"({"message": "hi"})", R"([1, 2])", R"("text")", R"(42)"}) {
        SCOPED_TRACE(data);
        // The sample is spliced in as raw JSON, so the text sample carries its own quotes.
        std::string body = std::string(R"({"id": "n", "type": "friend.request", "data": )") + data + "}";
        Notification n = readOk(parseNotification, body.c_str());
        EXPECT_EQ(n.data, nlohmann::json::parse(data));
        // No read_at was sent; 0 is how an unread notification is represented.
        EXPECT_EQ(n.read_at, 0);
    }
    // Missing and null data both end as JSON null, so a caller cannot tell them apart.
    EXPECT_TRUE(readOk(parseNotification, R"({"id": "n"})").data.is_null());
    EXPECT_TRUE(readOk(parseNotification, R"({"id": "n", "data": null})").data.is_null());
    EXPECT_EQ(readOk(parseNotification, R"({"id": "n", "created_at": 1, "read_at": 2})").read_at, 2);
    expectProblems(parseNotification, {
        {R"({"type": "x"})", "notification.id: missing required field"},
        {R"({"id": "n", "read_at": false})", "notification.read_at: expected an RFC 3339 timestamp"},
    });
}

TEST(AnnouncementReader, ReadsAndRefuses) {
    // The date has no time of day and is stored as midnight UTC, 1699920000.
    EXPECT_EQ(readOk(parseAnnouncement, R"({"id": "a", "title": "T", "body": "B", "url": "U", "game_id": "g",
        "published_at": "2023-11-14"})"),
              (Announcement{"a", "T", "B", "U", "g", 1699920000}));
    // Id is the required key here; a publication time that is neither seconds nor a date is
    // refused as malformed.
    expectProblems(parseAnnouncement, {
        {R"({})", "announcement.id: missing required field"},
        {R"({"id": "a", "published_at": "soon"})", "announcement.published_at: malformed RFC 3339 timestamp"},
    });
}

} // namespace
} // namespace zg::model
