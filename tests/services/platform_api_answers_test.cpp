// How the facade reads answers: errors pass unchanged, list shapes, the element
// readers of blocks, categories and the wishlist, the catalogue page, and the
// answers of checkout, friend requests, play sessions and privacy changes.
#include "tests/services/platform_api_fixture.h"

#include "core/main_queue.h"

namespace zg::services {
namespace {

using nlohmann::json;
using zg::test::answer;
using zg::test::errorAnswer;
using zg::test::PlatformApiTest;

using PlatformApiAnswers = PlatformApiTest;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Status 0 marks an error raised while reading a body, even when the HTTP answer itself was a 200
// or 204. Two list readers are held to this one text below: the one that also takes a bare array
// and the one that takes only an object with items.
const Error kNotAList(Error::Kind::InvalidData, "invalid_data", "expected {items:[...]}", 0);

// One call per kind of result: single object, bare list, flag, page, order, string and settings.
// Comparing the whole Error catches an adapter that keeps the kind but rewrites the code, the
// message or the 404 status.
TEST_F(PlatformApiAnswers, ErrorsReachEveryAdapterUnchanged) {
    answerAll(errorAnswer(404, "no_such_game", "No such game."));
    const Error want(Error::Kind::NotFound, "no_such_game", "No such game.", 404);
    EXPECT_EQ(call<model::GameDetail>([&](auto cb) { api.game("g", cb); }).error(), want);
    EXPECT_EQ(call<std::vector<model::Friend>>([&](auto cb) { api.friends(cb); }).error(), want);
    EXPECT_EQ(call<std::vector<model::Series>>([&](auto cb) { api.seriesList(cb); }).error(), want);
    EXPECT_EQ(call<bool>([&](auto cb) { api.removeFriend("u", cb); }).error(), want);
    EXPECT_EQ(call<model::Page<model::GameSummary>>([&](auto cb) { api.catalog({}, cb); }).error(), want);
    EXPECT_EQ(call<model::Order>([&](auto cb) { api.checkout("p", "EUR", cb); }).error(), want);
    EXPECT_EQ(call<std::string>([&](auto cb) { api.startPlaySession("g", cb); }).error(), want);
    EXPECT_EQ(call<model::Privacy>([&](auto cb) { api.setPrivacy({}, cb); }).error(), want);

    // This failure happens before there is any HTTP answer, so the kind alone tells it apart and
    // the status stays 0.
    answerWith([](const auto&, const auto&) -> Result<platform::HttpResponse> {
        return fail(Error::Kind::Network, "connect_failed", "could not connect");
    });
    auto network = call<bool>([&](auto cb) { api.setFavorite("g", true, cb); });
    // Only the kind and status are pinned here; the code and message are left open.
    ASSERT_FALSE(network);
    EXPECT_EQ(network.error().kind, Error::Kind::Network);
    EXPECT_EQ(network.error().status, 0);
}

// For calls that answer a bool, success depends on the status alone. A 200 whose body holds an
// error member still yields true, because the body is not interpreted.
TEST_F(PlatformApiAnswers, OkAcceptsAnySuccessBody) {
    for (const char* body : {"", "{}", "[]", R"({"error": {"code": "x", "message": "y"}})", "7"}) {
        SCOPED_TRACE(body);
        // An empty body goes out as 204 and the others as 200, so success with and without content
        // are both covered.
        answerAll(answer(std::string(body).empty() ? 204 : 200, body));
        auto result = call<bool>([&](auto cb) { api.unblockPlayer("u", cb); });
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(*result);
    }
}

TEST_F(PlatformApiAnswers, TypedHandsTheWholeAnswerToTheReader) {
    answerAll(answer(200, R"({"id": "u1", "handle": "alice"})"));
    auto user = call<model::User>([&](auto cb) { api.me(cb); });
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->handle, "alice");

