// What each facade method puts on the wire: method, path with its query, body
// text (keys in sorted order, optional keys left out) and the auth headers.
#include "tests/services/platform_api_fixture.h"

#include <functional>

namespace zg::services {
namespace {

using zg::test::answer;
using zg::test::PlatformApiTest;
using zg::test::SentRequest;

// A callback for any result type that only notes that it ran.
struct Done {
    // Done is passed by value, and a copy of it may sit inside a callback while sendOne watches
    // its own. The shared_ptr makes the copies share one bool; with a plain bool member the wait
    // in sendOne would not see the flag change.
    std::shared_ptr<bool> flag = std::make_shared<bool>(false);
    template <class R>
    void operator()(R&&) const { *flag = true; }
};

// One table row: a facade call and the request it must produce. Rows fill the fields by position,
// so a new field belongs at the end with a default; put in the middle, it would shift the values
// of the existing rows.
struct Wire {
    const char* name;
    // The facade comes in as an argument, so most rows need no capture. A row may also ignore it
    // and call another PlatformApi, as the system key test does.
    std::function<void(PlatformApi&, Done)> call;
    const char* method;
    // Appended as it is to the base URL, so it starts with a slash and already holds the
    // percent-encoded text and the query.
    const char* path;
    const char* body;  // nullptr: no body at all
    // Only a row for a call made without a token writes this out, as a trailing false after the
    // body.
    bool auth = true;
};

// Runs rows through the fixture's facade and its recording transport. sendOne can also be used
// alone when a test looks at headers that a row has no field for.
class PlatformApiRequests : public PlatformApiTest {
protected:
    // Makes one facade call, waits for its callback and returns the request that was recorded
    // last. Only the request is judged: Done sets its flag for an error result just as for a
    // success, so a row does not show that an answer was read well.
    SentRequest sendOne(const Wire& w) {
        transport.setHandler([](const auto&, const auto&) { return answer(204); });
        // Requests of earlier rows stay in the transport's list, so the count is taken relative to
        // this call: with 3 requests recorded before it, exactly 4 are expected after it.
        std::size_t before = transport.sent().size();
        Done done;
        w.call(api, done);
        // The list must be read after this wait, since the request may not have been recorded when
        // the facade call returns.
        EXPECT_TRUE(zg::test::pumpUntil([&] { return *done.flag; })) << w.name;
        auto sent = transport.sent();
        // One call must mean one request, so a silent retry or an extra lookup fails here. EXPECT
        // is used because the fatal ASSERT macros cannot stand in a function that returns a value.
        EXPECT_EQ(sent.size(), before + 1) << w.name;
        return sent.back();
    }

