#pragma once
// The developer portal's tab over the real stack without a display: the local platform
// server in-process, real loopback HTTP through a transport that can hold answers back,
// a sealed secure store, the launcher's own session for the launcher account, and a
// zui::App whose window is a stand-in, whose renderer draws nothing and whose text has
// a fixed advance. The test thread plays the main thread.
#include "features/developer/portal/developer_tab.h"
#include "platform/desktop/network.h"
#include "platform/desktop/secure_store.h"
#include "tests/support/keyring_stand_in.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "tests/support/local_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/stand_in_window.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"
#include "ui/app.h"
#include "ui/text_measure.h"
#include "ui/ui.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zg::test {

// The real transport, except that answers to held paths wait on their worker thread
// after the exchange (so the server has already acted) until the test lets them go,
// one by one, in the order the test chooses.
class GatedTransport final : public platform::HttpTransport {
public:
    explicit GatedTransport(std::unique_ptr<platform::HttpTransport> real) : real_(std::move(real)) {}

    Result<platform::HttpResponse> send(const platform::HttpRequest& request) override {
        Result<platform::HttpResponse> answer = real_->send(request);
        const std::string path = request.method + " " + pathOf(request.url);
        std::unique_lock lock(mutex_);
        if (!held_.count(path)) return answer;
        const std::uint64_t id = ++lastId_;
        waiting_[path].push_back(id);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_.count(id) > 0; });
        released_.erase(id);
        return answer;
    }

    // "METHOD /path": the path below "/v1", without the query.
    void hold(const std::string& path) {
        std::lock_guard lock(mutex_);
        held_.insert(path);
    }
    int waiting(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto it = waiting_.find(path);
        return it == waiting_.end() ? 0 : static_cast<int>(it->second.size());
    }
    // Requests waiting on every held path.
    int waitingAll() const {
        std::lock_guard lock(mutex_);
        int all = 0;
        for (auto const& [path, queue] : waiting_) all += static_cast<int>(queue.size());
        return all;
    }
    // Lets the answer of the `index`-th waiting request of `path` (0 = the oldest) go.
    void release(const std::string& path, int index) {
        std::lock_guard lock(mutex_);
        auto& queue = waiting_[path];
        if (index < 0 || index >= static_cast<int>(queue.size())) return;
        released_.insert(queue[static_cast<std::size_t>(index)]);
        queue.erase(queue.begin() + index);
        changed_.notify_all();
    }
    void openAll() {
        std::lock_guard lock(mutex_);
        held_.clear();
        for (auto& [path, queue] : waiting_)
            for (std::uint64_t id : queue) released_.insert(id);
        waiting_.clear();
        changed_.notify_all();
    }

private:
    static std::string pathOf(const std::string& url) {
        std::string path = url;
        if (const auto v1 = path.find("/v1/"); v1 != std::string::npos) path = path.substr(v1 + 3);
        if (const auto query = path.find('?'); query != std::string::npos) path.resize(query);
        return path;
    }

    std::unique_ptr<platform::HttpTransport> real_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::map<std::string, std::deque<std::uint64_t>> waiting_;
    std::set<std::uint64_t> released_;
    std::uint64_t lastId_ = 0;
};

struct ToastSeen {
    std::string title, message;
    zui::ToastKind kind;
};

class PortalCoreFixture : public ::testing::Test {
protected:
    using Tab = features::developer::DeveloperTab;
    using Screen = features::developer::Screen;
    using Dialog = Tab::Dialog;
    using State = features::developer::DevSession::State;

    static constexpr const char* kDeveloper = "developer@zenvar.test";
    static constexpr const char* kAdmin = "admin@zenvar.test";