    // An empty array is valid JSON, so it gets as far as the user reader. The refusal therefore
    // names the user, not the transport or the parser.
    answerAll(answer(200, "[]"));
    EXPECT_EQ(call<model::User>([&](auto cb) { api.me(cb); }).error(),
              Error(Error::Kind::InvalidData, "invalid_data", "user: expected an object", 0));
    // A profile change answered with no body is not a success.
    answerAll(answer(204));
    // The message starts with player, not user: a profile change is read as a Player, while the
    // call above reads a User.
    EXPECT_EQ(call<model::Player>([&](auto cb) { api.updateProfile("A", "", cb); }).error().message,
              "player: expected an object");
}

// leaderboards and seriesList accept a root array or an object with items; searchPlayers accepts
// only the object. Moving a call from one reader to the other changes which answers it refuses.
TEST_F(PlatformApiAnswers, ItemsOrArrayTakesBareArraysButItemsDoesNot) {
    for (const char* body : {R"([{"key": "a"}, {"key": "b"}])", R"({"items": [{"key": "a"}, {"key": "b"}]})"}) {
        SCOPED_TRACE(body);
        answerAll(answer(200, body));
        auto boards = call<std::vector<model::LeaderboardDef>>([&](auto cb) { api.leaderboards("g", cb); });
        ASSERT_TRUE(boards.has_value());
        ASSERT_EQ(boards->size(), 2u);
        EXPECT_EQ((*boards)[1].key, "b");
    }
    // Three ways to miss both shapes: an object without items, no body at all, and a JSON string
    // that merely spells items. None may turn into an empty list, which a caller could not tell
    // from a real one.
    for (const char* body : {R"({"list": []})", "", R"("items")"}) {
        SCOPED_TRACE(body);
        answerAll(answer(std::string(body).empty() ? 204 : 200, body));
        EXPECT_EQ(call<std::vector<model::Series>>([&](auto cb) { api.seriesList(cb); }).error(), kNotAList);
    }
    // The same root array shape that leaderboards took above is refused here.
    answerAll(answer(200, R"([{"id": "a"}])"));
    EXPECT_EQ(call<std::vector<model::Player>>([&](auto cb) { api.searchPlayers("a", cb); }).error(), kNotAList);
}

// The player is read from the user member when that is an object, and otherwise from the list
// element itself. Both forms may stand in one list, and the order is kept.
TEST_F(PlatformApiAnswers, BlockedPlayersComeFromTheirUserObjectOrTheElement) {
    answerAll(answer(200, R"({"items": [{"user": {"id": "a", "handle": "ann"}, "blocked_at": 5},
                                        {"id": "b", "handle": "bob"}]})"));
    auto players = call<std::vector<model::Player>>([&](auto cb) { api.blocks(cb); });
    ASSERT_TRUE(players.has_value());
    ASSERT_EQ(players->size(), 2u);
    EXPECT_EQ((*players)[0].handle, "ann");
    EXPECT_EQ((*players)[1].handle, "bob");

    // Here user is a string, so it is passed over and the element supplies the player, giving id c
    // and not a.
    answerAll(answer(200, R"({"items": [{"user": "a", "id": "c"}]})"));
    players = call<std::vector<model::Player>>([&](auto cb) { api.blocks(cb); });
    ASSERT_TRUE(players.has_value());
    EXPECT_EQ((*players)[0].id, "c");
    // The same fallback with no id on the element: the call fails on the missing player.id and
    // does not take the string a as an id.
    answerAll(answer(200, R"({"items": [{"user": "a"}]})"));
    EXPECT_EQ(call<std::vector<model::Player>>([&](auto cb) { api.blocks(cb); }).error().message,
              "player.id: missing required field");
}

