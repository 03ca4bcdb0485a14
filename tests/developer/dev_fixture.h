#pragma once
// The developer session and API over the real API client, a scripted transport that
// records every request, and an in-memory secure store. The default answers behave like
// a small platform: sign-in and refresh hand out numbered tokens, only the newest access
// token is accepted, and anything else is a 401 "token_expired".
#include "core/log.h"
#include "features/developer/api/dev_api.h"
#include "features/developer/session/dev_session.h"
#include "services/api_client.h"
#include "tests/services/memory_store.h"
#include "tests/services/scripted_transport.h"
#include "tests/support/log_capture.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zg::test {

using State = features::developer::DevSession::State;

inline nlohmann::json devUserJson(const std::string& id, const std::string& handle,
                                  std::vector<std::string> roles = {"developer"}) {
    return {{"id", id}, {"handle", handle}, {"display_name", handle + " D."}, {"roles", roles}};
}

// Requests to a held path wait on their worker thread until the test lets them go, so a
// test can decide what happens while they are on their way.
class HeldRequests {
public:
    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_[path];
    }
    // Lets every waiting and future request to `path` through.
    void release(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_.erase(path);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    int waiting(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = held_.find(path);
        return it == held_.end() ? 0 : it->second;
    }
    // Worker threads: returns once `path` is not held.
    void pass(const std::string& path) {
        std::unique_lock lock(mutex_);
        auto it = held_.find(path);
        if (it == held_.end()) return;
        ++it->second;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_.count(path); });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, int> held_;  // path -> requests waiting
};

class DevFixture : public ::testing::Test {
protected:
    explicit DevFixture(unsigned ioThreads = 8) : pools(ioThreads) {}

    void SetUp() override {
        services::ApiConfig config;
        config.baseUrl = "http://127.0.0.1:9";
        config.device = "Dev Rig";
        config.platform = "linux-x64";
        api = std::make_unique<services::ApiClient>(transport, config);
        session = std::make_unique<features::developer::DevSession>(*api, store);
        session->onChange = [this] { states.push_back(session->state()); };
        dev = std::make_unique<features::developer::DevApi>(*session);
        transport.setHandler([this](const SentRequest& sent, const platform::HttpRequest&) {
            held.pass(sent.path());
            return platformAnswer(sent);
        });
    }
    void TearDown() override {
        held.releaseAll();
        dev.reset();
        session.reset();
        api.reset();
    }

    // The default answers; tests replace single paths through `answers`.
    Result<platform::HttpResponse> platformAnswer(const SentRequest& sent) {
        std::lock_guard lock(mutex);
        const std::string route = sent.method + " " + sent.path();
        if (const auto it = answers.find(route); it != answers.end()) return it->second(sent);
        if (route == "POST /auth/login")
            return answerJson(200, issueTokens(loginUser));
        if (route == "POST /auth/refresh") {
            if (sent.json().value("refresh_token", "") != refreshToken) return errorAnswer(401, "invalid_refresh");
            return answerJson(200, issueTokens(std::nullopt));
        }
        if (route == "POST /auth/logout") return answer(204);
        if (sent.header("Authorization") != "Bearer " + accessToken) return errorAnswer(401, "token_expired");
        return answerJson(200, {{"items", nlohmann::json::array()}});
    }
    nlohmann::json issueTokens(const std::optional<nlohmann::json>& user) {
        ++issued;
        accessToken = "access-" + std::to_string(issued);
        refreshToken = "refresh-" + std::to_string(issued);
        nlohmann::json body = {{"access_token", accessToken}, {"refresh_token", refreshToken}};
        if (user) body["user"] = *user;
        return body;
    }
    // Makes the access token the session holds stale, as its expiry would.
    void expireAccessToken() {
        std::lock_guard lock(mutex);
        accessToken = "access-expired";
    }
    void answerWith(const std::string& route, std::function<Result<platform::HttpResponse>(const SentRequest&)> fn) {
        std::lock_guard lock(mutex);
        answers[route] = std::move(fn);
    }

    Result<features::developer::DevUser> signIn(const std::string& login = "dana", const std::string& mfa = "") {
        std::optional<Result<features::developer::DevUser>> result;
        session->signIn(login, "correct horse", mfa, [&](auto r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result ? *result : Result<features::developer::DevUser>(fail(Error()));
    }
    void signedIn() {
        ASSERT_TRUE(signIn().has_value());
        transport.clear();
        states.clear();
    }
    bool restored() {
        std::optional<bool> result;
        session->restore([&](bool ok) { result = ok; });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(false);
    }
    // Sends one developer request and waits for its answer.
    Result<nlohmann::json> call(const std::string& method, const std::string& path, nlohmann::json body = nullptr) {
        std::optional<Result<nlohmann::json>> result;
        session->call(method, path, std::move(body), [&](Result<nlohmann::json> r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result ? *result : Result<nlohmann::json>(fail(Error()));
    }
    // With one worker thread: returns once every request handed over before has been
    // answered on the main thread (or dropped there).
    void flushRequests() {
        bool flushed = false;
        api->request("GET", "/flush", nullptr, [&](Result<nlohmann::json>) { flushed = true; });
        ASSERT_TRUE(pumpUntil([&] { return flushed; }));
    }
    bool settle() { return pumpUntil([&] { return session->busy() == 0; }); }
    std::size_t sentCount(const std::string& path) const { return transport.count(path); }

    Pools pools;
    ScriptedTransport transport;
    MemoryStore store;
    HeldRequests held;
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<features::developer::DevSession> session;
    std::unique_ptr<features::developer::DevApi> dev;
    std::vector<State> states;

    std::mutex mutex;  // guards the platform's state below, read on worker threads
    std::map<std::string, std::function<Result<platform::HttpResponse>(const SentRequest&)>> answers;
    nlohmann::json loginUser = devUserJson("dev-1", "dana");
    int issued = 0;
    std::string accessToken;
    std::string refreshToken;
};

} // namespace zg::test
