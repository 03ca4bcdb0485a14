// The sign-in, sign-out and refresh cycle over real services: the sign-in reaction
// runs once whichever of the restore callback and the listener comes first, a sign-out
// while loads run lets none of their answers or cache writes through, and two
// accounts in turn on one profile see nothing of each other.
#include "platform/desktop/passkeys.h"
#include "services/passkey_service.h"
#include "tests/features/model_fixture.h"

namespace {

using zg::services::AuthState;
using zg::tools::LocalPlatformServer;

// Each test drives an AppModel over running services and a local platform server, then compares
// three things: how often the server was asked, what the model's slots hold, and what is cached.
// The counts are totals, so a test reads them before the step it measures and expects that number
// plus one. To begin another run, the model is destroyed, the services are stopped and then
// started, in that order.
class ModelSessionTest : public zg::test::ModelFixture {
protected:
    // A stored session from an earlier run, and this run's services over it.
    void signedInEarlier() {
        buildModel();
        ASSERT_TRUE(restore());
        ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail));
        ASSERT_TRUE(settled());
        // The next run must find a library in the cache:
        // RestoreEndingSignedOutDropsTheLastAccountsCachedData expects it on screen before any
        // restore. Hence the wait for the entry itself, on top of settled().
        ASSERT_TRUE(zg::test::pumpUntil([&] { return cached("/library"); }));
        // The model was built over these services, so it goes before they stop. Nobody signs out,
        // which leaves the stored session for the next restore.
        model.reset();
        stopServices();
        startServices();
    }
};

TEST_F(ModelSessionTest, SignInReactionRunsOnceInEitherOrder) {
    signedInEarlier();
    for (const bool listenerFirst : {true, false}) {
        SCOPED_TRACE(listenerFirst ? "listener first" : "restore callback first");
        // Built by hand, and the restore callback below only sets a flag, so the test itself
        // decides the order in which the model hears of the sign-in.
        model = std::make_unique<zg::features::AppModel>(modelServices(), [] {});
        model->loadSettings();
        model->loadCached();
        bool restored = false;
        session->restore([&] { restored = true; });
        ASSERT_TRUE(zg::test::pumpUntil([&] { return restored; }));
        ASSERT_EQ(session->state(), AuthState::SignedIn);
        // Read after the restore and before the model is told of it, so the requests of the
        // earlier run and of the first pass are not counted.
        const int library = server->requestCount("/v1/library");
        const int categories = server->requestCount("/v1/catalog/categories");
        if (listenerFirst) {
            model->onAuthStateChanged(AuthState::SignedIn);
            model->onRestoreFinished();
        } else {
            model->onRestoreFinished();
            model->onAuthStateChanged(AuthState::SignedIn);
        }
        // A repeated SignedIn must start nothing: a second reaction would bring the library count
        // to library + 2.
        model->onAuthStateChanged(AuthState::SignedIn);
        ASSERT_TRUE(settled());
        EXPECT_EQ(server->requestCount("/v1/library"), library + 1);
        EXPECT_EQ(server->requestCount("/v1/catalog/categories"), categories + 1);
        EXPECT_TRUE(zg::test::pumpUntil([&] { return server->realtimeConnections(server->demoUserId()) == 1; }));
        // Ending without a sign-out keeps the session stored, so the second pass can restore it
        // and try the other order.
        model.reset();
        stopServices();
        startServices();
    }
}

// A start with a stored session, wired as main wires it: the listener and the restore
// callback both see the sign-in, and every data set of the sign-in reaction is asked for
// once, the catalogue among them.
TEST_F(ModelSessionTest, SignedInStartAsksForEachDataSetOnce) {
    signedInEarlier();
    const std::vector<std::string> paths = {"/v1/catalog/games", "/v1/catalog/categories", "/v1/catalog/series",
                                            "/v1/library", "/v1/friends", "/v1/notifications"};
    std::vector<int> before;
    // signedInEarlier() has already asked for these paths, so only the difference from here on
    // tells about this start.
    for (const auto& path : paths) before.push_back(server->requestCount(path));
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_EQ(session->state(), AuthState::SignedIn);
    ASSERT_TRUE(settled());
    // A second request could still come from work under way; the counts are read once that is
    // finished.
    finishBackgroundWork();
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(server->requestCount(paths[i]), before[i] + 1) << paths[i];
}