// A missing name is replaced by the slug, so sim becomes the pair sim, sim. A name that is present
// but empty is kept, so x stays paired with an empty string.
TEST_F(PlatformApiAnswers, CategoriesArePairsOfSlugAndName) {
    answerAll(answer(200, R"({"items": [{"slug": "rpg", "name": "RPG"}, {"slug": "sim"}, {"slug": "x", "name": ""}]})"));
    auto pairs = call<Pairs>([&](auto cb) { api.categories(cb); });
    ASSERT_TRUE(pairs.has_value());
    EXPECT_EQ(*pairs, (Pairs{{"rpg", "RPG"}, {"sim", "sim"}, {"x", ""}}));
    // The slug has no substitute: without one, with a number in its place, or with an element that
    // is no object, the call fails with the same text.
    for (const char* element : {R"({"name": "RPG"})", R"({"slug": 5})", R"("rpg")"}) {
        SCOPED_TRACE(element);
        // The element is placed in a well-formed items list, so the error can come only from the
        // element reader and not from the list check.
        answerAll(answer(200, std::string(R"({"items": [)") + element + "]}"));
        EXPECT_EQ(call<Pairs>([&](auto cb) { api.categories(cb); }).error(),
                  Error(Error::Kind::InvalidData, "invalid_data", "category: expected {slug,name}", 0));
    }
}

// Each element may be a plain id or an object with product_id, even mixed in one list, and the
// list itself may be bare or under items. The ids come back in the order of the answer.
TEST_F(PlatformApiAnswers, WishlistTakesIdsOrProductObjects) {
    for (const char* body : {R"(["p1", {"product_id": "p2"}])", R"({"items": ["p1", {"product_id": "p2"}]})"}) {
        SCOPED_TRACE(body);
        answerAll(answer(200, body));
        auto ids = call<std::vector<std::string>>([&](auto cb) { api.wishlist(cb); });
        ASSERT_TRUE(ids.has_value());
        EXPECT_EQ(*ids, (std::vector<std::string>{"p1", "p2"}));
    }
    // An empty wishlist is a success with no ids, in either list shape.
    for (const char* body : {"[]", R"({"items": []})"}) {
        answerAll(answer(200, body));
        auto ids = call<std::vector<std::string>>([&](auto cb) { api.wishlist(cb); });
        ASSERT_TRUE(ids.has_value());
        EXPECT_TRUE(ids->empty());
    }
    // A member called id does not stand in for product_id, and the number 5 is not turned into
    // text.
    for (const char* body : {R"([{"id": "p"}])", R"([5])"}) {
        SCOPED_TRACE(body);
        answerAll(answer(200, body));
        EXPECT_EQ(call<std::vector<std::string>>([&](auto cb) { api.wishlist(cb); }).error(),
                  Error(Error::Kind::InvalidData, "invalid_data", "wishlist: expected product ids", 0));
    }
}

