// The fetch pipeline against the local platform server and a real database file:
// cache first then network, one request per slot, errors beside the last good value,
// the offline switch, and answers that arrive after the model is gone.
#include "features/model/fetch.h"
#include "tests/features/model_fixture.h"

namespace {

using zg::Error;
using zg::features::AppModel;
using zg::features::itemsParser;

class ModelFetchTest : public zg::test::ModelFixture {};

TEST_F(ModelFetchTest, CacheFirstThenNetworkAcrossAStart) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(zg::tools::LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->library.ready);
    EXPECT_EQ(model->library.value.size(), 9u);  // the demo player owns nine games
    EXPECT_FALSE(model->library.fromCache);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return cached("/library") && cached("/catalog/series"); }));

    // The next start shows the cached documents before anything is sent.
    model.reset();
    stopServices();
    startServices();
    const int libraryRequests = server->requestCount("/v1/library");
    buildModel();
    EXPECT_TRUE(model->library.ready);
    EXPECT_TRUE(model->library.fromCache);
    EXPECT_FALSE(model->library.loading);
    EXPECT_GT(model->library.fetchedAt, 0);
    EXPECT_EQ(model->library.value.size(), 9u);  // the demo player owns nine games
    ASSERT_NE(model->libraryItem("g_skyforge"), nullptr);
    EXPECT_TRUE(model->seriesList.fromCache);
    EXPECT_FALSE(model->blocked.ready) << "never cached";
    EXPECT_EQ(server->requestCount("/v1/library"), libraryRequests) << "loadCached sends nothing";

    ASSERT_TRUE(restore());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(model->library.ready);
    EXPECT_FALSE(model->library.fromCache);
    EXPECT_EQ(server->requestCount("/v1/library"), libraryRequests + 1);
}

TEST_F(ModelFetchTest, OneRequestPerSlotWhileItRuns) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(zg::tools::LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    const int before = server->requestCount("/v1/library");
    server->delay("/v1/library", 200, 1);
    model->refreshLibrary();
    EXPECT_TRUE(model->library.loading);
    const int redrawsWhileLoading = redraws;
    model->refreshLibrary();
    EXPECT_EQ(redraws, redrawsWhileLoading) << "a refresh that sends nothing asks for no frame";
    model->refreshAll();
    model->refreshLibrary();
    ASSERT_TRUE(settled());
    EXPECT_EQ(server->requestCount("/v1/library"), before + 1);
    EXPECT_FALSE(model->library.loading);
    EXPECT_TRUE(model->library.ready);
}

TEST_F(ModelFetchTest, ErrorsStayBesideTheLastGoodValueAndNetworkFailuresGoOffline) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(zg::tools::LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    const auto good = model->library.value;
    const auto fetchedAt = model->library.fetchedAt;

    // A server error keeps the data and leaves the offline flag alone.
    server->failNext("/v1/library", 1, 500, "boom", "the library is on fire");
    model->refreshLibrary();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->library.error);
    EXPECT_EQ(model->library.error->kind, Error::Kind::Server);
    EXPECT_EQ(model->library.value, good);
    EXPECT_TRUE(model->library.ready);
    EXPECT_EQ(model->library.fetchedAt, fetchedAt);
    EXPECT_FALSE(model->offline);

    // A cut connection is a network failure: offline, data kept.
    server->dropNext("/v1/library", 1);
    model->refreshLibrary();
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->library.error);
    EXPECT_EQ(model->library.error->kind, Error::Kind::Network);
    EXPECT_TRUE(model->offline);
    EXPECT_EQ(model->library.value, good);

    // The next good answer of any data set brings the model back online.
    model->refreshNotifications();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model->offline);
    EXPECT_TRUE(model->library.error) << "the library keeps its own error until its next answer";
    model->refreshLibrary();
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model->library.error);
}

TEST_F(ModelFetchTest, RefusedShapesAndDamagedCacheRows) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(zg::tools::LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());

    // "/me" is an object without "items": a list reader refuses it whole.
    zg::features::Loadable<std::vector<zg::model::LibraryItem>> slot;
    slot.value.resize(1);
    slot.ready = true;
    slot.fromCache = true;
    model->fetch(slot, "/me", itemsParser(zg::model::parseLibraryItem), true, true);
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !slot.loading; }));
    ASSERT_TRUE(slot.error);
    EXPECT_EQ(slot.error->code, "invalid_data");
    EXPECT_EQ(slot.error->message, "expected {items:[...]}");
    EXPECT_EQ(slot.value.size(), 1u);
    EXPECT_TRUE(slot.fromCache);
    EXPECT_FALSE(cached("/me")) << "a refused answer is not cached";

    // Cache rows that are not JSON, or that the reader refuses, leave the slot empty.
    ASSERT_TRUE(db->cachePut("GET /test/not-json", "{not json"));
    ASSERT_TRUE(db->cachePut("GET /test/not-a-list", R"({"items":{}})"));
    ASSERT_TRUE(db->cachePut("GET /test/empty", R"({"items":[]})"));
    zg::features::Loadable<std::vector<zg::model::LibraryItem>> a, b, c;
    model->fetch(a, "/test/not-json", itemsParser(zg::model::parseLibraryItem), true, false);
    model->fetch(b, "/test/not-a-list", itemsParser(zg::model::parseLibraryItem), true, false);
    model->fetch(c, "/test/empty", itemsParser(zg::model::parseLibraryItem), true, false);
    EXPECT_FALSE(a.ready);
    EXPECT_FALSE(b.ready);
    EXPECT_FALSE(b.error) << "the cache step reports nothing";
    EXPECT_TRUE(c.ready);
    EXPECT_TRUE(c.fromCache);
    EXPECT_TRUE(c.value.empty());

    // A ready slot reads no cache row again.
    ASSERT_TRUE(db->cachePut("GET /test/empty", R"({"items":[{"game":{"id":"x","name":"X"}}]})"));
    model->fetch(c, "/test/empty", itemsParser(zg::model::parseLibraryItem), true, false);
    EXPECT_TRUE(c.value.empty());
}

TEST_F(ModelFetchTest, NetworkOnlyLoadsWriteNoCacheRows) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(zg::tools::LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    model->refreshAccount();
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->sessions.loading && !model->privacy.loading; }));
    EXPECT_TRUE(model->sessions.ready);
    EXPECT_TRUE(model->privacy.ready);
    EXPECT_FALSE(model->passkeys.loading) << "no passkey service: never asked";
    EXPECT_EQ(server->requestCount("/v1/auth/passkeys"), 0);
    finishBackgroundWork();
    EXPECT_TRUE(cached("/library"));
    EXPECT_FALSE(cached("/blocks"));
    EXPECT_FALSE(cached("/auth/sessions"));
    EXPECT_FALSE(cached("/me/privacy"));
    EXPECT_FALSE(cached("/wishlist"));
}

TEST_F(ModelFetchTest, AnswersAfterTheModelIsGoneChangeNothing) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(zg::tools::LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    server->delay("/v1/*", 100, 6);
    model->refreshAll();
    model->refreshGame("g_skyforge");
    model.reset();
    finishBackgroundWork();
    SUCCEED();
}

} // namespace
