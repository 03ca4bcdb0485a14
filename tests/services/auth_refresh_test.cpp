/*
 * Drives the session and API client through token refresh, restore, sign-out and revocation with
 * scripted answers in place of a server. Handlers decide what a request gets and when, which lets
 * a test hold a refresh open while other requests, a sign-out or a new sign-in overtake it.
 * Results are then compared with the requests sent, the stored keys and the announced states.
 * Announcements arrive only when the main loop is pumped, so tests drain or wait before they look
 * at `states`. A test that builds its own session on the shared `api` points the token source back
 * at the fixture's session afterwards.
 */
#include "tests/services/auth_fixture.h"

#include "core/main_queue.h"

#include <future>
#include <set>
#include <thread>

namespace {

using nlohmann::json;
using zg::Error;
using zg::services::AuthState;
using zg::services::RequestOptions;
using zg::test::answer;
using zg::test::answerJson;
using zg::test::errorAnswer;
using zg::test::SentRequest;
using zg::test::tokenAnswer;
using zg::test::userJson;

// Sets the number of request threads, the number of 401 answers a held refresh waits for, and the
// size of the IO pool, so these stay in step.
constexpr int kConcurrent = 16;

class AuthRefreshTest : public zg::test::AuthFixture {
protected:
    // Gives 18 IO threads, two more than the 16 simultaneous requests, in place of the base
    // default of 8. A handler that blocks the refresh then does not starve the requests it is
    // waiting for.
    AuthRefreshTest() : AuthFixture(kConcurrent + 2) {}

    // True means only that the restore has finished, not that it signed anyone in. The caller
    // checks the state for that. Waiting pumps the main loop, so announcements made before the
    // callback have been recorded too.
    bool restoreAndWait() {
        bool done = false;
        session->restore([&] { done = true; });
        return waitFor([&] { return done; });
    }

    // Runs `kConcurrent` authorised requests at once, each with its own idempotency key.
    std::vector<zg::Result<json>> concurrentRequests() {
        // Prefilled with failures and never resized: thread i writes only slot i, and the slots
        // are read after the joins.
        std::vector<zg::Result<json>> results(kConcurrent, zg::fail(Error()));
        std::vector<std::thread> threads;
        for (int i = 0; i < kConcurrent; ++i)
            threads.emplace_back([&, i] {
                RequestOptions options;
                // The key stays with a request when it is sent again, so a test can pair the first
                // attempt with its repeat.
                options.idempotencyKey = "key-" + std::to_string(i);
                results[i] = api->requestSync("POST", "/data", {{"i", i}}, options);
            });
        for (auto& t : threads) t.join();
        return results;
    }