// A count that is missing or not a JSON integer reads as 0 and does not fail the page, whereas a
// bad item does.
TEST_F(PlatformApiAnswers, CatalogPageCountsOnlyJsonIntegers) {
    struct Case {
        const char* body;
        std::int64_t total, offset, limit;
    };
    // In the second row 120.0 is a JSON float and "40" a string, so both read as 0. In the last
    // row the total is 2^64-1, too large for a signed 64-bit value, and gives 0, while the offset
    // is exactly INT64_MAX and is kept.
    const Case cases[] = {
        {R"({"items": [], "total": 120, "offset": 40, "limit": 20})", 120, 40, 20},
        {R"({"items": [], "total": 120.0, "offset": "40", "limit": null})", 0, 0, 0},
        {R"({"items": [], "total": 7})", 7, 0, 0},
        {R"({"items": [], "total": true, "offset": [], "limit": {}})", 0, 0, 0},
        // Beyond the signed range: refused, never wrapped to a negative count.
        {R"({"items": [], "total": 18446744073709551615, "offset": 9223372036854775807})", 0, INT64_MAX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        answerAll(answer(200, c.body));
        auto page = call<model::Page<model::GameSummary>>([&](auto cb) { api.catalog({}, cb); });
        ASSERT_TRUE(page.has_value());
        EXPECT_TRUE(page->items.empty());
        EXPECT_EQ(page->total, c.total);
        EXPECT_EQ(page->offset, c.offset);
        EXPECT_EQ(page->limit, c.limit);
    }
    // An item needs an id but not a name: b is accepted here without one.
    answerAll(answer(200, R"({"items": [{"id": "a", "name": "A"}, {"id": "b"}], "total": 2})"));
    auto page = call<model::Page<model::GameSummary>>([&](auto cb) { api.catalog({}, cb); });
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(page->items.size(), 2u);
    EXPECT_EQ(page->items[0].name, "A");
    // One item without an id fails the whole page; the good item before it is not returned on its
    // own.
    answerAll(answer(200, R"({"items": [{"id": "a"}, {"name": "no id"}], "total": 2})"));
    EXPECT_EQ(call<model::Page<model::GameSummary>>([&](auto cb) { api.catalog({}, cb); }).error().message,
              "game.id: missing required field");
}

// The id passed to checkout is only a stand-by for an answer that names no product. An id in the
// answer wins over it.
TEST_F(PlatformApiAnswers, CheckoutFillsBothProductIdsWhenTheAnswerHasNone) {
    answerAll(answer(200, R"({"id": "o1", "status": "created", "checkout_url": "https://pay/o1",
                              "total": {"amount": 1999, "currency": "EUR"}})"));
    auto order = call<model::Order>([&](auto cb) { api.checkout("p1", "EUR", cb); });
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->product_id, "p1");
    EXPECT_EQ(order->total, (model::Price{1999, "EUR", "p1"}));
    EXPECT_EQ(order->checkout_url, "https://pay/o1");

    // The order's own p7 beats the argument p1 and also replaces the x inside total, so the order
    // and its price name the same product.
    answerAll(answer(200, R"({"id": "o2", "product_id": "p7", "total": {"amount": 5, "product_id": "x"}})"));
    order = call<model::Order>([&](auto cb) { api.checkout("p1", "EUR", cb); });
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->product_id, "p7");
    EXPECT_EQ(order->total.product_id, "p7");

    // The order id has no such stand-by: its absence is an error.
    answerAll(answer(200, R"({"status": "created"})"));
    EXPECT_EQ(call<model::Order>([&](auto cb) { api.checkout("p1", "EUR", cb); }).error().message,
              "order.id: missing required field");
}

// Checkout needs a well-formed key before it sends anything; an empty key and a malformed one are
// refused with the same code.
TEST_F(PlatformApiAnswers, CheckoutWithoutRandomBytesSendsNothing) {
    // The fixture hands out keys.front() at each call, so replacing the vector changes what the
    // next call draws. An empty string plays the part of failed randomness.
    keys = {""};
    // The transport would answer with a valid order, so an error can only have arisen before
    // sending.
    answerAll(answer(200, R"({"id": "o1"})"));
    auto order = call<model::Order>([&](auto cb) { api.checkout("p1", "EUR", cb); });
    EXPECT_EQ(order.error(), Error(Error::Kind::Internal, "random_failed", "no OS randomness", 0));
    keys = {"not-a-key"};
    EXPECT_EQ(call<model::Order>([&](auto cb) { api.checkout("p1", "EUR", cb); }).error().code, "random_failed");
    // Covers both refused checkouts above, and makes the later count of 1 belong to the friend
    // request alone.
    EXPECT_EQ(transport.sent().size(), 0u);
    // A friend request may still go out without a key.
    keys = {""};
    answerAll(answer(200, R"({"status": "pending"})"));
    EXPECT_EQ(call<std::string>([&](auto cb) { api.sendFriendRequest("bob", true, cb); }).value_or(""), "pending");
    ASSERT_EQ(transport.sent().size(), 1u);
    // The header must be left out, not sent empty.
    EXPECT_EQ(transport.sent()[0].header("Idempotency-Key"), std::nullopt);
}