    void SetUp() override {
        ::setenv("ZUI_RENDERER", "noop", 1);
        server = std::make_unique<tools::LocalPlatformServer>(quietServerOptions());
        auto started = server->start();
        ASSERT_TRUE(started) << started.error().message;
        gate = std::make_unique<GatedTransport>(platform::desktop::makeHttpTransport("ZenvarGamesLauncher/test"));
        // As on a desktop with a keyring; the tests of a desktop without one say so.
        store = sealedStoreWithKeyring(dir / "secrets");
        services::ApiConfig config = apiConfigFor(*server);
        config.device = "Portal Rig";
        api = std::make_unique<services::ApiClient>(*gate, config);
        launcher = std::make_unique<services::AuthSession>(*api, *store);

        auto window = std::make_unique<StandInWindow>();
        win = window.get();
        auto ready = app.init(std::move(window), testAppConfig(dir));
        ASSERT_TRUE(ready) << ready.error().message;
        app.ui->textMeasure = zui::fixedAdvanceMeasure(0.5f, 1.25f);
        app.ui->clock = [this] { return now; };
        app.ui->setViewport(win->width, win->height, 1.0f);
        app.ui->buildHook = [this](zui::Ui& ui) {
            if (tab) tab->build(ui);
        };
    }
    void TearDown() override {
        if (gate) gate->openAll();
        tab.reset();
        launcher.reset();
        app.shutdown();
        api.reset();
        if (server) server->stop();
    }

    // Signs the launcher in as `login`; the tab's current-user hook then returns it.
    void signInLauncher(const std::string& login) {
        auto user = signInAndWait(*launcher, login, server->demoPassword());
        ASSERT_TRUE(user) << user.error().message;
        launcherUser = *user;
    }

    Tab::Hooks hooks() {
        Tab::Hooks h;
        h.apiBase = server->baseUrl();
        h.developerDir = dir / "developer";
        h.currentUser = [this] { return launcherUser; };
        h.toast = [this](std::string title, std::string message, zui::ToastKind kind, std::string) {
            toasts.push_back({std::move(title), std::move(message), kind});
        };
        return h;
    }
    // `tabStore` in place of the keyring-backed store: a desktop without a keyring.
    void makeTab(platform::SecureStore* tabStore = nullptr) {
        tab.reset();
        tab = std::make_unique<Tab>(app, *api, tabStore ? *tabStore : *store, hooks());
    }

    // One frame at the test's clock, rebuilt from the tab's state.
    void frame() {
        now += 16;
        app.ui->rebuildRequested = true;
        app.ui->frame(now);
    }
    void resize(int width, int height) {
        win->width = width;
        win->height = height;
        app.ui->setViewport(width, height, 1.0f);
        frame();
    }
    // Every request of the developer session answered (and every request those answers
    // sent in turn).
    void settle() {
        ASSERT_TRUE(pumpUntil([&] { return tab->session.busy() == 0; }));
        frame();
    }
    void unlock(const std::string& password) {
        tab->unlockPassword = password;
        tab->submitUnlock(launcherUser ? launcherUser->email : std::string());
        ASSERT_TRUE(pumpUntil([&] { return !tab->unlocking; }));
        settle();
    }
    // A launcher signed in as `login` with the portal unlocked and its first loads in.
    void unlocked(const std::string& login = kDeveloper) {
        signInLauncher(login);
        makeTab();
        frame();
        settle();
        unlock(server->demoPassword());
        ASSERT_TRUE(tab->isUnlocked()) << tab->unlockError;
    }

    zui::Node* node(const std::string& id) const { return app.ui->find(id); }
    bool has(const std::string& id) const { return node(id) != nullptr; }

    Pools pools;
    TempDir dir;
    std::unique_ptr<tools::LocalPlatformServer> server;
    std::unique_ptr<GatedTransport> gate;
    std::unique_ptr<platform::SecureStore> store;
    std::unique_ptr<services::ApiClient> api;
    std::unique_ptr<services::AuthSession> launcher;
    zui::App app;
    StandInWindow* win = nullptr;
    std::unique_ptr<Tab> tab;
    std::optional<model::User> launcherUser;
    std::vector<ToastSeen> toasts;
    double now = 1000;
};

} // namespace zg::test
