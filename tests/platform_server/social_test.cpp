/*
 * Drives the friend, block, notification, privacy and presence endpoints of a running server as
 * several players. A test signs its players in, acts through http with one player's token, then
 * checks the effect from another side, by a second request or by a frame pushed to a TestEvents
 * connection. Steps within a test build on each other: friendships, blocks and privacy settings
 * made early decide the answers expected later, so their order matters.
 */
#include "tests/platform_server/server_fixture.h"

#include <algorithm>

namespace zg::test {
namespace {

class Social : public ServerTest {
protected:
    // Signs in by handle, where demoToken uses the e-mail address. The display name is "Player "
    // plus the handle, which the tests compare with names in pushed frames. ASSERT macros can't be
    // used here, because they return without a value.
    zg::tools::TokenPair account(const std::string& handle) {
        EXPECT_TRUE(server->createAccount({handle + "@zenvar.test", "a long password", handle, "Player " + handle}));
        auto tokens = server->signIn(handle, "a long password");
        EXPECT_TRUE(tokens);
        return *tokens;
    }
};

TEST_F(Social, FriendRequestAcceptanceIsPushedToBothSides) {
    auto alice = account("alice");
    auto bob = account("bob");
    // Both connections are open before the request is sent, so the pushes it causes have a
    // listener.
    TestEvents bobEvents(server->port(), bob.accessToken);
    TestEvents aliceEvents(server->port(), alice.accessToken);
    ASSERT_TRUE(bobEvents.connected() && aliceEvents.connected());

    std::map<std::string, std::string> headers = {{"Authorization", "Bearer " + alice.accessToken}, {"Idempotency-Key", "0123456789abcdef0123456789abcdef"}};
    auto sent = http->send("POST", "/v1/friends/requests", nlohmann::json{{"handle", "bob"}}.dump(), headers);
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json()["status"], "pending");
    // The same key again is the same request, not a second one.
    auto again = http->send("POST", "/v1/friends/requests", nlohmann::json{{"handle", "bob"}}.dump(), headers);
    // Equal bodies show that the first answer is repeated; the single incoming entry checked below
    // shows that no second request was stored.
    EXPECT_EQ(again.json(), sent.json());
    auto frame = bobEvents.waitFor("friend.request");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["data"]["display_name"], "Player alice");

    auto incoming = http->get("/v1/friends/requests", bob.accessToken).json()["incoming"];
    ASSERT_EQ(incoming.size(), 1u);
    EXPECT_EQ(incoming[0]["from"]["handle"], "alice");
    EXPECT_EQ(http->get("/v1/friends/requests", alice.accessToken).json()["outgoing"].size(), 1u);
    std::string id = incoming[0]["id"];
    // Bob received the request, so he can't cancel it. The accept that follows uses the same id
    // and succeeds, so the refused cancel left the request pending.
    EXPECT_EQ(http->post("/v1/friends/requests/" + id + "/cancel", nullptr, bob.accessToken).status, 404);
    EXPECT_EQ(http->post("/v1/friends/requests/" + id + "/accept", nullptr, bob.accessToken).status, 200);
    EXPECT_TRUE(aliceEvents.waitFor("friend.accepted"));
    auto friends = http->get("/v1/friends", alice.accessToken).json()["items"];
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0]["user"]["handle"], "bob");
    // Bob's event connection is open, yet he counts as offline until he puts a presence himself.
    EXPECT_EQ(friends[0]["presence"]["state"], "offline");

    // Presence reaches friends; invisible looks offline.
    ASSERT_EQ(http->put("/v1/presence", {{"state", "in_game"}, {"game_id", "g_lanterns"}}, bob.accessToken).status, 200);
    // waitFor removes the frame it returns, so the next wait for this type needs a new push and
    // can't match this "in_game" frame again.
    auto presence = aliceEvents.waitFor("presence.updated");
    ASSERT_TRUE(presence);
    EXPECT_EQ((*presence)["data"]["state"], "in_game");
    EXPECT_EQ((*presence)["data"]["user_id"], bob.userId);
    http->put("/v1/presence", {{"state", "invisible"}}, bob.accessToken);
    auto hidden = aliceEvents.waitFor("presence.updated");
    ASSERT_TRUE(hidden);
    EXPECT_EQ((*hidden)["data"]["state"], "offline");
    EXPECT_EQ(http->put("/v1/presence", {{"state", "dancing"}}, bob.accessToken).status, 400);

    EXPECT_EQ(http->post("/v1/invites", {{"to_user_id", bob.userId}, {"game_id", "g_lanterns"}}, alice.accessToken).status, 200);
    auto invite = bobEvents.waitFor("invite.received");
    ASSERT_TRUE(invite);
    EXPECT_EQ((*invite)["data"]["from_display_name"], "Player alice");

    // Either friend can end the friendship: bob, who accepted, deletes it, and it disappears from
    // alice's list too.
    EXPECT_EQ(http->del("/v1/friends/" + alice.userId, bob.accessToken).status, 200);
    EXPECT_TRUE(aliceEvents.waitFor("friend.removed"));
    EXPECT_TRUE(http->get("/v1/friends", alice.accessToken).json()["items"].empty());
}

