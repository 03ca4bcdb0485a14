// The catalogue query, the store's readers, the percent-encoding and the per-id loads:
// paths and keys, one request per slot, and a newer query superseding a running load.
#include "features/model/store_readers.h"
#include "features/model/url_encode.h"
#include "tests/features/model_fixture.h"

namespace {

using nlohmann::json;
using zg::tools::LocalPlatformServer;

// The source bytes count here: "é" is two UTF-8 bytes and comes out as two escapes, C3 and A9. Hex
// digits are upper case, and a space becomes %20, not a plus sign.
TEST(ModelUrlEncode, KeepsUnreservedBytesAndEncodesTheRest) {
    // The last row gives its length of 2 explicitly, because a plain literal would end at the zero
    // byte. It expects %00%FF, so the encoder must neither stop at NUL nor demand valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"fps games", "fps%20games"},
        {"a+b/c|d", "a%2Bb%2Fc%7Cd"},
        {"é", "%C3%A9"},
        {std::string("\0\xff", 2), "%00%FF"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(zg::features::urlEncode(in), out) << in;
}

TEST(ModelStoreReaders, CategoriesKeepOnlyNamedSlugs) {
    // Five entries give two categories. The ones with no slug, with an empty name or of a
    // non-object type are dropped without failing the whole list. "coop" shows two fallbacks:
    // "kind" fills the group when "group" is absent, and the numeric icon reads as an empty
    // string.
    const json document = {{"items", json::array({
                                         {{"slug", "action"}, {"name", "Action"}, {"group", "genre"}, {"icon", "zap"}},
                                         {{"name", "No slug"}},
                                         {{"slug", "empty-name"}, {"name", ""}},
                                         {{"slug", "coop"}, {"name", "Co-op"}, {"kind", "mode"}, {"icon", 7}},
                                         "not an object",
                                     })}};
    auto categories = zg::features::readCategories(document);
    ASSERT_TRUE(categories);
    ASSERT_EQ(categories->size(), 2u);
    EXPECT_EQ((*categories)[0], (zg::model::Category{"action", "Action", "genre", "zap"}));
    EXPECT_EQ((*categories)[1], (zg::model::Category{"coop", "Co-op", "mode", ""}));
    // A bad entry is skipped, but a bad outer shape is an error: a bare array, "items" that is not
    // an array, or no "items" at all. The message names the data set that was refused.
    for (const json& bad : {json::array(), json{{"items", json::object()}}, json{{"total", 1}}}) {
        auto refused = zg::features::readCategories(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "invalid_data");
        EXPECT_EQ(refused.error().message, "categories");
    }
}

TEST(ModelStoreReaders, WishlistTakesIdsFromEachShape) {
    // Six entries give four ids, in document order. The fifth has a numeric product.id, so the
    // reader falls back to its product_id, "p_four". The number 42 and the "product" that is a
    // plain string give no id and are skipped.
    const json document = {{"items", json::array({
                                         "p_one",
                                         {{"product", {{"id", "p_two"}}}},
                                         {{"product_id", "p_three"}},
                                         42,
                                         {{"product", {{"id", 5}}}, {"product_id", "p_four"}},
                                         {{"product", "p_x"}},
                                     })}};
    auto ids = zg::features::readWishlist(document);
    ASSERT_TRUE(ids);
    EXPECT_EQ(*ids, (std::vector<std::string>{"p_one", "p_two", "p_three", "p_four"}));
    // The entry "p_one" would be accepted inside "items"; it is the missing wrapper object that is
    // refused.
    auto refused = zg::features::readWishlist(json::array({"p_one"}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "wishlist");
}

class ModelCatalogTest : public zg::test::ModelFixture {
protected:
    // The model must exist before restore(), whose callback calls into it. Waiting for settled()
    // lets the loads of the sign-in finish, so a test starts with those slots idle and can compare
    // request counts from there.
    void SetUp() override {
        ModelFixture::SetUp();
        buildModel();
        ASSERT_TRUE(restore());
        ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail));
        ASSERT_TRUE(settled());
    }
};

TEST_F(ModelCatalogTest, QueryPaths) {
    // A default query still writes limit, offset and sort, while the empty q and category are left
    // out. This text is also part of the cache key, so a change in parameter order would miss rows
    // already stored.
    EXPECT_EQ(model->catalogPath(), "/catalog/games?limit=50&offset=0&sort=popular");
    model->catalogQuery.q = "fps games";
    model->catalogQuery.category = "action";
    model->catalogQuery.sort = "new";
    EXPECT_EQ(model->catalogPath(), "/catalog/games?limit=50&offset=0&q=fps%20games&category=action&sort=new");
    model->catalogQuery = {};
    // An empty sort drops its parameter like the other texts. The negative offset is written as it
    // stands: the path builder does not clamp it.
    model->catalogQuery.sort = "";
    model->catalogQuery.offset = -3;
    EXPECT_EQ(model->catalogPath(), "/catalog/games?limit=50&offset=-3");
}

TEST_F(ModelCatalogTest, SearchPagesSkipTheCacheAndSortPagesUseIt) {
    model->catalogQuery.q = "sky";
    model->refreshCatalog();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->catalog.ready);
    for (const auto& game : model->catalog.value) EXPECT_NE(game.name.find("Sky"), std::string::npos) << game.name;

