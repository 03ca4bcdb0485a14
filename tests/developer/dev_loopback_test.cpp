// The developer session and API against the local platform server over loopback HTTP,
// beside a signed-in player session on the same API client and secure store.
#include "features/developer/api/dev_api.h"
#include "features/developer/api/listing_patch.h"
#include "features/developer/session/dev_session.h"
#include "tests/services/loopback_fixture.h"

using namespace zg;
using namespace zg::test;
using namespace zg::features::developer;
using nlohmann::json;

namespace {

constexpr const char* kStudio = "org_zenvar_demo";
constexpr const char* kGame = "g_skyforge";

// Holds the answer of one asynchronous call. The callback captures the address of this object, so
// it must stay in place and alive until the answer has come. Use a new one per request: once
// result_ is filled, get() returns at once with the old answer.
template <class T>
class Waited {
public:
    DevCallback<T> callback() {
        return [this](Result<T> r) { result_ = std::move(r); };
    }
    Result<T> get() {
        // Callbacks are delivered by pumping, so the wait has to pump rather than block. If
        // nothing arrives in time, the expectation records the failure and the caller gets an
        // error Result instead of a read from an empty optional.
        EXPECT_TRUE(pumpUntil([&] { return result_.has_value(); }));
        return result_ ? *result_ : Result<T>(fail(Error()));
    }

private:
    std::optional<Result<T>> result_;
};

class DevLoopback : public LoopbackFixture {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the next lines dereference api and store.
        LoopbackFixture::SetUp();
        devSession = std::make_unique<DevSession>(*api, *store);
        dev = std::make_unique<DevApi>(*devSession);
    }
    void TearDown() override {
        // Taken down in reverse order of building: dev was made from devSession, and devSession
        // from the api and store, which are still there until the base tear-down runs.
        dev.reset();
        devSession.reset();
        LoopbackFixture::TearDown();
    }