    // Counts the authorised requests answered 401, so the refresh can wait for all of them.
    std::atomic<int> expiredAnswers{0};
};

TEST_F(AuthRefreshTest, ConcurrentExpiredTokensShareExactlyOneRefresh) {
    signedInAs("old", "ref-1");
    transport.setHandler([&](const SentRequest& r, const auto&) {
        if (r.path() == "/auth/refresh") {
            // Hold the refresh until every request has had its 401, so all of them
            // either wait for this refresh or see its new token.
            while (expiredAnswers.load() < kConcurrent) std::this_thread::yield();
            // The counter goes up just before a 401 is returned, so reaching 16 does not mean the
            // callers have seen their answers. The pause gives them time to join the refresh that
            // is still running.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            EXPECT_EQ(r.json(), (json{{"refresh_token", "ref-1"}}));
            return answerJson(200, tokenAnswer("new", "ref-2"));
        }
        // Only the old token is refused. A repeat carrying the new one falls through to the echo,
        // which shows that the body survived being sent again.
        if (r.header("Authorization") == "Bearer old") {
            ++expiredAnswers;
            return errorAnswer(401, "token_expired", "Token expired.");
        }
        return answerJson(200, {{"echo", r.json()}});
    });

    const auto results = concurrentRequests();
    for (int i = 0; i < kConcurrent; ++i) {
        ASSERT_TRUE(results[i]) << i << ": " << results[i].error().message;
        EXPECT_EQ((*results[i])["echo"]["i"], i);
    }
    EXPECT_EQ(transport.count("/auth/refresh"), 1u);
    const auto data = transport.sentTo("/data");
    // 16 first attempts and 16 repeats make 32. More would mean a request was tried a third time,
    // fewer that one was never repeated.
    ASSERT_EQ(data.size(), 2u * kConcurrent);
    for (int i = 0; i < kConcurrent; ++i) {
        // Collects the tokens used under one key in sending order. For i = 3, `key-3` must appear
        // first with `Bearer old` and then with `Bearer new`.
        std::vector<std::string> tokens;
        for (const auto& r : data)
            if (r.header("Idempotency-Key") == "key-" + std::to_string(i)) tokens.push_back(*r.header("Authorization"));
        EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer old", "Bearer new"})) << i;
    }
    EXPECT_EQ(session->accessToken(), "new");
    EXPECT_EQ(store.text("refresh_token"), "ref-2");
    EXPECT_EQ(session->user()->id, "u1") << "a refresh without user keeps the same account's user";
    // Pumps the main loop first, as an announcement still in the queue would otherwise go
    // unnoticed and the list would look empty.
    drain();
    EXPECT_TRUE(states.empty()) << "an online refresh announces nothing";
}

TEST_F(AuthRefreshTest, RefusedRefreshEndsTheSessionOnce) {
    signedInAs("old", "ref-1");
    store.set("cached_user", userJson("u1").dump());
    transport.setHandler([&](const SentRequest& r, const auto&) {
        if (r.path() == "/auth/refresh") {
            while (expiredAnswers.load() < kConcurrent) std::this_thread::yield();
            // Lets the requests that were just answered 401 reach the session while the refresh is
            // still open, so that they share its refusal.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return errorAnswer(401, "invalid_refresh_token");
        }
        ++expiredAnswers;
        return errorAnswer(401, "token_expired");
    });
    // The log is captured until the worker threads have joined, so it covers whichever of them
    // performed the refresh.
    testing::internal::CaptureStderr();
    const auto results = concurrentRequests();
    const std::string err = testing::internal::GetCapturedStderr();
    for (const auto& r : results) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, Error::Kind::Unauthorized);
        // Requests that waited for the refresh get its refusal. One that reaches the session after
        // it was cleared finds no token and gets `not_signed_in`. Thread timing decides which, so
        // both codes are accepted.
        EXPECT_TRUE(r.error().code == "session_expired" || r.error().code == "not_signed_in") << r.error().code;
    }
    EXPECT_EQ(transport.count("/auth/refresh"), 1u);
    EXPECT_EQ(transport.count("/data"), static_cast<std::size_t>(kConcurrent)) << "nothing is resent";
    drain();
    // Sixteen requests failed, but the session ended once, so there is a single announcement.
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SignedOut}));
    EXPECT_EQ(session->state(), AuthState::SignedOut);
    EXPECT_EQ(session->signOutReason(), "session_expired");
    EXPECT_FALSE(store.text("refresh_token").has_value());
    EXPECT_FALSE(store.text("cached_user").has_value());
    EXPECT_NE(err.find("session expired or revoked by the server"), std::string::npos);
}