// A start with no session and a sign-in begun with the restore, as the command line's
// --sign-in does: the public data sets are asked for once whether the sign-in lands or fails
// (the restore ending signed out must not start loads that the sign-in then asks again).
TEST_F(ModelSessionTest, SignInBegunWithTheRestoreAsksForThePublicDataOnce) {
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "sign-in lands" : "sign-in refused");
        const std::vector<std::string> paths = {"/v1/catalog/games", "/v1/catalog/categories", "/v1/catalog/series"};
        std::vector<int> before;
        for (const auto& path : paths) before.push_back(server->requestCount(path));
        buildModel();
        bool restored = false;
        // The sign-in further down is called without waiting for this callback, so the restore can
        // end signed out while the sign-in is still undecided. Loads started at that moment would
        // show up as before[i] + 2 once the sign-in asked again.
        session->restore([&] {
            model->onRestoreFinished();
            restored = true;
        });
        std::optional<zg::Result<zg::model::User>> signedIn;
        session->signIn(LocalPlatformServer::kDemoEmail, succeeds ? server->demoPassword() : "not the password", "",
                        [&](zg::Result<zg::model::User> r) { signedIn = std::move(r); });
        ASSERT_TRUE(zg::test::pumpUntil([&] { return restored && signedIn.has_value(); }));
        ASSERT_EQ(signedIn->has_value(), succeeds);
        // Needed in both passes: a refused sign-in must still end with the public catalogue
        // loaded, not with a start that waits for good.
        ASSERT_TRUE(zg::test::pumpUntil([&] { return model->catalog.ready; }));
        ASSERT_TRUE(settled());
        EXPECT_EQ(session->state(), succeeds ? AuthState::SignedIn : AuthState::SignedOut);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(server->requestCount(paths[i]), before[i] + 1) << paths[i];
        // The next pass needs a start with no session, so the one just made is ended. Requests
        // that follow the sign-out do not disturb its counts, as they settle before that pass
        // reads its own.
        if (succeeds) {
            session->signOut([] {});
            ASSERT_TRUE(zg::test::pumpUntil([&] { return session->state() == AuthState::SignedOut; }));
        }
        ASSERT_TRUE(settled());
        model.reset();
        stopServices();
        startServices();
    }
}

TEST_F(ModelSessionTest, SignOutWhileLoadsRunDropsTheirAnswersAndCacheWrites) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    // Fills these slots and their cache entries once, so the sign-out has old data to drop as well
    // as running loads.
    model->refreshPlayer(server->userIdOf("nova@zenvar.test"));
    model->refreshAchievements("g_skyforge");
    ASSERT_TRUE(zg::test::pumpUntil([&] { return !model->achievements["g_skyforge"].loading; }));

    // Slows the answers so that the loads below are still running at the sign-out.
    server->delay("/v1/*", 300, 40);
    model->refreshAll();
    model->refreshAchievements("g_skyforge");
    model->refreshPlayer(server->userIdOf("nova@zenvar.test"));
    model->refreshCloudSaves("g_skyforge");
    model->refreshLeaderboard("g_skyforge", "endless_depth", "global");
    // Checks the premise: with no load in flight, the rest would pass without proving anything.
    ASSERT_TRUE(model->library.loading);

    bool signedOut = false;
    session->signOut([&] { signedOut = true; });
    // The callback and the model's own view of the session are waited for together, as the checks
    // below read the model.
    ASSERT_TRUE(zg::test::pumpUntil([&] { return signedOut && !model->isSignedIn(); }));
    EXPECT_FALSE(model->library.loading) << "the reset replaced the slot";
    EXPECT_TRUE(model->achievements.empty());
    EXPECT_TRUE(model->players.empty());

    // Lets the delayed answers arrive. The slots are then checked a second time, since an answer
    // to an old request could fill a slot that the reset had just emptied.
    finishBackgroundWork();
    EXPECT_FALSE(model->library.ready);
    EXPECT_TRUE(model->library.value.empty());
    EXPECT_FALSE(model->friends.ready);
    EXPECT_FALSE(model->notifications.ready);
    EXPECT_FALSE(model->recentAchievements.ready);
    EXPECT_FALSE(model->wishlist.ready);
    EXPECT_TRUE(model->achievements.empty());
    EXPECT_TRUE(model->cloudSaves.empty());
    EXPECT_TRUE(model->leaderboardPages.empty());
    EXPECT_TRUE(model->players.empty());
    EXPECT_TRUE(model->updates.empty());
    // Cached answers are named without the /v1 prefix that requestCount takes, and with their
    // query.
    for (const char* path : {"/library", "/friends", "/friends/requests", "/notifications",
                             "/me/achievements/recent?limit=12", "/games/g_skyforge/achievements"})
        EXPECT_FALSE(cached(path)) << path;
    // Public data sets are kept; the catalogue answers under the old session were
    // asked for again, without the token.
    EXPECT_TRUE(model->catalog.ready || model->catalog.loading);
    // The owned flag is optional; a missing one counts as not owned, and only a flag left from the
    // old session fails.
    for (const auto& game : model->catalog.value) EXPECT_FALSE(game.owned.value_or(false)) << game.id;
}

