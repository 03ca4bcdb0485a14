#pragma once
// A developer portal tab signed in over the scripted platform of DevFixture, with no
// window (its App is never initialised: the tab's logic runs, nothing is drawn). The
// selected game is "g1"; its configuration sets answer from `sets`, which a test
// changes between requests.
#include "features/developer/portal/developer_tab.h"
#include "tests/developer/dev_fixture.h"
#include "ui/app.h"

#include <memory>
#include <string>
#include <vector>

namespace zg::test {

class PortalConfigFixture : public DevFixture {
protected:
    using Tab = features::developer::DeveloperTab;
    using Dialog = Tab::Dialog;

    void SetUp() override {
        DevFixture::SetUp();
        features::developer::DeveloperTab::Hooks hooks;
        hooks.developerDir = dir.path();
        hooks.toast = [this](std::string title, std::string message, zui::ToastKind, std::string) {
            toasts.push_back(title + ": " + message);
        };
        tab = std::make_unique<Tab>(app, *api, store, hooks);
        for (const char* set : {"achievements", "leaderboards", "products", "modes", "rating-modes"}) {
            const std::string path = std::string("/dev/games/g1/") + set;
            sets[set] = nlohmann::json::array();
            answerWith("GET " + path, [this, set = std::string(set)](const SentRequest&) {
                return answerJson(200, {{"items", sets[set]}});
            });
            // The server keeps what it is sent, as the platform does.
            answerWith("PUT " + path, [this, set = std::string(set)](const SentRequest& sent) {
                if (failPuts) return errorAnswer(409, "conflict", "The set is locked.");
                sets[set] = sent.json();
                return answerJson(200, {{"items", sets[set]}});
            });
        }
        std::optional<Result<features::developer::DevUser>> signedIn;
        tab->session.signIn("dana", "correct horse", "", [&](auto r) { signedIn = std::move(r); });
        ASSERT_TRUE(pumpUntil([&] { return signedIn.has_value(); }));
        ASSERT_TRUE(signedIn->has_value());
        tab->selectedGameId = "g1";
    }
    void TearDown() override {
        held.releaseAll();
        settleTab();
        tab.reset();
        DevFixture::TearDown();
    }

    // Opens a screen and waits until its sets have loaded.
    void open(features::developer::Screen screen) {
        tab->screen = screen;
        tab->reload();
        ASSERT_TRUE(settleTab());
    }
    // Every request of the tab answered and its answer handled.
    bool settleTab() { return pumpUntil([&] { return tab->session.busy() == 0; }); }
    // What the server holds for a set from now on.
    void serverHolds(const std::string& set, nlohmann::json items) {
        std::lock_guard lock(mutex);
        sets[set] = std::move(items);
    }
    nlohmann::json serverSet(const std::string& set) {
        std::lock_guard lock(mutex);
        return sets[set];
    }
    // The number of requests of `method` to `path` sent so far.
    std::size_t sent(const std::string& method, const std::string& path) const {
        std::size_t n = 0;
        for (const SentRequest& r : transport.sentTo(path))
            if (r.method == method) ++n;
        return n;
    }

    zui::App app;
    TempDir dir;
    std::unique_ptr<Tab> tab;
    std::map<std::string, nlohmann::json> sets;  // under `mutex`: the handlers run on workers
    bool failPuts = false;
    std::vector<std::string> toasts;
};

} // namespace zg::test