TEST_F(AuthRefreshTest, RefreshErrorsByKind) {
    struct Case {
        const char* name;
        zg::Result<zg::platform::HttpResponse> answer;
        Error expected;
    };
    // A 401 is turned into the session's own code and message, whatever the server called it. A
    // 500 passes through with the server's code and text. An answer without `refresh_token`, or
    // one that is not JSON, is reported as invalid data.
    const Case cases[] = {
        {"refused", errorAnswer(401, "bad_token"),
         Error(Error::Kind::Unauthorized, "session_expired", "Your session has expired. Please sign in again.", 401)},
        {"server error", errorAnswer(500, "boom", "Try later."), Error(Error::Kind::Server, "boom", "Try later.", 500)},
        {"malformed", answerJson(200, {{"access_token", "a"}}),
         Error(Error::Kind::InvalidData, "invalid_data", "malformed token response")},
        {"not json", answer(200, "<html>"), Error(Error::Kind::InvalidData, "invalid_json", "Server sent malformed JSON")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.set("refresh_token", "ref");
        store.set("cached_user", userJson("u1").dump());
        auto fresh = std::make_unique<zg::services::AuthSession>(*api, store);
        transport.setHandler([&](const SentRequest&, const auto&) { return c.answer; });
        // Called without a restore first, so the session has to fetch the stored token itself.
        // This is also why the state is still Unknown after an error that is not a refusal.
        auto result = fresh->refreshAccessToken();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.expected);
        // Only a refusal proves the token is dead. After the other three errors it may still work,
        // so it stays stored and the state does not change.
        const bool refused = c.expected.code == "session_expired";
        EXPECT_EQ(store.text("refresh_token").has_value(), !refused);
        EXPECT_EQ(fresh->state(), refused ? AuthState::SignedOut : AuthState::Unknown);
        fresh.reset();
        api->setTokenSource(session.get());
    }
    // Without any refresh token nothing is sent.
    store.failKey("refresh_token");
    auto empty = std::make_unique<zg::services::AuthSession>(*api, store);
    // Drops the requests recorded by the cases above, so the check for an empty list covers this
    // call alone.
    transport.clear();
    auto none = empty->refreshAccessToken();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), Error(Error::Kind::Unauthorized, "not_signed_in", "Not signed in"));
    EXPECT_TRUE(transport.sent().empty());
    empty.reset();
    api->setTokenSource(session.get());
}

TEST_F(AuthRefreshTest, NetworkFailureMarksOfflineOnceAndSuccessClearsIt) {
    signedInAs("old", "ref-1");
    // Atomic because the handler may read it on another thread while the test changes it.
    std::atomic<bool> online{false};
    transport.setHandler([&](const SentRequest&, const auto&) -> zg::Result<zg::platform::HttpResponse> {
        if (!online) return zg::fail(Error::Kind::Network, "connect_failed", "connect: refused");
        return answerJson(200, tokenAnswer("new", "ref-2"));
    });
    // The first failure switches the session to offline and announces it. The second changes
    // nothing and must stay silent.
    for (int i = 0; i < 2; ++i) {
        auto failed = session->refreshAccessToken();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, "connect_failed");
    }
    drain();
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SignedIn})) << "announced once";
    EXPECT_TRUE(session->isOffline());
    EXPECT_EQ(session->state(), AuthState::SignedIn);
    EXPECT_EQ(store.text("refresh_token"), "ref-1");

    online = true;
    ASSERT_TRUE(session->refreshAccessToken());
    drain();
    EXPECT_FALSE(session->isOffline());
    // Going offline or online keeps the state at SignedIn but is announced all the same, so
    // subscribers see the same value twice and have to ask `isOffline()` what changed.
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SignedIn, AuthState::SignedIn}));
}

