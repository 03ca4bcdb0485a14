// The facade against the local platform server: catalogue, library, game data,
// social actions and commerce, each read with the same readers the screens use.
#include "tests/services/platform_api_server_fixture.h"

#include <algorithm>

namespace zg::services {
namespace {

// Gives false for an empty list, so a passing check also proves that the list has items.
template <class T, class Pred>
bool any(const std::vector<T>& items, Pred pred) {
    return std::any_of(items.begin(), items.end(), pred);
}

TEST_F(PlatformApiServer, CatalogueBrowsing) {
    auto page = call<model::Page<model::GameSummary>>([&](auto cb) { api->catalog(CatalogQuery{}, cb); });
    // The text after the << is evaluated only when the check fails, so error() is not touched on a
    // good result. The fatal form guards the reads of the value that follow.
    ASSERT_TRUE(page.has_value()) << page.error().message;
    ASSERT_FALSE(page->items.empty());
    EXPECT_GE(page->total, static_cast<std::int64_t>(page->items.size()));
    EXPECT_TRUE(any(page->items, [](const auto& g) { return g.id == "g_skyforge"; }));

    // Offset 1 and limit 2, with text, category and sort left empty, so the same catalogue is read
    // through a smaller window.
    auto small = call<model::Page<model::GameSummary>>([&](auto cb) { api->catalog(CatalogQuery{"", "", "", 1, 2}, cb); });
    ASSERT_TRUE(small.has_value()) << small.error().message;
    EXPECT_LE(small->items.size(), 2u);
    // The total counts the matching games and not the items on the page, so it must not shrink
    // with the limit.
    EXPECT_EQ(small->total, page->total);

    auto detail = call<model::GameDetail>([&](auto cb) { api->game("g_skyforge", cb); });
    ASSERT_TRUE(detail.has_value()) << detail.error().message;
    EXPECT_EQ(detail->slug, "skyforge");
    // Without this check the loop below would pass on an empty list without looking at anything.
    ASSERT_FALSE(detail->editions.empty());
    for (const auto& edition : detail->editions) EXPECT_FALSE(edition.price.product_id.empty());
    // The same call takes an id or a slug; both must lead to the same game.
    auto bySlug = call<model::GameDetail>([&](auto cb) { api->game("skyforge", cb); });
    ASSERT_TRUE(bySlug.has_value()) << bySlug.error().message;
    EXPECT_EQ(bySlug->id, "g_skyforge");
    // The spaces are encoded, so the request reaches the server as one path segment and the
    // refusal is the server's own.
    auto missing = call<model::GameDetail>([&](auto cb) { api->game("no such game", cb); });
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, Error::Kind::NotFound);

    auto reviews = call<std::vector<model::Review>>([&](auto cb) { api->reviews("g_skyforge", cb); });
    // Only checks that the answer can be read; a game without reviews is fine here.
    EXPECT_TRUE(reviews.has_value()) << reviews.error().message;
    auto categories = call<std::vector<std::pair<std::string, std::string>>>([&](auto cb) { api->categories(cb); });
    ASSERT_TRUE(categories.has_value()) << categories.error().message;
    // The pair holds the category's key first and its display name second.
    EXPECT_TRUE(any(*categories, [](const auto& c) { return c.first == "strategy" && c.second == "Strategy"; }));
    auto announcements = call<std::vector<model::Announcement>>([&](auto cb) { api->announcements(cb); });
    EXPECT_TRUE(announcements.has_value()) << announcements.error().message;