TEST_F(Social, RefusedRequestsAndBlocks) {
    auto alice = account("alice");
    auto bob = account("bob");
    // A request names its target by handle or by user_id: both together are refused, and so is
    // neither. The last body is spelled json::object() because empty braces would make a JSON null
    // instead of an empty object.
    struct Case {
        nlohmann::json body;
        int status;
        std::string code;
    } cases[] = {
        {{{"handle", "alice"}}, 400, "cannot_friend_self"},
        {{{"handle", "nobody_here"}}, 404, "player_not_found"},
        {{{"handle", "bob"}, {"user_id", bob.userId}}, 400, "invalid_request"},
        {nlohmann::json::object(), 400, "invalid_request"},
    };
    for (const Case& c : cases) {
        auto r = http->post("/v1/friends/requests", c.body, alice.accessToken);
        EXPECT_EQ(r.status, c.status) << c.body.dump();
        EXPECT_EQ(r.errorCode(), c.code) << c.body.dump();
    }
    EXPECT_EQ(http->post("/v1/blocks", {{"user_id", bob.userId}}, alice.accessToken).status, 200);
    EXPECT_EQ(http->get("/v1/blocks", alice.accessToken).json()["items"][0]["id"], bob.userId);
    // The block works in both directions: bob, who was blocked, can't send alice a request, and
    // alice's own search no longer finds him.
    EXPECT_EQ(http->post("/v1/friends/requests", {{"user_id", alice.userId}}, bob.accessToken).errorCode(), "blocked");
    EXPECT_TRUE(http->get("/v1/players/search?q=bo", alice.accessToken).json()["items"].empty());
    EXPECT_EQ(http->del("/v1/blocks/" + bob.userId, alice.accessToken).status, 200);
    // The same query finds bob once the block is lifted, so the empty result above came from the
    // block and not from the search text.
    EXPECT_EQ(http->get("/v1/players/search?q=bo", alice.accessToken).json()["items"][0]["handle"], "bob");
    // An empty query matches nobody rather than everybody.
    EXPECT_EQ(http->get("/v1/players/search?q=", alice.accessToken).json()["items"].size(), 0u);

    EXPECT_EQ(http->post("/v1/players/" + bob.userId + "/report", {{"reason", "spam"}, {"details", ""}}, alice.accessToken).status, 201);
    EXPECT_EQ(http->post("/v1/players/" + bob.userId + "/report", {{"reason", "rude"}}, alice.accessToken).status, 400);
    // No token is sent: with the default privacy settings a profile is public. Lookup by handle,
    // next, answers with the player itself, not with an items list.
    EXPECT_EQ(http->get("/v1/players/" + bob.userId).json()["handle"], "bob");
    EXPECT_EQ(http->get("/v1/players?handle=bob", alice.accessToken).json()["id"], bob.userId);
}

TEST_F(Social, NotificationsAreReadOneByOneOrAll) {
    std::string token = demoToken();
    auto items = http->get("/v1/notifications", token).json()["items"];
    // The steps below index items[0] and items[1], so fewer than two notifications must stop the
    // test here.
    ASSERT_GE(items.size(), 2u);
    // read_at changes type: it is the number 0 while unread and a string once read.
    for (const auto& n : items) EXPECT_EQ(n["read_at"], 0);
    std::string first = items[0]["id"];
    EXPECT_EQ(http->post("/v1/notifications/" + first + "/read", nullptr, token).status, 200);
    items = http->get("/v1/notifications", token).json()["items"];
    // Reading must not reorder the list, since the entry just marked is looked up again by
    // position.
    EXPECT_TRUE(items[0]["read_at"].is_string());
    EXPECT_EQ(items[1]["read_at"], 0);
    EXPECT_EQ(http->post("/v1/notifications/read-all", nlohmann::json::object(), token).status, 200);
    // The list is copied into a variable first. Looping directly over json()["items"] would,
    // before C++23, iterate a reference into a temporary that is already destroyed.
    nlohmann::json list1 = http->get("/v1/notifications", token).json()["items"];
    for (const auto& n : list1) EXPECT_TRUE(n["read_at"].is_string());
    EXPECT_EQ(http->post("/v1/notifications/n_missing/read", nullptr, token).status, 404);
}