    model->catalogQuery.q.clear();
    model->catalogQuery.sort = "new";
    model->refreshCatalog();
    ASSERT_TRUE(settled());
    // settled() watches the loading flags, and a cache write may still be under way after they
    // drop. The pool is drained first so that a missing row means it was never written.
    finishBackgroundWork();
    EXPECT_FALSE(cached("/catalog/games?limit=50&offset=0&q=sky&sort=popular"));
    EXPECT_TRUE(cached("/catalog/games?limit=50&offset=0&sort=new"));
}

TEST_F(ModelCatalogTest, ANewerQuerySupersedesTheRunningLoad) {
    // Every page that fills the catalogue must be the page of the query set at that time.
    std::vector<std::string> mismatches;
    // This replaces the fixture's redraw counter and looks at the catalogue on each redraw. Pages
    // seen before the query is "lantern" are ignored, as are cached ones, so a name is recorded
    // when the older page fills the slot after the query has changed.
    model->redraw = [&] {
        if (!model->catalog.ready || model->catalog.fromCache) return;
        if (model->catalogQuery.q != "lantern") return;
        for (const auto& game : model->catalog.value)
            if (game.name.find("Lantern") == std::string::npos) mismatches.push_back(game.name);
    };
    const int before = server->requestCount("/v1/catalog/games");
    // The delay covers one request, the first, so it is still running when the second query is
    // made. Without it the old load could finish early and nothing would be superseded.
    server->delay("/v1/catalog/games", 300, 1);
    model->refreshCatalog();
    ASSERT_TRUE(model->catalog.loading);
    model->catalogQuery.q = "lantern";
    model->refreshCatalog();
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->catalog.loading && model->catalog.ready; }));
    // Two requests are expected: a changed query is sent at once, although the catalogue slot is
    // already loading. Repeating the same load is a different case, where the second call sends
    // nothing.
    EXPECT_EQ(server->requestCount("/v1/catalog/games"), before + 2);
    ASSERT_FALSE(model->catalog.value.empty());
    for (const auto& game : model->catalog.value) EXPECT_NE(game.name.find("Lantern"), std::string::npos);
    EXPECT_TRUE(mismatches.empty());
}

TEST_F(ModelCatalogTest, CachedCategoriesAndStoreExtras) {
    ASSERT_TRUE(model->categories.ready);
    EXPECT_FALSE(model->categories.value.empty());
    EXPECT_TRUE(model->wishlist.ready);
    EXPECT_TRUE(model->orders.ready);
    const int wishlistRequests = server->requestCount("/v1/wishlist");
    // Nothing is pumped between the two calls, so the first load is still running at the second,
    // which therefore adds no request: the count rises by 1, not 2.
    model->refreshStoreExtras();
    model->refreshStoreExtras();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server->requestCount("/v1/wishlist"), wishlistRequests + 1);
}