    auto seriesList = call<std::vector<model::Series>>([&](auto cb) { api->seriesList(cb); });
    ASSERT_TRUE(seriesList.has_value()) << seriesList.error().message;
    ASSERT_FALSE(seriesList->empty());
    // The id comes from the list just read, so the test does not depend on which series the demo
    // data holds.
    auto series = call<model::Series>([&](auto cb) { api->series((*seriesList)[0].id, cb); });
    ASSERT_TRUE(series.has_value()) << series.error().message;
    EXPECT_FALSE(series->entries.empty());
}

// The wishlist works with product ids, not game ids, hence the "prod_" form. The list is read
// again after each change, because a good answer to the change alone would not show that it was
// stored.
TEST_F(PlatformApiServer, WishlistChanges) {
    auto add = call<bool>([&](auto cb) { api->setWishlisted("prod_g_velocity", true, cb); });
    ASSERT_TRUE(add.has_value()) << add.error().message;
    auto wishlist = call<std::vector<std::string>>([&](auto cb) { api->wishlist(cb); });
    ASSERT_TRUE(wishlist.has_value()) << wishlist.error().message;
    EXPECT_TRUE(any(*wishlist, [](const auto& id) { return id == "prod_g_velocity"; }));
    ASSERT_TRUE(call<bool>([&](auto cb) { api->setWishlisted("prod_g_velocity", false, cb); }).has_value());
    wishlist = call<std::vector<std::string>>([&](auto cb) { api->wishlist(cb); });
    ASSERT_TRUE(wishlist.has_value());
    // Shows that the removal took effect and that the entry seen above was not simply left
    // standing.
    EXPECT_FALSE(any(*wishlist, [](const auto& id) { return id == "prod_g_velocity"; }));
}

TEST_F(PlatformApiServer, GameDataOfAnOwnedGame) {
    auto achievements = call<std::vector<model::Achievement>>([&](auto cb) { api->achievements("g_skyforge", cb); });
    ASSERT_TRUE(achievements.has_value()) << achievements.error().message;
    // A time other than 0 marks an unlocked achievement, so this needs the player's own progress
    // and not just the list of definitions.
    EXPECT_TRUE(any(*achievements, [](const auto& a) { return a.key == "first_forge" && a.unlocked_at != 0; }));

    auto recent = call<std::vector<model::RecentAchievement>>([&](auto cb) { api->recentAchievements(12, cb); });
    ASSERT_TRUE(recent.has_value()) << recent.error().message;
    EXPECT_FALSE(recent->empty());

    auto boards = call<std::vector<model::LeaderboardDef>>([&](auto cb) { api->leaderboards("g_skyforge", cb); });
    ASSERT_TRUE(boards.has_value()) << boards.error().message;
    // A game may have no leaderboards; the test then skips the entries instead of indexing an
    // empty list. The empty scope in the call below is sent as "global".
    if (!boards->empty()) {
        auto page = call<model::LeaderboardPage>(
            [&](auto cb) { api->leaderboardEntries("g_skyforge", (*boards)[0].key, "", 0, 10, cb); });
        EXPECT_TRUE(page.has_value()) << page.error().message;
    }
    auto saves = call<model::CloudSaves>([&](auto cb) { api->cloudSaves("g_skyforge", cb); });
    ASSERT_TRUE(saves.has_value()) << saves.error().message;
    EXPECT_GT(saves->quota_bytes, 0);
}

// The steps build on each other's server state: accept a request, look up a player, ask, block and
// unblock that player, then use the friendship with nova and end it. Moving a step can change what
// a later one meets.
TEST_F(PlatformApiServer, FriendsRequestsAndBlocks) {
    auto friends = call<std::vector<model::Friend>>([&](auto cb) { api->friends(cb); });
    ASSERT_TRUE(friends.has_value()) << friends.error().message;
    // Also checks that the presence belongs to the same user as the friend entry it came with.
    EXPECT_TRUE(any(*friends, [](const auto& f) { return f.user.handle == "nova" && f.presence.user_id == f.user.id; }));

    auto requests = call<model::FriendRequests>([&](auto cb) { api->friendRequests(cb); });
    ASSERT_TRUE(requests.has_value()) << requests.error().message;
    ASSERT_FALSE(requests->incoming.empty());
    const model::FriendRequest incoming = requests->incoming[0];
    ASSERT_TRUE(call<bool>([&](auto cb) { api->respondFriendRequest(incoming.id, "accept", cb); }).has_value());
    // Read again so that the new friend shows up. This later list is also the one searched for
    // nova further down.
    friends = call<std::vector<model::Friend>>([&](auto cb) { api->friends(cb); });
    ASSERT_TRUE(friends.has_value());
    EXPECT_TRUE(any(*friends, [&](const auto& f) { return f.user.id == incoming.user.id; }));

    auto found = call<std::vector<model::Player>>([&](auto cb) { api->searchPlayers("mos", cb); });
    ASSERT_TRUE(found.has_value()) << found.error().message;
    auto moss = call<model::Player>([&](auto cb) { api->playerByHandle("moss", cb); });
    ASSERT_TRUE(moss.has_value()) << moss.error().message;
    // Ties the search to the lookup by handle: the partial text "mos" must find the player whose
    // full handle is "moss".
    EXPECT_TRUE(any(*found, [&](const auto& p) { return p.id == moss->id; }));
    auto byId = call<model::Player>([&](auto cb) { api->player(moss->id, cb); });
    ASSERT_TRUE(byId.has_value());
    EXPECT_EQ(byId->handle, "moss");

    // True says that the text is a handle; with false it would be sent as a user id.
    auto status = call<std::string>([&](auto cb) { api->sendFriendRequest("moss", true, cb); });
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_FALSE(status->empty());

    ASSERT_TRUE(call<bool>([&](auto cb) { api->blockPlayer(moss->id, cb); }).has_value());
    auto blocked = call<std::vector<model::Player>>([&](auto cb) { api->blocks(cb); });
    ASSERT_TRUE(blocked.has_value()) << blocked.error().message;
    EXPECT_TRUE(any(*blocked, [&](const auto& p) { return p.id == moss->id; }));
    // Lifts the block again, so the report near the end concerns a player who is no longer
    // blocked.
    ASSERT_TRUE(call<bool>([&](auto cb) { api->unblockPlayer(moss->id, cb); }).has_value());

    auto notifications = call<std::vector<model::Notification>>([&](auto cb) { api->notifications(cb); });
    ASSERT_TRUE(notifications.has_value()) << notifications.error().message;
    ASSERT_FALSE(notifications->empty());
    // A copy and not a reference, because the list it comes from is replaced two steps later while
    // the id is still needed.
    const std::string first = (*notifications)[0].id;
    ASSERT_TRUE(call<bool>([&](auto cb) { api->markNotificationRead(first, cb); }).has_value());
    notifications = call<std::vector<model::Notification>>([&](auto cb) { api->notifications(cb); });
    ASSERT_TRUE(notifications.has_value());
    // Both conditions must hold for one entry, so another notification that was already read
    // cannot satisfy the check.
    EXPECT_TRUE(any(*notifications, [&](const auto& n) { return n.id == first && n.read_at != 0; }));

    const auto nova = std::find_if(friends->begin(), friends->end(), [](const auto& f) { return f.user.handle == "nova"; });
    // Fatal, because the iterator is read through in the calls below.
    ASSERT_NE(nova, friends->end());
    EXPECT_TRUE(call<bool>([&](auto cb) { api->sendInvite(nova->user.id, "g_skyforge", "", cb); }).has_value());
    EXPECT_TRUE(call<bool>([&](auto cb) { api->setPresence("online", "", "", cb); }).has_value());
    EXPECT_TRUE(call<bool>([&](auto cb) { api->reportPlayer(moss->id, "spam", "", cb); }).has_value());
    // Comes last, so that the invite above still goes to a friend.
    EXPECT_TRUE(call<bool>([&](auto cb) { api->removeFriend(nova->user.id, cb); }).has_value());
}

// Buys a game the demo player does not own, then looks for the order both by its id and in the
// list of orders.
TEST_F(PlatformApiServer, CheckoutMakesAnOrderThatCanBeReadBack) {
    auto order = call<model::Order>([&](auto cb) { api->checkout("prod_g_velocity", "EUR", cb); });
    ASSERT_TRUE(order.has_value()) << order.error().message;
    EXPECT_FALSE(order->id.empty());
    EXPECT_EQ(order->product_id, "prod_g_velocity");
    // The total is a price with its own product id, so it is checked apart from the order's.
    EXPECT_EQ(order->total.product_id, "prod_g_velocity");
    EXPECT_GT(order->total.amount, 0);
    EXPECT_FALSE(order->checkout_url.empty());

    // Uses the id the server gave out, so it also shows that the order outlives the checkout
    // answer.
    auto again = call<model::Order>([&](auto cb) { api->order(order->id, cb); });
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_EQ(again->id, order->id);
    auto orders = call<std::vector<model::Order>>([&](auto cb) { api->orders(cb); });
    ASSERT_TRUE(orders.has_value()) << orders.error().message;
    EXPECT_TRUE(any(*orders, [&](const auto& o) { return o.id == order->id; }));
    auto entitlements = call<std::vector<model::Entitlement>>([&](auto cb) { api->entitlements(cb); });
    EXPECT_TRUE(entitlements.has_value()) << entitlements.error().message;

    // The server's refusal comes through with its own code.
    auto owned = call<model::Order>([&](auto cb) { api->checkout("prod_g_skyforge", "EUR", cb); });
    ASSERT_FALSE(owned.has_value());
    // An owned product is a conflict, 409. The code is checked as well, since the status alone
    // would not tell why the checkout was refused.
    EXPECT_EQ(owned.error().status, 409);
    EXPECT_EQ(owned.error().code, "already_owned");
}

// The negative rating is checked together with the text in one entry, so a reader that lost the
// flag or took it as true would be caught.
TEST_F(PlatformApiServer, ReviewOfAnOwnedGame) {
    ASSERT_TRUE(call<bool>([&](auto cb) { api->submitReview("g_lanterns", false, "Too dark for me.", cb); }).has_value());
    auto reviews = call<std::vector<model::Review>>([&](auto cb) { api->reviews("g_lanterns", cb); });
    ASSERT_TRUE(reviews.has_value()) << reviews.error().message;
    EXPECT_TRUE(any(*reviews, [](const auto& r) { return r.body == "Too dark for me." && !r.recommended; }));
}

} // namespace
} // namespace zg::services

namespace zg::services {
namespace {

// Sets a favourite and reads the library again to see it stored.
TEST_F(PlatformApiServer, LibraryAndFavourites) {
    auto library = call<std::vector<model::LibraryItem>>([&](auto cb) { api->library(cb); });
    ASSERT_TRUE(library.has_value()) << library.error().message;
    ASSERT_FALSE(library->empty());
    // find_if is used here and not the any helper, because the item itself is needed for the next
    // check.
    const auto starter = std::find_if(library->begin(), library->end(), [](const auto& i) { return i.game.id == "g_starter"; });
    ASSERT_NE(starter, library->end());
    // Pins the starting state; otherwise the last check could pass without setFavorite having done
    // anything.
    EXPECT_FALSE(starter->favorite);

    auto set = call<bool>([&](auto cb) { api->setFavorite("g_starter", true, cb); });
    ASSERT_TRUE(set.has_value()) << set.error().message;
    // A fresh list is needed, since starter points into the old one and would still show the old
    // flag.
    auto again = call<std::vector<model::LibraryItem>>([&](auto cb) { api->library(cb); });
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_TRUE(any(*again, [](const auto& i) { return i.game.id == "g_starter" && i.favorite; }));
}

} // namespace
} // namespace zg::services