TEST_F(Social, PrivacyDecidesWhoSeesAProfileAndWhoMayAsk) {
    auto alice = account("alice");
    auto bob = account("bob");
    auto carol = account("carol");
    // alice and bob are friends; carol knows bob.
    http->post("/v1/friends/requests", {{"handle", "bob"}}, alice.accessToken);
    // Asking back while the other's request is pending accepts it, so two opposite requests make a
    // friendship without an accept call. Bob ends up with two friends, alice and carol, who are
    // not friends with each other.
    http->post("/v1/friends/requests", {{"handle", "alice"}}, bob.accessToken);
    http->post("/v1/friends/requests", {{"handle", "bob"}}, carol.accessToken);
    http->post("/v1/friends/requests", {{"handle", "carol"}}, bob.accessToken);
    ASSERT_EQ(http->get("/v1/friends", bob.accessToken).json()["items"].size(), 2u);

    auto profile = [&](const zg::tools::TokenPair& viewer) { return http->get("/v1/players/" + alice.userId, viewer.accessToken); };
    ASSERT_EQ(http->put("/v1/me/privacy", {{"profile_visibility", "friends"}}, alice.accessToken).status, 200);
    EXPECT_EQ(profile(bob).status, 200);
    EXPECT_EQ(profile(carol).errorCode(), "profile_private");
    // A viewer without a token is treated like a stranger.
    EXPECT_EQ(http->get("/v1/players/" + alice.userId).errorCode(), "profile_private");
    ASSERT_EQ(http->put("/v1/me/privacy", {{"profile_visibility", "private"}}, alice.accessToken).status, 200);
    // "private" shuts out friends as well; the owner still sees the profile.
    EXPECT_EQ(profile(bob).errorCode(), "profile_private");
    EXPECT_EQ(profile(alice).status, 200);

    // Friends of friends: carol shares bob with alice, a stranger shares nobody.
    auto dave = account("dave");
    ASSERT_EQ(http->put("/v1/me/privacy", {{"friend_requests", "friends_of_friends"}}, alice.accessToken).status, 200);
    // Dave has no friends, so no path leads to alice. Carol reaches her in two steps, carol to bob
    // to alice, and her request is taken as pending.
    EXPECT_EQ(http->post("/v1/friends/requests", {{"handle", "alice"}}, dave.accessToken).errorCode(), "requests_closed");
    auto asked = http->post("/v1/friends/requests", {{"handle", "alice"}}, carol.accessToken);
    EXPECT_EQ(asked.status, 200) << asked.body;
    EXPECT_EQ(asked.json()["status"], "pending");
}

TEST_F(Social, ARequestFromAnotherPlayerArrivesLive) {
    std::string token = demoToken();
    TestEvents events(server->port(), token);
    ASSERT_TRUE(events.connected());
    // The control path acts in moss's name with the server's control token, so the test needs no
    // sign-in for moss.
    auto sent = http->control("/_control/friend-request", {{"from", "moss"}, {"to", "demo"}}, server->controlToken());
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json()["status"], "pending");
    auto frame = events.waitFor("friend.request");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["data"]["display_name"], "Moss Tanaka");
    // The two frames may arrive in either order, because waitFor leaves frames of other types
    // queued.
    EXPECT_TRUE(events.waitFor("notification"));
    auto incoming = http->get("/v1/friends/requests", token).json()["incoming"];
    // Searches the list instead of expecting one entry, as the demo account may hold other
    // incoming requests.
    EXPECT_TRUE(std::any_of(incoming.begin(), incoming.end(), [](const auto& r) { return r["from"]["handle"] == "moss"; }));
    // Asking back is accepting; a stranger account or a self request is refused.
    EXPECT_EQ(server->sendFriendRequest("demo", "moss"), "accepted");
    EXPECT_EQ(server->sendFriendRequest("demo", "demo"), "cannot_friend_self");
    EXPECT_EQ(server->sendFriendRequest("demo", "nobody_here"), "player_not_found");
    EXPECT_EQ(http->control("/_control/friend-request", {{"from", "nobody_here"}, {"to", "demo"}}, server->controlToken()).status, 404);
}

} // namespace
} // namespace zg::test