TEST_F(ModelSessionTest, TwoAccountsInTurnSeeNothingOfEachOther) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    model->refreshGame("g_skyforge");
    ASSERT_TRUE(zg::test::pumpUntil([&] { return model->gameDetails["g_skyforge"].ready; }));
    ASSERT_TRUE(model->owns("g_skyforge"));
    // These sizes show that demo has data to leak, which gives the empty library expected for nova
    // its meaning.
    ASSERT_EQ(model->library.value.size(), 9u);  // the demo player owns nine games
    ASSERT_EQ(model->friends.value.size(), 2u);

    // Demo's library answer is slow; demo signs out and nova signs in before it lands.
    server->delay("/v1/library", 400, 1);
    model->refreshLibrary();
    bool signedOut = false;
    session->signOut([&] { signedOut = true; });
    ASSERT_TRUE(zg::test::pumpUntil([&] { return signedOut && !model->isSignedIn(); }));
    // The detail was loaded while demo owned the game and is kept, so ownership must not be
    // answered from it.
    EXPECT_FALSE(model->owns("g_skyforge")) << "ownership is not kept past the sign-out";
    EXPECT_TRUE(model->gameDetails["g_skyforge"].ready) << "the public detail stays";
    ASSERT_TRUE(signIn("nova@zenvar.test"));
    ASSERT_TRUE(settled());
    finishBackgroundWork();

    // Demo's request belongs to a session that is over; whatever its answer says, it must not
    // touch the session that followed.
    ASSERT_TRUE(model->user().has_value()) << "nova's session was ended by demo's late answer";
    EXPECT_EQ(model->user()->id, server->userIdOf("nova@zenvar.test"));
    // Passes trivially on an empty library; it is there to name the leaked game when the size
    // check below fails.
    for (const auto& item : model->library.value) EXPECT_NE(item.game.id, "g_lanterns") << "demo's game";
    EXPECT_EQ(model->library.value.size(), 0u);
    EXPECT_FALSE(model->owns("g_skyforge"));
    // No entry and an entry with no items are both right. Only items, which could not be nova's,
    // mean that demo's answer was written.
    if (auto text = db->cacheGet("GET /library")) {
        const auto document = nlohmann::json::parse(*text);
        EXPECT_TRUE(document["items"].empty()) << *text;
    }
}

TEST_F(ModelSessionTest, RestoreEndingSignedOutDropsTheLastAccountsCachedData) {
    signedInEarlier();
    // Takes away the session but leaves the cached answers, as if the sign-in had been lost
    // between two runs.
    store.remove("refresh_token");
    buildModel();
    // Nothing has been restored yet, so the slot can only have been filled from the cache. The
    // restore then has to empty both the slot and the cache entry.
    ASSERT_TRUE(model->library.ready) << "the start-up fill shows the cached library";
    ASSERT_TRUE(restore());
    EXPECT_NE(session->state(), AuthState::SignedIn);
    EXPECT_FALSE(model->library.ready);
    EXPECT_TRUE(model->library.value.empty());
    EXPECT_FALSE(model->friends.ready);
    EXPECT_FALSE(cached("/library"));
    ASSERT_TRUE(settled());
    EXPECT_TRUE(model->catalog.ready) << "the signed-out store is loaded";
    EXPECT_TRUE(model->categories.ready);
    EXPECT_TRUE(model->seriesList.ready);
}