TEST_F(ModelCatalogTest, PerIdSlotsAreKeyedByTheRawTextAndLoadedOnceAtATime) {
    // The map key keeps this text unchanged, and the request path carries it encoded as
    // a%20b%2Fc%7C%C3%A9. The slash has to be escaped, or the id would become two path segments.
    const std::string odd = "a b/c|\xC3\xA9";
    model->refreshGame(odd);
    // count() comes before operator[] because indexing a missing key would insert an empty slot
    // and hide that refreshGame made none.
    ASSERT_TRUE(model->gameDetails.count(odd));
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->gameDetails[odd].loading; }));
    EXPECT_EQ(server->requestCount("/v1/catalog/games/a%20b%2Fc%7C%C3%A9"), 1);
    ASSERT_TRUE(model->gameDetails[odd].error);
    EXPECT_EQ(model->gameDetails[odd].error->kind, zg::Error::Kind::NotFound);
    EXPECT_FALSE(model->offline) << "not found is no network failure";

    // An empty id still gets its own slot, and its loading flag must fall again. What the answer
    // holds is left open here.
    model->refreshGame("");
    ASSERT_TRUE(model->gameDetails.count(""));
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->gameDetails[""].loading; }));

    // One request per key while it runs; two scopes are two slots.
    server->delay("/v1/games/g_skyforge/leaderboards/endless_depth/entries", 200, 2);
    // Three calls make two slots and two requests: the second call repeats a key that is loading,
    // and the third differs in scope. The server counts by path without the query, so both scopes
    // add to one counter.
    model->refreshLeaderboard("g_skyforge", "endless_depth", "global");
    model->refreshLeaderboard("g_skyforge", "endless_depth", "global");
    model->refreshLeaderboard("g_skyforge", "endless_depth", "friends");
    EXPECT_EQ(model->leaderboardPages.size(), 2u);
    ASSERT_TRUE(zg::test::pumpUntil([&] {
        // The slot key joins game, leaderboard and scope with "|", in that order.
        return !model->leaderboardPages["g_skyforge|endless_depth|global"].loading &&
               !model->leaderboardPages["g_skyforge|endless_depth|friends"].loading;
    }));
    EXPECT_EQ(server->requestCount("/v1/games/g_skyforge/leaderboards/endless_depth/entries"), 2);
    EXPECT_TRUE(model->leaderboardPages["g_skyforge|endless_depth|global"].ready);

    // The player load runs; asking again starts only the achievements request.
    const std::string nova = server->userIdOf("nova@zenvar.test");
    // Holding back the profile answer lets the achievements finish first, which leaves one of the
    // player's two slots idle and the other loading for the second call.
    server->stall("/v1/players/" + nova, 1);
    model->refreshPlayer(nova);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->playerAchievements[nova].loading; }));
    ASSERT_TRUE(model->players[nova].loading);
    model->refreshPlayer(nova);
    server->releaseStalls();
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->players[nova].loading; }));
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->playerAchievements[nova].loading; }));
    // Two calls give one profile request, since that slot was loading both times it mattered, and
    // two achievements requests, since the first of those had been answered.
    EXPECT_EQ(server->requestCount("/v1/players/" + nova), 1);
    EXPECT_EQ(server->requestCount("/v1/players/" + nova + "/achievements"), 2);
    EXPECT_TRUE(model->players[nova].ready);
}