    // Takes the session as a parameter because several tests sign in on sessions of their own
    // beside devSession. A timeout records a failed expectation and returns an error Result.
    Result<DevUser> devSignIn(DevSession& s, const std::string& login) {
        std::optional<Result<DevUser>> result;
        s.signIn(login, server->demoPassword(), "", [&](Result<DevUser> r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result ? *result : Result<DevUser>(fail(Error()));
    }
    // A request of the player's session: the launcher's own token and refresh.
    Result<json> playerRequest(const std::string& path) {
        // Goes through the shared api client directly and not through a DevApi, so it shows
        // whether the player's credentials still work after something happened to the developer's.
        std::optional<Result<json>> result;
        api->request("GET", path, nullptr, [&](Result<json> r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result ? *result : Result<json>(fail(Error()));
    }
    // A missing key gives an empty optional. That never equals a string, so EXPECT_EQ against a
    // token also proves the entry exists, while EXPECT_NE would pass on a missing entry and needs
    // a presence check before it.
    std::optional<std::string> stored(const std::string& key) {
        auto value = store->get(key);
        if (!value) return std::nullopt;
        return std::string(value->begin(), value->end());
    }

    std::unique_ptr<DevSession> devSession;
    std::unique_ptr<DevApi> dev;
};

} // namespace

TEST_F(DevLoopback, DeveloperAndPlayerSessionsLiveSideBySide) {
    ASSERT_TRUE(signIn(tools::LocalPlatformServer::kDemoEmail, server->demoPassword()).has_value());
    // value_or turns a missing entry into an empty string, so the one assertion below covers both
    // absent and empty. Later comparisons with playerRefresh rely on it being a real token.
    const std::string playerRefresh = stored("refresh_token").value_or("");
    ASSERT_FALSE(playerRefresh.empty());

    auto user = devSignIn(*devSession, "developer@zenvar.test");
    ASSERT_TRUE(user.has_value()) << user.error().message;
    EXPECT_EQ(user->handle, "devlead");
    EXPECT_FALSE(user->isAdmin());
    EXPECT_EQ(stored("refresh_token"), playerRefresh) << "the player's session is untouched";
    // Asserted before the inequality below, which an absent developer token would satisfy as well.
    ASSERT_TRUE(stored("developer_refresh_token"));
    EXPECT_NE(stored("developer_refresh_token"), playerRefresh);

    Waited<std::vector<Org>> orgs;
    dev->orgs(orgs.callback());
    auto studios = orgs.get();
    ASSERT_TRUE(studios.has_value()) << studios.error().message;
    ASSERT_FALSE(studios->empty());
    EXPECT_EQ(studios->at(0).id, kStudio);
    EXPECT_EQ(studios->at(0).role, "owner");

    auto me = playerRequest("/me");
    ASSERT_TRUE(me.has_value());
    EXPECT_EQ((*me)["handle"], tools::LocalPlatformServer::kDemoHandle);

    // A second start restores the developer from its own stored token.
    auto restarted = std::make_unique<DevSession>(*api, *store);
    // An optional separates "not answered yet" from the answer false; a plain bool could not tell
    // the wait when to stop.
    std::optional<bool> restored;
    restarted->restore([&](bool ok) { restored = ok; });
    ASSERT_TRUE(pumpUntil([&] { return restored.has_value(); }));
    EXPECT_TRUE(*restored);
    // restore() reporting true is not enough: a real request has to succeed with the token the
    // restored session obtained.
    DevApi restartedApi(*restarted);
    Waited<std::vector<Game>> games;
    restartedApi.games(games.callback());
    ASSERT_TRUE(games.get().has_value());
    EXPECT_EQ(stored("refresh_token"), playerRefresh);

    // Signing the developer out leaves the player signed in, and the other way round.
    bool out = false;
    // It is the restarted session that signs out, not devSession. Both use the same store entry,
    // so the entry is gone for either of them.
    restarted->signOut([&] { out = true; });
    ASSERT_TRUE(pumpUntil([&] { return out; }));
    EXPECT_FALSE(stored("developer_refresh_token"));
    EXPECT_EQ(session->state(), services::AuthState::SignedIn);
    EXPECT_TRUE(playerRequest("/me").has_value());

    // The sign-out above erased the stored developer token, so a new sign-in is needed before the
    // opposite direction can be tested; otherwise the last checks would have nothing to find.
    ASSERT_TRUE(devSignIn(*devSession, "developer@zenvar.test").has_value());
    bool playerOut = false;
    session->signOut([&] { playerOut = true; });
    ASSERT_TRUE(pumpUntil([&] { return playerOut; }));
    EXPECT_FALSE(stored("refresh_token"));
    EXPECT_TRUE(stored("developer_refresh_token"));
    // Looks beyond the stored entry: a developer request must still be accepted once the player's
    // session has ended.
    Waited<std::vector<Org>> still;
    dev->orgs(still.callback());
    EXPECT_TRUE(still.get().has_value());
}

TEST_F(DevLoopback, WithoutAKeyringTheDeveloperRefreshTokenIsNeverKeptAtRest) {
    platform::desktop::SecureStoreOptions keyFileOnly;
    keyFileOnly.keySource = platform::desktop::StoreKeySource::KeyFile;
    // The store gets a directory of its own below dir, so it shares no entries with the fixture's
    // store.
    auto bare = platform::desktop::makeSecureStore(dir / "bare-secrets", keyFileOnly);
    // One sealed by an earlier version beside its key file: it is dropped, not used.
    const std::string stale = "stale-developer-token";
    ASSERT_TRUE(bare->put(kDevRefreshTokenKey, std::span(reinterpret_cast<const std::uint8_t*>(stale.data()), stale.size())));

    DevSession first(*api, *bare);
    EXPECT_FALSE(first.keptAtRest());
    std::optional<bool> restored;
    // The stored token must neither restore the session nor survive the attempt: restore answers
    // false and the entry is gone afterwards, before any sign-in could have replaced it.
    first.restore([&](bool ok) { restored = ok; });
    ASSERT_TRUE(pumpUntil([&] { return restored.has_value(); }));
    EXPECT_FALSE(*restored);
    EXPECT_FALSE(bare->get(kDevRefreshTokenKey).has_value());

    ASSERT_TRUE(devSignIn(first, "developer@zenvar.test").has_value());
    // The sign-in succeeded, yet nothing may be written to this store. The orgs call below then
    // shows that the session works from what it holds in memory.
    EXPECT_FALSE(bare->get(kDevRefreshTokenKey).has_value());
    DevApi firstApi(first);
    Waited<std::vector<Org>> orgs;
    firstApi.orgs(orgs.callback());
    EXPECT_TRUE(orgs.get().has_value()) << "the session works for this run";

    // Stands for the next start of the program: a new session over the same store, while first is
    // still signed in. It must end signed out, because first left nothing behind to restore from.
    DevSession second(*api, *bare);
    // Without this reset the old answer would still be there, the wait would end at once, and the
    // check for false would pass before the second session had answered.
    restored.reset();
    second.restore([&](bool ok) { restored = ok; });
    ASSERT_TRUE(pumpUntil([&] { return restored.has_value(); }));
    EXPECT_FALSE(*restored);
    EXPECT_EQ(second.state(), DevSession::State::SignedOut);
}

TEST_F(DevLoopback, ExpiredTokenOneRefreshForConcurrentCalls) {
    ASSERT_TRUE(devSignIn(*devSession, "developer@zenvar.test").has_value());
    server->expireAccessTokens();
    // A baseline, so the check below counts the refreshes caused by the five calls and does not
    // depend on what came before them.
    const int refreshesBefore = server->requestCount("/v1/auth/refresh");

    Waited<std::vector<Org>> orgs;
    Waited<std::vector<Game>> games;
    Waited<std::vector<Member>> members;
    Waited<std::vector<Achievement>> achievements;
    Waited<std::vector<Release>> releases;
    // The five calls are started before the first get() pumps, so they overlap. Calling get()
    // after each one would let the first finish its refresh alone, and the others would simply use
    // the new token.
    dev->orgs(orgs.callback());
    dev->games(games.callback());
    dev->members(kStudio, members.callback());
    dev->achievements(kGame, achievements.callback());
    dev->releases(kGame, releases.callback());
    EXPECT_TRUE(orgs.get().has_value());
    EXPECT_TRUE(games.get().has_value());
    EXPECT_TRUE(members.get().has_value());
    EXPECT_TRUE(achievements.get().has_value());
    EXPECT_TRUE(releases.get().has_value());
    EXPECT_EQ(server->requestCount("/v1/auth/refresh"), refreshesBefore + 1);
    // Two requests per path: one turned down for its expired access token and one repeated after
    // the refresh. A count of 1 would mean no retry took place, and 3 would mean a call was
    // repeated twice.
    EXPECT_EQ(server->requestCount("/v1/dev/orgs"), 2);
    EXPECT_EQ(server->requestCount("/v1/dev/games"), 2);
    EXPECT_EQ(server->requestCount("/v1/dev/orgs/" + std::string(kStudio) + "/members"), 2);
}

TEST_F(DevLoopback, ALateRefreshAfterSignOutIsDropped) {
    ASSERT_TRUE(devSignIn(*devSession, "developer@zenvar.test").has_value());
    server->expireAccessTokens();
    // The server holds back its refresh answer until releaseStalls(), which keeps the refresh open
    // while the session signs out.
    server->stall("/v1/auth/refresh");
    Waited<std::vector<Org>> orgs;
    dev->orgs(orgs.callback());
    // Waiting until the refresh has reached the server fixes the order. Signing out earlier could
    // end the session before a refresh was under way, and the late answer would never be tested.
    ASSERT_TRUE(pumpUntil([&] { return server->requestCount("/v1/auth/refresh") == 1; }));
    bool out = false;
    devSession->signOut([&] { out = true; });
    ASSERT_TRUE(pumpUntil([&] { return out; }));
    server->releaseStalls();
    // The waiting call ends with not_signed_in although the server did answer the refresh. The
    // checks below show that this answer neither stored a token nor signed the session in again.
    EXPECT_EQ(orgs.get().error().code, "not_signed_in");
    EXPECT_FALSE(stored("developer_refresh_token"));
    EXPECT_EQ(devSession->state(), DevSession::State::SignedOut);
    // The one request is the first attempt with the expired token. A second would mean the call
    // was repeated after the sign-out.
    EXPECT_EQ(server->requestCount("/v1/dev/orgs"), 1);
}

TEST_F(DevLoopback, RolesAreEnforced) {
    // A viewer, a developer and an owner of the studio, and the administrator.
    const struct {
        const char* login;
        int studioChange;  // status of a studio settings change, 0 = success
        int member;        // status of an invitation
        int adminList;     // status of the account list
    } cases[] = {
        {"kestrel", 403, 403, 403},
        {"nova", 403, 403, 403},
        {"developer@zenvar.test", 0, 0, 403},
        {"admin@zenvar.test", -1, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        // A new session for each row, so no role is carried over from the account before it.
        DevSession s(*api, *store);
        DevApi d(s);
        ASSERT_TRUE(devSignIn(s, c.login).has_value());
        if (c.studioChange >= 0) {
            Waited<Org> change;
            d.patchOrg(kStudio, {{"website", "https://zenvar.test"}}, change.callback());
            auto r = change.get();
            // Success is mapped to 0 so that one column can hold either outcome. For nova the
            // expected value is 403, for the owner 0.
            EXPECT_EQ(r ? 0 : r.error().status, c.studioChange) << (r ? "" : r.error().message);
            Waited<bool> invited;
            // The handle is given as a person might type it, with spaces and an at sign. The
            // owner's row expects success, so this form has to be accepted.
            d.setMember(kStudio, " @orbit ", "viewer", invited.callback());
            auto i = invited.get();
            EXPECT_EQ(i ? 0 : i.error().status, c.member) << (i ? "" : i.error().message);
        }
        Waited<Page<AdminUser>> users;
        d.adminUsers("", "", 0, users.callback());
        auto r = users.get();
        EXPECT_EQ(r ? 0 : r.error().status, c.adminList);
        if (r) {
            EXPECT_FALSE(r->items.empty());
        }
    }
}

TEST_F(DevLoopback, ADevelopersDayThroughEveryKindOfEndpoint) {
    ASSERT_TRUE(devSignIn(*devSession, "developer@zenvar.test").has_value());

    Waited<std::vector<Member>> members;
    dev->members(kStudio, members.callback());
    auto team = members.get();
    ASSERT_TRUE(team.has_value()) << team.error().message;
    // Keyed by handle, so the order in which the server lists the members does not matter.
    // Comparing whole maps also fails on an unexpected extra member.
    std::map<std::string, std::string> roles;
    for (const Member& m : *team) roles[m.handle] = m.role;
    EXPECT_EQ(roles, (std::map<std::string, std::string>{{"devlead", "owner"}, {"kestrel", "viewer"}, {"nova", "developer"}}));

    Waited<std::vector<Game>> games;
    dev->games(games.callback());
    auto owned = games.get();
    ASSERT_TRUE(owned.has_value());
    EXPECT_EQ(owned->size(), 2u);

    // A listing change carries only what changed, media entries included.
    Waited<Game> loadedGame;
    dev->game(kGame, loadedGame.callback());
    auto loaded = loadedGame.get();
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    // The swap below needs two entries; indexing into a shorter list would be undefined.
    ASSERT_GE(loaded->screenshots.size(), 2u);
    Game edited = *loaded;
    edited.short_description = "Forge the sky.  ";
    std::swap(edited.screenshots[0], edited.screenshots[1]);
    const json patch = listingPatch(*loaded, edited);
    // Two top-level keys: the short description and the screenshots. Swapping changes no entry,
    // only the order, so this also proves that the order of screenshots counts as a change.
    EXPECT_EQ(patch.size(), 2u);
    Waited<Game> patched;
    dev->patchGame(kGame, patch, patched.callback());
    auto saved = patched.get();
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    // The trailing spaces come back unchanged, unlike the achievement and credential names further
    // down, which are expected trimmed.
    EXPECT_EQ(saved->short_description, "Forge the sky.  ");
    EXPECT_EQ(saved->screenshots, edited.screenshots);
    // After a save nothing may be left to send. If the server's copy differed from the edited one
    // in a compared field, the patch would not be empty.
    EXPECT_TRUE(listingPatch(*saved, edited).empty());

    // A whole set saved and read back as the server keeps it.
    Waited<std::vector<Achievement>> achievements;
    dev->achievements(kGame, achievements.callback());
    auto set = achievements.get();
    ASSERT_TRUE(set.has_value());
    // The call saves a whole set, so the new entry is added to a copy of the loaded ones and not
    // sent alone.
    std::vector<Achievement> list = *set;
    list.push_back(Achievement{.key = "night_owl", .name = " Night Owl ", .description = "Play after midnight."});
    Waited<std::vector<Achievement>> put;
    dev->putAchievements(kGame, list, put.callback());
    auto savedSet = put.get();
    ASSERT_TRUE(savedSet.has_value()) << savedSet.error().message;
    // Must hold before back() is used: list has at least the entry just added, so equal sizes also
    // mean savedSet is not empty.
    ASSERT_EQ(savedSet->size(), list.size());
    EXPECT_EQ(savedSet->back().key, "night_owl");
    EXPECT_EQ(savedSet->back().name, "Night Owl");

    // A server credential: the secret comes once, the list never shows it.
    Waited<NewCredential> created;
    dev->createCredential(kGame, " EU servers ", created.callback());
    auto credential = created.get();
    ASSERT_TRUE(credential.has_value()) << credential.error().message;
    EXPECT_FALSE(credential->client_secret.empty());
    Waited<std::vector<Credential>> listed;
    dev->credentials(kGame, listed.callback());
    auto credentials = listed.get();
    ASSERT_TRUE(credentials.has_value());
    bool found = false;
    // Id and name must match on the same entry, and the name is expected without the spaces it was
    // created with. Other credentials may be in the list, so the loop searches and does not
    // compare the whole.
    for (const Credential& c : *credentials) found |= c.client_id == credential->client_id && c.name == "EU servers";
    EXPECT_TRUE(found);
    Waited<bool> revoked;
    dev->revokeCredential(kGame, credential->client_id, revoked.callback());
    // Compares the Result itself with true, so both an error and a false answer fail here.
    EXPECT_EQ(revoked.get(), true);

    Waited<Metrics> metrics;
    dev->metrics(kGame, metrics.callback());
    EXPECT_TRUE(metrics.get().has_value());
    Waited<Page<ScoreReview>> held;
    dev->scoreReviews(kGame, "pending_review", held.callback());
    EXPECT_TRUE(held.get().has_value());
    Waited<std::vector<CatalogProduct>> storeProducts;
    dev->catalogProducts(kGame, storeProducts.callback());
    auto products = storeProducts.get();
    ASSERT_TRUE(products.has_value());
    EXPECT_FALSE(products->empty());
    Waited<std::vector<CatalogProduct>> noStore;
    dev->catalogProducts("g_nothing_here", noStore.callback());
    EXPECT_EQ(noStore.get(), std::vector<CatalogProduct>{}) << "no store page yet is an empty list";

    // The administrator sees the changes in the audit log.
    DevSession adminSession(*api, *store);
    DevApi admin(adminSession);
    auto adminUser = devSignIn(adminSession, "admin@zenvar.test");
    ASSERT_TRUE(adminUser.has_value());
    EXPECT_TRUE(adminUser->isAdmin());
    Waited<AuditPage> audit;
    admin.audit("", 0, audit.callback());
    auto events = audit.get();
    ASSERT_TRUE(events.has_value()) << events.error().message;
    EXPECT_FALSE(events->items.empty());
    Waited<Page<AdminUser>> users;
    // The search text has spaces around it and must still find devlead as the first hit.
    admin.adminUsers(" dev ", "", 0, users.callback());
    auto found_users = users.get();
    ASSERT_TRUE(found_users.has_value());
    ASSERT_FALSE(found_users->items.empty());
    EXPECT_EQ(found_users->items[0].handle, "devlead");
}