    // Sends the rows one after another in the order written. The checks are non-fatal, so a wrong
    // row is reported and the ones after it still run.
    void expectWire(std::initializer_list<Wire> wires) {
        for (const Wire& w : wires) {
            // The checks below do not print the row themselves; the trace adds its name to a
            // failure in this round of the loop.
            SCOPED_TRACE(w.name);
            SentRequest r = sendOne(w);
            EXPECT_EQ(r.method, w.method);
            // The whole URL is compared as text, so the order of the query parameters and the
            // exact percent-encoding count too, not only their meaning.
            EXPECT_EQ(r.url, std::string("http://127.0.0.1:9/v1") + w.path);
            if (w.body) {
                EXPECT_EQ(r.body, w.body);
                // Comparing whole optionals makes a missing header an ordinary mismatch instead of
                // a read from an empty optional.
                EXPECT_EQ(r.header("Content-Type"), std::optional<std::string>("application/json"));
            } else {
                // A call without a body must not announce a type for one, so the header has to be
                // absent here; an empty value would fail as well.
                EXPECT_EQ(r.body, "");
                EXPECT_EQ(r.header("Content-Type"), std::nullopt);
            }
            if (w.auth) {
                EXPECT_EQ(r.header("Authorization"), std::optional<std::string>("Bearer tok-1"));
            } else {
                EXPECT_EQ(r.header("Authorization"), std::nullopt);
            }
            // One timeout in milliseconds is expected for all rows. A facade method with its own
            // timeout would need a further field in Wire.
            EXPECT_EQ(r.timeoutMs, 20000);
        }
    }
};

// Ids and search texts are encoded byte by byte, so user text cannot change the shape of the URL:
// "a b/c" becomes a%20b%2Fc and stays one path segment, and the two UTF-8 bytes of the accented
// letter become %C3%A9. Hyphen, dot, underscore and tilde stay as they are, as in "n-1.2_~". An
// empty search is still sent, as "q=".
TEST_F(PlatformApiRequests, AccountPlayersAndSocial) {
    // The limit of recentAchievements is held within 1 to 100 before it is sent: -7 and 0 become
    // 1, 12 and 100 stay, 250 becomes 100. The POST and DELETE rows carry no body, since the path
    // alone says what to do.
    expectWire({
        {"me", [](PlatformApi& a, Done d) { a.me(d); }, "GET", "/me", nullptr},
        {"privacy", [](PlatformApi& a, Done d) { a.privacy(d); }, "GET", "/me/privacy", nullptr},
        {"player", [](PlatformApi& a, Done d) { a.player("a b/c", d); }, "GET", "/players/a%20b%2Fc", nullptr},
        {"playerByHandle", [](PlatformApi& a, Done d) { a.playerByHandle("caf\xC3\xA9", d); }, "GET",
         "/players?handle=caf%C3%A9", nullptr},
        {"searchPlayers empty", [](PlatformApi& a, Done d) { a.searchPlayers("", d); }, "GET", "/players/search?q=",
         nullptr},
        {"searchPlayers", [](PlatformApi& a, Done d) { a.searchPlayers("a&b=c", d); }, "GET",
         "/players/search?q=a%26b%3Dc", nullptr},
        {"playerAchievements", [](PlatformApi& a, Done d) { a.playerAchievements("p 1", d); }, "GET",
         "/players/p%201/achievements", nullptr},
        {"recentAchievements 0", [](PlatformApi& a, Done d) { a.recentAchievements(0, d); }, "GET",
         "/me/achievements/recent?limit=1", nullptr},
        {"recentAchievements 12", [](PlatformApi& a, Done d) { a.recentAchievements(12, d); }, "GET",
         "/me/achievements/recent?limit=12", nullptr},
        {"recentAchievements 100", [](PlatformApi& a, Done d) { a.recentAchievements(100, d); }, "GET",
         "/me/achievements/recent?limit=100", nullptr},
        {"recentAchievements 250", [](PlatformApi& a, Done d) { a.recentAchievements(250, d); }, "GET",
         "/me/achievements/recent?limit=100", nullptr},
        {"recentAchievements -7", [](PlatformApi& a, Done d) { a.recentAchievements(-7, d); }, "GET",
         "/me/achievements/recent?limit=1", nullptr},
        {"sessions", [](PlatformApi& a, Done d) { a.sessions(d); }, "GET", "/auth/sessions", nullptr},
        {"revokeSession", [](PlatformApi& a, Done d) { a.revokeSession("s/1", d); }, "DELETE", "/auth/sessions/s%2F1",
         nullptr},
        {"friends", [](PlatformApi& a, Done d) { a.friends(d); }, "GET", "/friends", nullptr},
        {"friendRequests", [](PlatformApi& a, Done d) { a.friendRequests(d); }, "GET", "/friends/requests", nullptr},
        {"respond decline", [](PlatformApi& a, Done d) { a.respondFriendRequest("42", "decline", d); }, "POST",
         "/friends/requests/42/decline", nullptr},
        {"respond accept", [](PlatformApi& a, Done d) { a.respondFriendRequest("r 1", "accept", d); }, "POST",
         "/friends/requests/r%201/accept", nullptr},
        {"respond cancel", [](PlatformApi& a, Done d) { a.respondFriendRequest("r", "cancel", d); }, "POST",
         "/friends/requests/r/cancel", nullptr},
        {"removeFriend", [](PlatformApi& a, Done d) { a.removeFriend("u?1", d); }, "DELETE", "/friends/u%3F1", nullptr},
        {"blocks", [](PlatformApi& a, Done d) { a.blocks(d); }, "GET", "/blocks", nullptr},
        {"unblockPlayer", [](PlatformApi& a, Done d) { a.unblockPlayer("u1", d); }, "DELETE", "/blocks/u1", nullptr},
        {"notifications", [](PlatformApi& a, Done d) { a.notifications(d); }, "GET", "/notifications", nullptr},
        {"markNotificationRead", [](PlatformApi& a, Done d) { a.markNotificationRead("n-1.2_~", d); }, "POST",
         "/notifications/n-1.2_~/read", nullptr},
    });
}

// CatalogQuery is filled in the order text, category, sort, offset, limit, while the URL has sort
// first. An empty sort turns into "popular", and an empty text or category is left out. So {"",
// "", "", -5, 0} gives sort=popular&offset=0&limit=1: the offset is raised to 0 and the limit to
// 1, and a limit of 500 is lowered to 100.
TEST_F(PlatformApiRequests, CatalogueStoreAndCommerce) {
    // The flag of setWishlisted picks the verb on one path: PUT adds, DELETE removes. A percent
    // sign in an id is encoded itself, so "o%1" goes out as o%251 and is not taken for a finished
    // escape. An empty game id is not refused locally; it leaves the path ending in a slash.
    expectWire({
        {"catalog default", [](PlatformApi& a, Done d) { a.catalog(CatalogQuery{}, d); }, "GET",
         "/catalog/games?sort=popular&offset=0&limit=50", nullptr},
        {"catalog full",
         [](PlatformApi& a, Done d) { a.catalog(CatalogQuery{"space sim", "rpg", "popular", 40, 20}, d); }, "GET",
         "/catalog/games?sort=popular&q=space%20sim&category=rpg&offset=40&limit=20", nullptr},
        {"catalog clamped", [](PlatformApi& a, Done d) { a.catalog(CatalogQuery{"", "", "", -5, 0}, d); }, "GET",
         "/catalog/games?sort=popular&offset=0&limit=1", nullptr},
        {"catalog limit 500", [](PlatformApi& a, Done d) { a.catalog(CatalogQuery{"", "", "new", 0, 500}, d); }, "GET",
         "/catalog/games?sort=new&offset=0&limit=100", nullptr},
        {"catalog injection", [](PlatformApi& a, Done d) { a.catalog(CatalogQuery{"a&b=c", "x y", "p", 0, 10}, d); },
         "GET", "/catalog/games?sort=p&q=a%26b%3Dc&category=x%20y&offset=0&limit=10", nullptr},
        {"game", [](PlatformApi& a, Done d) { a.game("alpha", d); }, "GET", "/catalog/games/alpha", nullptr},
        {"game empty", [](PlatformApi& a, Done d) { a.game("", d); }, "GET", "/catalog/games/", nullptr},
        {"reviews", [](PlatformApi& a, Done d) { a.reviews("g 1", d); }, "GET", "/catalog/games/g%201/reviews", nullptr},
        {"categories", [](PlatformApi& a, Done d) { a.categories(d); }, "GET", "/catalog/categories", nullptr},
        {"seriesList", [](PlatformApi& a, Done d) { a.seriesList(d); }, "GET", "/catalog/series", nullptr},
        {"series", [](PlatformApi& a, Done d) { a.series("s+1", d); }, "GET", "/catalog/series/s%2B1", nullptr},
        {"announcements", [](PlatformApi& a, Done d) { a.announcements(d); }, "GET", "/catalog/announcements", nullptr},
        {"wishlist", [](PlatformApi& a, Done d) { a.wishlist(d); }, "GET", "/wishlist", nullptr},
        {"wishlist add", [](PlatformApi& a, Done d) { a.setWishlisted("p/1", true, d); }, "PUT", "/wishlist/p%2F1",
         nullptr},
        {"wishlist remove", [](PlatformApi& a, Done d) { a.setWishlisted("p/1", false, d); }, "DELETE",
         "/wishlist/p%2F1", nullptr},
        {"orders", [](PlatformApi& a, Done d) { a.orders(d); }, "GET", "/commerce/orders", nullptr},
        {"order", [](PlatformApi& a, Done d) { a.order("o%1", d); }, "GET", "/commerce/orders/o%251", nullptr},
        {"entitlements", [](PlatformApi& a, Done d) { a.entitlements(d); }, "GET", "/entitlements", nullptr},
    });
}

// Leaderboard paging follows the same bounds as the catalogue: offset -3 becomes 0, limit 0
// becomes 1 and limit 250 becomes 100. An empty scope is written out as "global", while "friends"
// is passed on. As with the wishlist, setFavorite chooses between PUT and DELETE.
TEST_F(PlatformApiRequests, LibraryAndGameData) {
    expectWire({
        {"library", [](PlatformApi& a, Done d) { a.library(d); }, "GET", "/library", nullptr},
        {"favorite on", [](PlatformApi& a, Done d) { a.setFavorite("a/b", true, d); }, "PUT", "/library/a%2Fb/favorite",
         nullptr},
        {"favorite off", [](PlatformApi& a, Done d) { a.setFavorite("a/b", false, d); }, "DELETE",
         "/library/a%2Fb/favorite", nullptr},
        {"heartbeat", [](PlatformApi& a, Done d) { a.heartbeatPlaySession("s 1", d); }, "POST",
         "/play-sessions/s%201/heartbeat", nullptr},
        {"end", [](PlatformApi& a, Done d) { a.endPlaySession("s1", d); }, "POST", "/play-sessions/s1/end", nullptr},
        {"achievements", [](PlatformApi& a, Done d) { a.achievements("g1", d); }, "GET", "/games/g1/achievements",
         nullptr},
        {"leaderboards", [](PlatformApi& a, Done d) { a.leaderboards("g1", d); }, "GET", "/games/g1/leaderboards",
         nullptr},
        {"entries clamped", [](PlatformApi& a, Done d) { a.leaderboardEntries("g1", "time trial", "", -3, 0, d); },
         "GET", "/games/g1/leaderboards/time%20trial/entries?scope=global&offset=0&limit=1", nullptr},
        {"entries friends", [](PlatformApi& a, Done d) { a.leaderboardEntries("g1", "k", "friends", 20, 250, d); },
         "GET", "/games/g1/leaderboards/k/entries?scope=friends&offset=20&limit=100", nullptr},
        {"cloudSaves", [](PlatformApi& a, Done d) { a.cloudSaves("g/1", d); }, "GET", "/games/g%2F1/saves", nullptr},
    });
}

// Bodies are compared as text, so key order matters: bio comes before display_name although the
// display name is the first argument. Texts are neither trimmed nor dropped when empty: " Alice "
// keeps its spaces and the empty bio is sent, which lets a player clear it.
TEST_F(PlatformApiRequests, AccountWritesCarryTheirBodies) {
    // The four texts all differ, so two swapped fields would show up in the expected body. The
    // order here is profile, presence, friend requests, game activity, leaderboard.
    model::Privacy p{"friends", "nobody", "friends_of_friends", false, "private"};
    // The two e-mail calls end in false: they must work for someone who cannot sign in, so no
    // token goes with them. A false flag is a real value, so "approve" is written out and not
    // treated as a left-out key.
    expectWire({
        {"updateProfile", [](PlatformApi& a, Done d) { a.updateProfile(" Alice ", "", d); }, "PATCH", "/me/profile",
         R"({"bio":"","display_name":" Alice "})"},
        {"setPrivacy", [p](PlatformApi& a, Done d) { a.setPrivacy(p, d); }, "PUT", "/me/privacy",
         R"({"friend_requests":"friends_of_friends","leaderboard_visibility":"private","presence_visibility":"nobody","profile_visibility":"friends","show_game_activity":false})"},
        {"changePassword", [](PlatformApi& a, Done d) { a.changePassword("", "n3w-secret", d); }, "POST",
         "/auth/password/change", R"({"current_password":"","new_password":"n3w-secret"})"},
        {"resendVerification", [](PlatformApi& a, Done d) { a.resendVerification("a@example.com", d); }, "POST",
         "/auth/resend-verification", R"({"email":"a@example.com"})", false},
        {"forgotPassword", [](PlatformApi& a, Done d) { a.forgotPassword("a@example.com", d); }, "POST",
         "/auth/password/forgot", R"({"email":"a@example.com"})", false},
        {"approveDevice", [](PlatformApi& a, Done d) { a.approveDevice("abcd-efgh", false, d); }, "POST",
         "/auth/device/approve", R"({"approve":false,"user_code":"abcd-efgh"})"},
    });
}

// Which empty texts are left out depends on the call. setPresence drops an empty game id and an
// empty status, and sendInvite drops an empty message, but reportPlayer sends "details" even when
// it is empty. The flag of sendFriendRequest decides whether the text travels as "handle" or as
// "user_id".
TEST_F(PlatformApiRequests, SocialAndStoreWritesCarryTheirBodies) {
    // The status text of setPresence is nested one level down, inside "rich". In the last row the
    // single byte FF becomes the three bytes EF BF BD, the UTF-8 form of the replacement
    // character; its expected body is an ordinary literal because a raw one would not translate
    // the escapes.
    expectWire({
        {"submitReview", [](PlatformApi& a, Done d) { a.submitReview("g/1", false, "Meh", d); }, "PUT",
         "/catalog/games/g%2F1/reviews/me", R"({"body":"Meh","recommended":false})"},
        {"checkout", [](PlatformApi& a, Done d) { a.checkout("p1", "EUR", d); }, "POST", "/commerce/checkout",
         R"({"currency":"EUR","product_id":"p1"})"},
        {"startPlaySession", [](PlatformApi& a, Done d) { a.startPlaySession("g1", d); }, "POST", "/play-sessions",
         R"({"game_id":"g1"})"},
        {"friend by handle", [](PlatformApi& a, Done d) { a.sendFriendRequest("bob", true, d); }, "POST",
         "/friends/requests", R"({"handle":"bob"})"},
        {"friend by id", [](PlatformApi& a, Done d) { a.sendFriendRequest("u1", false, d); }, "POST",
         "/friends/requests", R"({"user_id":"u1"})"},
        {"blockPlayer", [](PlatformApi& a, Done d) { a.blockPlayer("u1", d); }, "POST", "/blocks", R"({"user_id":"u1"})"},
        {"presence bare", [](PlatformApi& a, Done d) { a.setPresence("online", "", "", d); }, "PUT", "/presence",
         R"({"state":"online"})"},
        {"presence game", [](PlatformApi& a, Done d) { a.setPresence("in_game", "g1", "", d); }, "PUT", "/presence",
         R"({"game_id":"g1","state":"in_game"})"},
        {"presence rich", [](PlatformApi& a, Done d) { a.setPresence("in_game", "g1", "Level 3", d); }, "PUT",
         "/presence", R"({"game_id":"g1","rich":{"status":"Level 3"},"state":"in_game"})"},
        {"invite bare", [](PlatformApi& a, Done d) { a.sendInvite("u1", "g1", "", d); }, "POST", "/invites",
         R"({"game_id":"g1","to_user_id":"u1"})"},
        {"invite message", [](PlatformApi& a, Done d) { a.sendInvite("u1", "g1", " join? ", d); }, "POST", "/invites",
         R"({"game_id":"g1","message":" join? ","to_user_id":"u1"})"},
        {"reportPlayer", [](PlatformApi& a, Done d) { a.reportPlayer("p 1", "spam", "", d); }, "POST",
         "/players/p%201/report", R"({"details":"","reason":"spam"})"},
        // Invalid UTF-8 in a typed text cannot break the request; it is replaced.
        {"invalid utf-8", [](PlatformApi& a, Done d) { a.submitReview("g", true, "ok\xFF", d); }, "PUT",
         "/catalog/games/g/reviews/me", "{\"body\":\"ok\xEF\xBF\xBD\",\"recommended\":true}"},
    });
}

// Method and path are left empty in these rows because sendOne does not look at them. The three
// keyed calls are compared with the same keys.front(), so this shows where a key is sent; that
// keys differ between calls is checked in the next test.
TEST_F(PlatformApiRequests, OnlyCheckoutAndFriendRequestsCarryAnIdempotencyKey) {
    SentRequest checkout = sendOne({"checkout", [](PlatformApi& a, Done d) { a.checkout("p1", "EUR", d); }, "", ""});
    SentRequest handle = sendOne({"friend", [](PlatformApi& a, Done d) { a.sendFriendRequest("bob", true, d); }, "", ""});
    SentRequest id = sendOne({"friend", [](PlatformApi& a, Done d) { a.sendFriendRequest("u", false, d); }, "", ""});
    // A block request is a POST with a body as well, which shows that the key depends on the call
    // and not on the verb.
    SentRequest other = sendOne({"block", [](PlatformApi& a, Done d) { a.blockPlayer("u", d); }, "", ""});
    EXPECT_EQ(checkout.header("Idempotency-Key"), std::optional<std::string>(keys.front()));
    EXPECT_EQ(handle.header("Idempotency-Key"), std::optional<std::string>(keys.front()));
    EXPECT_EQ(id.header("Idempotency-Key"), std::optional<std::string>(keys.front()));
    EXPECT_EQ(other.header("Idempotency-Key"), std::nullopt);
}

TEST_F(PlatformApiRequests, SystemKeysAreFreshForEveryCall) {
    // A second facade built from the client alone, without the fixture's key source. It shares the
    // client, so its requests land in the same transport list.
    PlatformApi systemKeys(client);
    std::vector<std::string> seen;
    for (int i = 0; i < 2; ++i) {
        // The facade handed in by sendOne is ignored in favour of systemKeys; the waiting and
        // counting still work.
        sendOne({"checkout", [&](PlatformApi&, Done d) { systemKeys.checkout("p1", "EUR", d); }, "", ""});
        auto key = transport.sent().back().header("Idempotency-Key");
        // Fatal, because the next lines read through the optional.
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->size(), 32u);
        // npos means that no character outside lower-case hex was found.
        EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << *key;
        seen.push_back(*key);
    }
    sendOne({"friend", [&](PlatformApi&, Done d) { systemKeys.sendFriendRequest("bob", true, d); }, "", ""});
    // A missing header becomes an empty text here, which the length check at the end then reports.
    seen.push_back(transport.sent().back().header("Idempotency-Key").value_or(""));
    // The first pair compares two calls of one method, the second pair two different methods.
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    EXPECT_EQ(seen[2].size(), 32u);
}

// An expired token makes the client send the checkout a second time. Both sends must carry one
// key, so that the server can tell a repeat from a second purchase.
TEST_F(PlatformApiRequests, CheckoutResentAfterARefreshKeepsItsKey) {
    // Atomic, so the handler may count on a thread other than the one running the test.
    std::atomic<int> n{0};
    answerWith([&](const SentRequest&, const platform::HttpRequest&) {
        // The first request gets the 401 and later ones get the order, so a result can only arrive
        // after a resend.
        return ++n == 1 ? zg::test::errorAnswer(401, "token_expired") : answer(200, R"({"id": "o1"})");
    });
    auto order = call<model::Order>([&](auto cb) { api.checkout("p1", "EUR", cb); });
    ASSERT_TRUE(order.has_value()) << order.error().message;
    auto sent = transport.sentTo("/commerce/checkout");
    // Fatal, because both entries are indexed below; it also proves that the checkout was sent
    // exactly twice.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].header("Idempotency-Key"), sent[1].header("Idempotency-Key"));
    // The comparison above would also hold if both headers were missing; this one pins the value.
    EXPECT_EQ(sent[1].header("Idempotency-Key"), std::optional<std::string>(keys.front()));
}

} // namespace
} // namespace zg::services