TEST_F(ModelSessionTest, SignedOutResetKeepsThePublicDataAndCanRunTwice) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());
    model->refreshSeries("skyforge");
    model->refreshReviews("g_skyforge");
    model->refreshLeaderboards("g_skyforge");
    model->refreshAccount();
    ASSERT_TRUE(zg::test::pumpUntil([&] {
        return model->seriesDetails["skyforge"].ready && model->reviews["g_skyforge"].ready &&
               model->leaderboards["g_skyforge"].ready && model->privacy.ready;
    }));
    // Changed by hand so that the reset is seen to put back a default Privacy, not merely to clear
    // the ready flag.
    model->privacy.value.profile_visibility = "private";
    // Called straight on the model while the session stays signed in, so what follows is the work
    // of the reset alone, the closing of the realtime connection included. The second call meets
    // slots that are already reset.
    model->onSignedOut();
    model->onSignedOut();
    EXPECT_TRUE(model->catalog.ready);
    EXPECT_TRUE(model->categories.ready);
    EXPECT_TRUE(model->seriesList.ready);
    EXPECT_TRUE(model->announcements.ready);
    EXPECT_TRUE(model->seriesDetails["skyforge"].ready);
    EXPECT_TRUE(model->reviews["g_skyforge"].ready);
    EXPECT_TRUE(model->leaderboards["g_skyforge"].ready);
    EXPECT_FALSE(model->library.ready);
    EXPECT_FALSE(model->privacy.ready);
    EXPECT_EQ(model->privacy.value, zg::model::Privacy{});
    EXPECT_EQ(model->catalogQuery.sort, "popular");
    EXPECT_TRUE(zg::test::pumpUntil([&] { return server->realtimeConnections(server->demoUserId()) == 0; }));
}

} // namespace

namespace {

class ModelAccountTest : public zg::test::ModelFixture {};

TEST_F(ModelAccountTest, PasskeysAreListedOnlyWithAPasskeyServiceAndUpdateChecksReplaceTheSet) {
    buildModel();
    ASSERT_TRUE(restore());
    ASSERT_TRUE(signIn(LocalPlatformServer::kDemoEmail));
    ASSERT_TRUE(settled());

    const auto passkeys = zg::platform::desktop::makePasskeys();
    zg::services::PasskeyService passkeyService(*client, *session, *passkeys);
    auto services = modelServices();
    services.passkeyService = &passkeyService;
    // Declared after the passkey objects it uses, so it is destroyed before them.
    zg::features::AppModel withPasskeys(services, [] {});
    withPasskeys.refreshAccount();
    ASSERT_TRUE(zg::test::pumpUntil([&] {
        return !withPasskeys.sessions.loading && !withPasskeys.privacy.loading && !withPasskeys.passkeys.loading;
    }));
    // A total, not a difference: it also shows that the sign-in on the fixture's model asked for
    // no passkeys.
    EXPECT_EQ(server->requestCount("/v1/auth/passkeys"), 1);
    EXPECT_TRUE(withPasskeys.passkeys.ready);

    // Nothing installed: the check answers no ids and the set empties.
    model->updates = {"g_stale"};
    // Read after the stale id is planted, so a rise shows that the answer also asked for a redraw.
    const int before = redraws;
    model->checkUpdates();
    ASSERT_TRUE(zg::test::pumpUntil([&] { return model->updates.empty(); }));
    EXPECT_GT(redraws, before);

    // An answer after the model is gone changes nothing.
    model->checkUpdates();
    // Destroyed with the check still pending. There is nothing left to compare, so the test passes
    // if the answer arrives without reaching into the destroyed model.
    model.reset();
    finishBackgroundWork();
}

} // namespace