TEST_F(AuthRefreshTest, RestoreWithNothingStoredSendsNothing) {
    std::vector<std::string> order;
    // State names and the callback go into one list, which checks their relative order: the final
    // state is announced before the caller is told that the restore is done.
    session->subscribe([&](AuthState s) { order.push_back(zg::services::authStateName(s)); });
    bool done = false;
    session->restore([&] {
        order.push_back("done");
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(order, (std::vector<std::string>{"restoring", "signed_out", "done"}));
    EXPECT_TRUE(transport.sent().empty());
    EXPECT_EQ(session->state(), AuthState::SignedOut);
}

TEST_F(AuthRefreshTest, RestoreOnline) {
    for (bool userInAnswer : {true, false}) {
        SCOPED_TRACE(userInAnswer ? "user in refresh answer" : "user from /me");
        store.set("refresh_token", "stored");
        auto fresh = std::make_unique<zg::services::AuthSession>(*api, store);
        std::vector<AuthState> seen;
        fresh->subscribe([&](AuthState s) { seen.push_back(s); });
        transport.clear();
        transport.setHandler([&](const SentRequest& r, const auto&) {
            // The two sources return different ids, so the id of the restored user shows which one
            // was used.
            if (r.path() == "/me") return answerJson(200, userJson("me-user"));
            return answerJson(200, tokenAnswer("acc", "rotated", userInAnswer ? std::optional(userJson("answer-user")) : std::nullopt));
        });
        bool done = false;
        fresh->restore([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_EQ(seen, (std::vector<AuthState>{AuthState::Restoring, AuthState::SignedIn}));
        EXPECT_FALSE(fresh->isOffline());
        EXPECT_EQ(fresh->user()->id, userInAnswer ? "answer-user" : "me-user");
        // The additional request is made only when the refresh answer carries no user.
        EXPECT_EQ(transport.count("/me"), userInAnswer ? 0u : 1u);
        if (!userInAnswer) {
            // The new access token has to be in use before the user is known, because fetching the
            // user needs it.
            EXPECT_EQ(transport.sentTo("/me")[0].header("Authorization"), "Bearer acc");
        }
        EXPECT_EQ(transport.sentTo("/auth/refresh")[0].json(), (json{{"refresh_token", "stored"}}));
        // The server replaced the refresh token, so the new one must be stored. The next start
        // would otherwise send the one already used.
        EXPECT_EQ(store.text("refresh_token"), "rotated");
        fresh.reset();
        api->setTokenSource(session.get());
    }
}

TEST_F(AuthRefreshTest, RestoreOfflineFromTheCachedIdentity) {
    struct Case {
        const char* name;
        std::optional<std::string> cached;
        bool signedIn;
    };
    // Only a complete user allows an offline start. The last entry is valid JSON but has no id, so
    // it counts as no identity, just like text that cannot be parsed.
    const Case cases[] = {
        {"cached user", userJson("cached", "Cee").dump(), true},
        {"no cached user", std::nullopt, false},
        {"not json", std::string("{oops"), false},
        {"not a user", std::string("{\"handle\":\"x\"}"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per case keeps one case's cached user out of the next. It is declared before
        // the session, which refers to it and must be gone first.
        zg::test::MemoryStore local;
        local.set("refresh_token", "stored");
        if (c.cached) local.set("cached_user", *c.cached);
        auto fresh = std::make_unique<zg::services::AuthSession>(*api, local);
        std::vector<AuthState> seen;
        fresh->subscribe([&](AuthState s) { seen.push_back(s); });
        transport.setHandler([](const SentRequest&, const auto&) -> zg::Result<zg::platform::HttpResponse> {
            return zg::fail(Error::Kind::Network, "resolve_failed", "resolve: no such host");
        });
        testing::internal::CaptureStderr();
        bool done = false;
        fresh->restore([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fresh->state(), c.signedIn ? AuthState::SignedIn : AuthState::SignedOut);
        // Offline is a property of a signed-in session. A restore that ends signed out does not
        // report it, although the network failed in the same way.
        EXPECT_EQ(fresh->isOffline(), c.signedIn);
        EXPECT_EQ(seen, (std::vector<AuthState>{AuthState::Restoring, c.signedIn ? AuthState::SignedIn : AuthState::SignedOut}));
        if (c.signedIn) {
            EXPECT_EQ(fresh->user()->display_name, "Cee");
            EXPECT_NE(err.find("starting in offline mode (resolve_failed)"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("cannot restore session and no cached identity: resolve: no such host"), std::string::npos)
                << err;
        }
        // An offline session has an identity but no access token. The stored refresh token is what
        // lets it get one later.
        EXPECT_EQ(fresh->accessToken(), "");
        EXPECT_EQ(local.text("refresh_token"), "stored") << "kept for the next attempt";
        fresh.reset();
    }
    api->setTokenSource(session.get());
}

TEST_F(AuthRefreshTest, OfflineSessionComesOnlineWithTheNextRequest) {
    store.set("refresh_token", "stored");
    store.set("cached_user", userJson("cached").dump());
    std::atomic<bool> online{false};
    transport.setHandler([&](const SentRequest& r, const auto&) -> zg::Result<zg::platform::HttpResponse> {
        if (!online) return zg::fail(Error::Kind::Network, "connect_failed", "connect: refused");
        if (r.path() == "/auth/refresh") return answerJson(200, tokenAnswer("acc", "ref-2"));
        return answerJson(200, {{"ok", true}});
    });
    ASSERT_TRUE(restoreAndWait());
    ASSERT_TRUE(session->isOffline());
    online = true;
    // No access token is held after an offline restore, so the client has to refresh before
    // `/library` can succeed. That refresh is what brings the session online.
    auto result = api->requestSync("GET", "/library", nullptr, {});
    ASSERT_TRUE(result) << result.error().message;
    drain();
    EXPECT_FALSE(session->isOffline());
    // Restoring, then SignedIn from the cached user, then SignedIn again when the offline mark is
    // cleared.
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::Restoring, AuthState::SignedIn, AuthState::SignedIn}));
    // The refresh answer carries no user, so the one taken from the cache stays.
    EXPECT_EQ(session->user()->id, "cached");
}

TEST_F(AuthRefreshTest, RestoreRefusedByTheServerClearsTheStoredSession) {
    store.set("refresh_token", "stored");
    store.set("cached_user", userJson("cached").dump());
    // The status alone is enough to end the session: this 401 comes without an error code. Compare
    // the offline restore, where the same stored token is kept.
    transport.setHandler([](const SentRequest&, const auto&) { return answer(401); });
    ASSERT_TRUE(restoreAndWait());
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::Restoring, AuthState::SignedOut}));
    EXPECT_EQ(session->signOutReason(), "session_expired");
    EXPECT_FALSE(store.text("refresh_token").has_value());
    EXPECT_FALSE(store.text("cached_user").has_value());
}

TEST_F(AuthRefreshTest, SignOutClearsLocallyWhateverTheServerSays) {
    struct Case {
        const char* name;
        bool signedIn;
        zg::Result<zg::platform::HttpResponse> logout;
    };
    // The last case runs after the first two have signed out, so there is no token left to send
    // and no logout request is expected.
    const Case cases[] = {
        {"server accepts", true, answer(204)},
        {"server unreachable", true, zg::fail(Error::Kind::Network, "connect_failed", "connect: refused")},
        {"no session", false, answer(204)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signedIn) signedInAs("acc", "ref");
        transport.clear();
        transport.setHandler([&](const SentRequest&, const auto&) { return c.logout; });
        testing::internal::CaptureStderr();
        bool done = false;
        session->signOut([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(transport.count("/auth/logout"), c.signedIn ? 1u : 0u);
        if (c.signedIn) {
            EXPECT_EQ(transport.sentTo("/auth/logout")[0].json(), (json{{"refresh_token", "ref"}}));
        }
        if (!c.logout) {
            EXPECT_NE(err.find("server logout failed (connect_failed); local session cleared anyway"), std::string::npos);
        }
        EXPECT_EQ(session->state(), AuthState::SignedOut);
        // The reason stays empty when the user chose to sign out. Other endings set it to
        // `session_expired` or `revoked`.
        EXPECT_EQ(session->signOutReason(), "");
        EXPECT_EQ(session->accessToken(), "");
        EXPECT_FALSE(store.text("refresh_token").has_value());
        EXPECT_FALSE(store.text("cached_user").has_value());
        // The list was emptied at the end of the previous case, so signing out without a session
        // is announced as well.
        EXPECT_EQ(states.back(), AuthState::SignedOut);
        states.clear();
    }
}

TEST_F(AuthRefreshTest, RefreshFinishingAfterSignOutAdoptsAndStoresNothing) {
    signedInAs("old", "ref-1");
    std::promise<void> release;
    // The handler blocks on this future, which holds the refresh at the point where its request is
    // out but has no answer.
    auto released = release.get_future().share();
    std::atomic<bool> refreshOnNetwork{false};
    transport.setHandler([&](const SentRequest& r, const auto&) {
        if (r.path() == "/auth/refresh") {
            refreshOnNetwork = true;
            released.wait();
            return answerJson(200, tokenAnswer("late-access", "late-refresh", userJson("u1")));
        }
        return answer(204);
    });
    // Runs on its own thread because the call blocks until the answer arrives, while this thread
    // has to go on and sign out.
    auto refresh = std::async(std::launch::async, [&] { return session->refreshAccessToken(); });
    while (!refreshOnNetwork) std::this_thread::yield();

    bool signedOut = false;
    session->signOut([&] { signedOut = true; });
    ASSERT_TRUE(waitFor([&] { return signedOut; }));
    // Released only once the sign-out has finished, so a successful answer with new tokens and a
    // user meets a session that no longer exists.
    release.set_value();
    auto result = refresh.get();
    ASSERT_FALSE(result);
    // The server accepted the refresh, yet the caller gets a failure, because handing out the late
    // token would revive a session the user had ended.
    EXPECT_EQ(result.error().code, "not_signed_in");
    drain();
    EXPECT_EQ(session->state(), AuthState::SignedOut);
    EXPECT_EQ(session->accessToken(), "");
    EXPECT_FALSE(session->user().has_value());
    EXPECT_FALSE(store.text("refresh_token").has_value());
    EXPECT_FALSE(store.text("cached_user").has_value());
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SignedOut}));
}

TEST_F(AuthRefreshTest, StaleRefreshNeitherReplacesNorEndsANewerSession) {
    // Both answers are harmful if applied late: acceptance would put alice's tokens over bob's,
    // and refusal would sign bob out for a token that was not his.
    for (bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "old token refused" : "old token accepted");
        signedInAs("alice-acc", "alice-ref", "alice");
        std::promise<void> release;
        auto released = release.get_future().share();
        std::atomic<bool> refreshOnNetwork{false};
        transport.setHandler([&](const SentRequest& r, const auto&) {
            if (r.path() == "/auth/refresh") {
                refreshOnNetwork = true;
                released.wait();
                return refused ? answer(401) : answerJson(200, tokenAnswer("alice-2", "alice-ref-2", userJson("alice")));
            }
            return answer(500);
        });
        auto refresh = std::async(std::launch::async, [&] { return session->refreshAccessToken(); });
        while (!refreshOnNetwork) std::this_thread::yield();
        // Bob signs in while alice's refresh is still waiting. The answer includes a user, so this
        // needs no request and cannot get stuck behind the held one.
        ASSERT_TRUE(session->adoptTokenResponse(tokenAnswer("bob-acc", "bob-ref", userJson("bob"))));
        release.set_value();
        // Fails even when the server accepted alice's token, since the result belongs to a session
        // that has been replaced.
        EXPECT_FALSE(refresh.get());
        drain();
        EXPECT_EQ(session->state(), AuthState::SignedIn);
        EXPECT_EQ(session->accessToken(), "bob-acc");
        EXPECT_EQ(session->user()->id, "bob");
        EXPECT_EQ(store.text("refresh_token"), "bob-ref");
        EXPECT_EQ(json::parse(*store.text("cached_user"))["id"], "bob");
    }
}