TEST_F(ModelCatalogTest, ALateAnswerNeverReachesASlotMadeAfterTheMapWasCleared) {
    // The first request's failure is held on the server until the new slot has its answer.
    server->failNext("/v1/games/g_skyforge/achievements", 1, 500, "late", "the late answer");
    server->holdAnswer("/v1/games/g_skyforge/achievements", 1);
    model->refreshAchievements("g_skyforge");
    // The first request must have reached the server and used up the failure before the next one
    // is sent, or the second request could receive the 500 instead.
    ASSERT_TRUE(zg::test::pumpUntil([&] { return server->heldAnswers() == 1; }));
    model->onSignedOut();
    ASSERT_TRUE(model->achievements.empty());
    model->refreshAchievements("g_skyforge");
    ASSERT_TRUE(zg::test::pumpUntil([&] { return model->achievements["g_skyforge"].ready; }));
    // The old failure is let go only after the new slot is ready, and finishBackgroundWork() then
    // delivers it. If answers were matched by key alone, "g_skyforge" would now carry its error.
    server->releaseAnswers();
    finishBackgroundWork();
    ASSERT_TRUE(model->achievements.count("g_skyforge"));
    const auto& slot = model->achievements["g_skyforge"];
    EXPECT_FALSE(slot.loading);
    EXPECT_FALSE(slot.error) << "the failure belonged to the cleared slot";
    EXPECT_TRUE(slot.ready);
}

TEST_F(ModelCatalogTest, QueriesOverLoadedData) {
    model->refreshGame("g_skyforge");
    ASSERT_TRUE(zg::test::pumpUntil([&] { return model->gameDetails["g_skyforge"].ready; }));
    EXPECT_TRUE(model->owns("g_skyforge"));
    EXPECT_NE(model->libraryItem("g_skyforge"), nullptr);
    EXPECT_EQ(model->libraryItem("g_velocity"), nullptr);
    // Titles come from what is loaded: "g_velocity" is not in the library, so the catalogue
    // supplies its name, and an id found nowhere gives the fallback "Game".
    EXPECT_EQ(model->gameTitle("g_skyforge"), "Skyforge Rising");
    EXPECT_EQ(model->gameTitle("g_velocity"), "Velocity Circuit") << "from the catalogue page";
    EXPECT_EQ(model->gameTitle("g_none"), "Game");
    // Ownership has two sources. With the library emptied, the detail's "owned" value still
    // answers yes; once that is reset as well, the answer is no.
    model->library.value.clear();
    EXPECT_TRUE(model->owns("g_skyforge")) << "the loaded detail says owned";
    model->gameDetails["g_skyforge"].value.owned.reset();
    EXPECT_FALSE(model->owns("g_skyforge"));
    EXPECT_FALSE(model->owns("skyforge")) << "a detail is found only under its key";
    model->refreshGame("skyforge");
    ASSERT_TRUE(zg::test::pumpUntil([&] { return model->gameDetails["skyforge"].ready; }));
    EXPECT_EQ(model->gameDetails.size(), 2u) << "slug and id are two slots";

    // The badge adds unread notifications and incoming requests: three notifications less the one
    // with read_at set make 2, plus 2 incoming makes 4. The outgoing request is not counted.
    model->notifications.value.resize(3);
    model->notifications.value[1].read_at = 5;
    model->friendRequests.value.incoming.resize(2);
    model->friendRequests.value.outgoing.resize(1);
    EXPECT_EQ(model->friendsBadgeCount(), 4);
    EXPECT_EQ(model->activeDownloadCount(), 0);
    EXPECT_FALSE(model->downloadJob("g_skyforge"));
}

TEST_F(ModelCatalogTest, OfflineSwitchFlushesOnceOnReturn) {
    const int before = redraws;
    // The model is already online here, so this call changes nothing and asks for no redraw. Of
    // the two calls with true that follow, one changes the flag, giving before + 1, and the return
    // online gives before + 2.
    model->setOffline(false);
    EXPECT_EQ(redraws, before);
    model->setOffline(true);
    model->setOffline(true);
    EXPECT_EQ(redraws, before + 1);
    model->setOffline(false);
    EXPECT_EQ(redraws, before + 2);
    EXPECT_FALSE(model->offline);
}

} // namespace