TEST_F(PlatformApiAnswers, FriendRequestAndPlaySessionAnswers) {
    const Error badFriend(Error::Kind::InvalidData, "invalid_data", "malformed friend request response", 0);
    const Error badSession(Error::Kind::InvalidData, "invalid_data", "malformed play session response", 0);
    // An absent optional means the call must fail as malformed; a present one, even an empty
    // string, is the expected success.
    struct Case {
        int status;
        const char* body;
        std::optional<std::string> friendStatus;
        std::optional<std::string> sessionId;
    };
    // One body answers both calls, so each object row carries status and id. Only the type counts:
    // empty strings pass and numbers do not. In the array row the object inside is not searched
    // for.
    const Case cases[] = {
        {200, R"({"status": "accepted", "id": "ps1"})", "accepted", "ps1"},
        {200, R"({"status": "", "id": ""})", "", ""},
        {200, R"({"status": 1, "id": 2})", std::nullopt, std::nullopt},
        {200, R"([{"status": "accepted", "id": "x"}])", std::nullopt, std::nullopt},
        {204, "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        answerAll(answer(c.status, c.body));
        auto status = call<std::string>([&](auto cb) { api.sendFriendRequest("u", false, cb); });
        auto session = call<std::string>([&](auto cb) { api.startPlaySession("g", cb); });
        if (c.friendStatus) {
            // No row expects a question mark, so a failed call cannot pass as a match, not even in
            // the row of empty strings.
            EXPECT_EQ(status.value_or("?"), *c.friendStatus);
        } else {
            EXPECT_EQ(status.error(), badFriend);
        }
        if (c.sessionId) {
            EXPECT_EQ(session.value_or("?"), *c.sessionId);
        } else {
            EXPECT_EQ(session.error(), badSession);
        }
    }
}

// In both value_or checks the fallback is the value that is not expected, so a failed call cannot
// pass for a success.
TEST_F(PlatformApiAnswers, PrivacyChangeAnswersWhatWasStored) {
    const model::Privacy sent{"friends", "nobody", "nobody", false, "private"};
    // With no body to read, the settings just sent are the answer.
    answerAll(answer(204));
    EXPECT_EQ(call<model::Privacy>([&](auto cb) { api.setPrivacy(sent, cb); }).value_or(model::Privacy{}), sent);
    // Once there is a body it decides alone: fields it leaves out take the defaults of
    // model::Privacy, not the values sent.
    answerAll(answer(200, R"({"profile_visibility": "public"})"));
    EXPECT_EQ(call<model::Privacy>([&](auto cb) { api.setPrivacy(sent, cb); }).value_or(sent), model::Privacy{});
    // A field of the wrong type is an error and is not replaced by its default.
    answerAll(answer(200, R"({"show_game_activity": "no"})"));
    EXPECT_EQ(call<model::Privacy>([&](auto cb) { api.setPrivacy(sent, cb); }).error().message,
              "privacy.show_game_activity: expected a boolean");
}

// The action is checked before any request is made. The refusal still comes through the main
// queue, since the call helper fails if the callback runs inside the call.
TEST_F(PlatformApiAnswers, UnknownFriendRequestActionSendsNothingAndAnswersLater) {
    // The match is exact: a capital letter or a trailing space is enough for a refusal.
    for (const char* action : {"Accept", "reject", "", "accept "}) {
        SCOPED_TRACE(action);
        auto result = call<bool>([&](auto cb) { api.respondFriendRequest("r1", action, cb); });
        EXPECT_EQ(result.error(),
                  Error(Error::Kind::InvalidData, "invalid_request", "unknown friend request action", 0));
    }
    EXPECT_TRUE(transport.sent().empty());
}

// Written without the fixture, because the client has to be destroyed between the call and the
// pumping of the queue.
TEST(PlatformApiRefusal, AnswersEvenAfterTheClientIsGone) {
    // The transport and the result live outside the block: the client uses the first until it is
    // destroyed, and the late callback writes to the second.
    zg::test::ScriptedTransport transport;
    std::optional<Result<bool>> got;
    {
        ApiClient client(transport, zg::test::scriptedConfig());
        PlatformApi api(client);
        api.respondFriendRequest("r1", "nope", [&](Result<bool> r) { got = std::move(r); });
    }
    // Neither the call nor the destruction of the client may run the callback.
    EXPECT_FALSE(got.has_value());
    // The queued refusal runs after the facade and client are gone, so it must carry everything it
    // needs and touch neither.
    mainQueue().drain();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->error().code, "invalid_request");
}

} // namespace
} // namespace zg::services