TEST_F(AuthRefreshTest, RefreshMeUpdatesTheUserAndKeepsOffline) {
    store.set("refresh_token", "stored");
    store.set("cached_user", userJson("u1", "Old").dump());
    std::atomic<bool> online{false};
    transport.setHandler([&](const SentRequest& r, const auto&) -> zg::Result<zg::platform::HttpResponse> {
        if (!online) return zg::fail(Error::Kind::Network, "connect_failed", "connect: refused");
        if (r.path() == "/me") return answerJson(200, userJson("u1", "New"));
        return answerJson(200, tokenAnswer("acc", "ref-2"));
    });
    // Starts offline with the cached name Old, so the later name New can only have come from
    // `/me`.
    ASSERT_TRUE(restoreAndWait());
    ASSERT_TRUE(session->isOffline());
    online = true;
    std::optional<zg::Result<zg::model::User>> got;
    session->refreshMe([&](auto r) { got = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->display_name, "New");
    EXPECT_EQ(session->user()->display_name, "New");
    // The cache is updated along with the session, so the next offline start shows the new name.
    EXPECT_EQ(json::parse(*store.text("cached_user"))["display_name"], "New");

    // An array is valid JSON but not a user. The call has to fail without touching the user
    // already held.
    transport.setHandler([](const SentRequest&, const auto&) { return answerJson(200, json::array()); });
    // Emptied so that the wait below cannot be satisfied by the result of the first call.
    got.reset();
    session->refreshMe([&](auto r) { got = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().kind, Error::Kind::InvalidData);
    EXPECT_EQ(session->user()->display_name, "New");
}

TEST_F(AuthRefreshTest, RevocationEndsTheSessionEvenWhenAlreadySignedOut) {
    signedInAs("acc", "ref");
    session->onSessionRevoked();
    EXPECT_EQ(session->signOutReason(), "revoked");
    EXPECT_FALSE(store.text("refresh_token").has_value());
    // Puts a token back while the session is already signed out, to show that a second revocation
    // still clears the store instead of returning early.
    store.set("refresh_token", "again");
    session->onSessionRevoked();
    EXPECT_FALSE(store.text("refresh_token").has_value());
    drain();
    EXPECT_EQ(states, (std::vector<AuthState>{AuthState::SignedOut, AuthState::SignedOut}));
    EXPECT_TRUE(transport.sent().empty()) << "nothing is sent to the server";
}

TEST_F(AuthRefreshTest, StoreFailuresWhileClearingAreLoggedAndAbsorbed) {
    signedInAs("acc", "ref");
    // Set only after signing in, because the sign-in itself has to write to the store.
    store.failKey("refresh_token");
    store.failKey("cached_user");
    testing::internal::CaptureStderr();
    session->onSessionRevoked();
    const std::string err = testing::internal::GetCapturedStderr();
    // Both erasures are attempted and logged: failing on the first key does not skip the second.
    // The session in memory is cleared regardless, so the user is signed out even if the files
    // remain.
    EXPECT_NE(err.find("cannot erase stored session: delete secure store file: busy"), std::string::npos) << err;
    EXPECT_NE(err.find("cannot erase cached identity: "), std::string::npos) << err;
    EXPECT_EQ(session->state(), AuthState::SignedOut);
    EXPECT_EQ(session->accessToken(), "");
}

TEST_F(AuthRefreshTest, UnreadableStoredTokenCountsAsNoneAndIsReadOnce) {
    store.failKey("refresh_token");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(restoreAndWait());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot read stored session: unseal: damaged"), std::string::npos) << err;
    EXPECT_EQ(session->state(), AuthState::SignedOut);
    // The store works again and holds a token, but the session remembers that its first read found
    // none. It reports `not_signed_in` without looking again, and nothing is sent.
    store.failKey("refresh_token", false);
    store.set("refresh_token", "now-readable");
    auto again = session->refreshAccessToken();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, "not_signed_in") << "the store is read once per process";
    EXPECT_TRUE(transport.sent().empty());
}

} // namespace
