// The studio screens' answers against a scripted platform: overlapping member loads,
// role picks that land on the member they were made for after the list moved, saves
// whose answers arrive after later edits, and a studio created from the create-studio
// page opening the portal for it.
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/saved_selection.h"
#include "tests/developer/dev_fixture.h"
#include "tests/ui/ui_harness.h"
#include "ui/app.h"

#include <condition_variable>
#include <mutex>

using namespace zg;
using namespace zg::test;
using namespace zg::features::developer;
using nlohmann::json;

namespace {

// Lets the first request of one path wait until the test opens the gate.
class Gate {
public:
    // Counts the caller in before it blocks, so hasWaiter() can report it while it is still
    // parked. The predicate makes an earlier open() count too: a caller that comes after it
    // returns at once.
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    // Opens for good, since nothing sets open_ back. That lets TearDown open the gate again after
    // a test has already done so.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Meant to be polled from pumpUntil, so the test's thread keeps pumping instead of blocking.
    // The count never goes down, so this stays true after the waiter has left.
    bool hasWaiter() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// The user sits nested under "user", and the display name is the handle plus " D.", so "mira"
// becomes "mira D.". The role test finds its field by that display name.
json memberJson(const std::string& id, const std::string& handle, const std::string& role) {
    return {{"user", {{"id", id}, {"handle", handle}, {"display_name", handle + " D."}}},
            {"role", role},
            {"created_at", "2024-03-05T10:00:00Z"}};
}

Org org(const std::string& id, const std::string& name, const std::string& role = "owner") {
    Org o;
    o.id = id;
    o.slug = id + "-slug";
    o.name = name;
    o.role = role;
    o.member_count = 2;
    return o;
}

// Runs a DeveloperTab over the scripted transport. One request can be parked at the gate with a
// fixed answer, others can be held by path, and the rest get what answerWith scripted. Tests set
// the tab's state directly and then pump until its answers have been applied.
class PortalStudiosTab : public DevFixture {
protected:
    void SetUp() override {
        DevFixture::SetUp();
        // The tab makes its own session over the same client.
        dev.reset();
        session.reset();
        // Gated requests block inside this handler while the test goes on pumping, so it shares
        // gatedPath, gatedAnswer and gateUsed with the test's thread and reads them only under
        // gateMutex.
        transport.setHandler([this](const SentRequest& sent, const platform::HttpRequest&) -> Result<platform::HttpResponse> {
            {
                std::unique_lock lock(gateMutex);
                if (gatedPath == sent.method + " " + sent.path() && !gateUsed) {
                    // Set before the wait, so a second request for the same route goes past the
                    // gate and gets the scripted answer. This is what lets a newer answer overtake
                    // an older one.
                    gateUsed = true;
                    json const body = gatedAnswer;
                    // The lock must go before the wait. Otherwise each later request would stop at
                    // gateMutex until the gate opens, and no answer could overtake the parked one.
                    // The body was copied first because gatedAnswer may not be read without the
                    // lock.
                    lock.unlock();
                    gate.wait();
                    return answerJson(200, body);
                }
            }
            held.pass(sent.path());
            return platformAnswer(sent);
        });
        DeveloperTab::Hooks hooks;
        hooks.apiBase = "http://127.0.0.1:9";
        hooks.developerDir = dir.path();
        // Reads account at each call, so a test can change the account later and the next build of
        // the page sees it.
        hooks.currentUser = [this] { return account; };
        // Keeps a toast as "title: message" and ignores its kind and last argument, so tests
        // compare one string.
        hooks.toast = [this](std::string title, std::string message, zui::ToastKind, std::string) {
            toasts.push_back(title + ": " + message);
        };
        hooks.refreshUser = [this] { ++refreshes; };
        account = model::User{};
        account->id = "dev-1";
        account->handle = "dana";
        account->email = "dana@example.test";
        account->email_verified = true;
        tab = std::make_unique<DeveloperTab>(app, *api, store, std::move(hooks));
    }
    // Parked requests are let go first, because busy() cannot reach zero while a handler still
    // blocks, for instance after an ASSERT ended the test early. The tab is destroyed before the
    // base fixture's TearDown because it was built over that fixture's api and store.
    void TearDown() override {
        gate.open();
        held.releaseAll();
        if (tab) pumpUntil([&] { return tab->session.busy() == 0; });
        tab.reset();
        DevFixture::TearDown();
    }

    // Signs in through the tab's own session, then forgets the requests made so far, so a test's
    // sent() starts with its own first request.
    void unlockTab() {
        std::optional<Result<DevUser>> result;
        tab->session.signIn("dana", "pw", "", [&](Result<DevUser> r) { result = std::move(r); });
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        ASSERT_TRUE(result->has_value());
        transport.clear();
    }
    // Every request the tab sent has been answered on the main thread.
    void settleTab() { ASSERT_TRUE(pumpUntil([&] { return tab->session.busy() == 0; })); }
    // Parks the first request whose method and path equal route, such as "PATCH /dev/orgs/o1", and
    // answers it with answerBody once the gate opens. It must be called before that request is
    // sent, and works once per test because gateUsed is not reset.
    void gateFirst(const std::string& route, json answerBody) {
        std::lock_guard lock(gateMutex);
        gatedPath = route;
        gatedAnswer = std::move(answerBody);
    }
    // Puts the studios in place without a request, so the transport's record stays empty. Both
    // carry the owner role that org() gives by default.
    void twoStudios() {
        tab->studios.value = {org("o1", "North Hall"), org("o2", "South Hall")};
        tab->studios.loaded = true;
        tab->selectedOrgId = "o1";
    }
    std::vector<std::string> handles() const {
        std::vector<std::string> out;
        for (Member const& m : tab->members.value) out.push_back(m.handle);
        return out;
    }

    TempDir dir;
    zui::App app;  // never opened: the tab's rebuild requests go nowhere
    std::optional<model::User> account;
    std::vector<std::string> toasts;
    int refreshes = 0;
    std::unique_ptr<DeveloperTab> tab;
    Gate gate;
    // Guards the three fields below. It is separate from the gate's own mutex, so a parked request
    // holds up no other.
    std::mutex gateMutex;
    std::string gatedPath;
    json gatedAnswer;
    bool gateUsed = false;
};

} // namespace

TEST_F(PortalStudiosTab, MemberLoadsApplyInTheOrderTheyWereAsked) {
    unlockTab();
    twoStudios();
    // Of one studio: the older answer arrives last and is dropped.
    gateFirst("GET /dev/orgs/o1/members", {{"items", {memberJson("dev-1", "dana", "owner")}}});
    answerWith("GET /dev/orgs/o1/members", [](const SentRequest&) {
        return answerJson(200, {{"items", {memberJson("dev-1", "dana", "owner"), memberJson("u2", "mira", "viewer")}}});
    });
    tab->loadMembers();
    // The first load must have reached the gate before the second starts, or the second could be
    // the one that gets parked.
    ASSERT_TRUE(pumpUntil([&] { return gate.hasWaiter(); }));
    tab->loadMembers();
    ASSERT_TRUE(pumpUntil([&] { return tab->members.loaded; }));
    EXPECT_EQ(handles(), (std::vector<std::string>{"dana", "mira"}));
    gate.open();
    settleTab();
    EXPECT_EQ(handles(), (std::vector<std::string>{"dana", "mira"})) << "the older answer never replaces the newer";
    // Dropping the older answer must not leave the list marked as loading.
    EXPECT_FALSE(tab->members.loading);
    // One role index per member, in list order: 1 is owner and 2 is viewer. It has to have as many
    // entries as the newer list, not the one-member answer that was dropped.
    EXPECT_EQ(tab->memberRoleChoice, (std::vector<int>{1, 2}));
}

TEST_F(PortalStudiosTab, MembersOfAStudioLeftBehindAreDropped) {
    unlockTab();
    twoStudios();
    gateFirst("GET /dev/orgs/o1/members", {{"items", {memberJson("u9", "old", "owner")}}});
    answerWith("GET /dev/orgs/o2/members",
               [](const SentRequest&) { return answerJson(200, {{"items", {memberJson("u3", "sol", "owner")}}}); });
    tab->loadMembers();
    ASSERT_TRUE(pumpUntil([&] { return gate.hasWaiter(); }));
    // Selecting a studio also loads its members; no loadMembers() call follows here. The o1 answer
    // is still parked, so the load seen next can only be o2's.
    tab->selectStudio("o2");
    ASSERT_TRUE(pumpUntil([&] { return tab->members.loaded; }));
    gate.open();
    settleTab();
    EXPECT_EQ(tab->membersOrgId, "o2");
    EXPECT_EQ(handles(), (std::vector<std::string>{"sol"}));
    // Read back from the directory given as developerDir, which shows the selection reached the
    // disk and not just the tab's memory.
    SavedSelection saved;
    loadSelection(dir.path(), saved);
    EXPECT_EQ(saved.orgId, "o2") << "a studio picked by the developer is remembered";
}

TEST_F(PortalStudiosTab, ARolePickLandsOnItsMemberAfterTheListMoved) {
    unlockTab();
    twoStudios();
    int loads = 0;
    answerWith("GET /dev/orgs/o1/members", [&loads](const SentRequest&) {
        json a = memberJson("dev-1", "dana", "owner"), b = memberJson("u2", "mira", "developer"),
             c = memberJson("u3", "sol", "viewer");
        // The first load gives dana, mira, sol and each later one dana, sol, mira. The braces
        // build an array because the elements are objects, not pairs that start with a string.
        return answerJson(200, {{"items", ++loads == 1 ? json{a, b, c} : json{a, c, b}}});
    });
    tab->loadMembers();
    ASSERT_TRUE(pumpUntil([&] { return tab->members.loaded; }));

    zui::test::Harness h(1440, 900);
    Org const studio = tab->studios.value[0];
    h.show([&](zui::Ui& ui) { tab->buildMembersCard(ui, studio, true, "dev-1"); });
    zui::Node* field = nullptr;
    for (auto const& e : h.ui.elements())
        if (e.label == "Role of mira D.") field = h.ui.find(e.id);
    ASSERT_NE(field, nullptr);
    h.clickNode(field->id);
    // One more frame lays out the menu the click opened, so its rows can be found by id.
    h.frame();

    // The list is reloaded, mira and sol swapped, while the menu is open.
    tab->loadMembers();
    // Waits on loading because the first load has already set loaded.
    ASSERT_TRUE(pumpUntil([&] { return !tab->members.loading; }));
    ASSERT_EQ(handles(), (std::vector<std::string>{"dana", "sol", "mira"}));
    // Forgets both member loads, so the first request recorded next is the one the role pick
    // sends.
    transport.clear();

    std::string ownerRow;
    // The "o1" in this id is the menu row for role index 1, owner. It has nothing to do with the
    // studio named o1.
    for (auto const& e : h.ui.elements())
        if (e.id.ends_with("/options/o1")) ownerRow = e.id;
    ASSERT_FALSE(ownerRow.empty()) << "the role menu is open";
    h.clickNode(ownerRow);
    // The menu was opened for mira at index 1, where sol now stands. A pick tied to the position
    // would have made sol an owner; tied to the member, it changes index 2.
    EXPECT_EQ(tab->memberRoleChoice, (std::vector<int>{1, 2, 1})) << "sol keeps viewer, mira shows owner";
    settleTab();
    auto const sent = transport.sent();
    // Only the first request is checked, since others may follow the change. A role change is a
    // POST to the member list, with the member named by handle.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().method, "POST");
    EXPECT_EQ(sent.front().path(), "/dev/orgs/o1/members");
    EXPECT_EQ(sent.front().json(), (json{{"handle", "mira"}, {"role", "owner"}}));
}

TEST_F(PortalStudiosTab, ASettingsAnswerNeverOverwritesLaterEdits) {
    unlockTab();
    twoStudios();
    // Fills the form from the selected studio, so the name set next is the only difference and the
    // only field in the PATCH.
    tab->resetStudioSettingsForm();
    tab->studioSettings.name = " Night Hall ";
    json saved = {{"id", "o1"}, {"slug", "o1-slug"}, {"name", "Night Hall"}, {"role", ""}, {"member_count", 2}};
    gateFirst("PATCH /dev/orgs/o1", saved);
    tab->saveStudioSettings();
    ASSERT_TRUE(tab->studioSettings.saving);
    ASSERT_TRUE(pumpUntil([&] { return gate.hasWaiter(); }));
    tab->studioSettings.name = "Night Hall Studios";  // typed while the save is on its way
    gate.open();
    settleTab();
    EXPECT_FALSE(tab->studioSettings.saving);
    // The studio takes the saved name while the form keeps what was typed later. The two are
    // updated separately, and the form only if it was left alone during the save.
    EXPECT_EQ(tab->studios.value[0].name, "Night Hall");
    EXPECT_EQ(tab->studios.value[0].role, "owner") << "an answer without a role keeps the studio's";
    EXPECT_EQ(tab->studioSettings.name, "Night Hall Studios");
    auto const sent = transport.sent();
    ASSERT_EQ(sent.size(), 1u);
    // The spaces around " Night Hall " were trimmed before sending.
    EXPECT_EQ(sent[0].json(), (json{{"name", "Night Hall"}}));

    // Untouched during the save, the form takes the server's version.
    answerWith("PATCH /dev/orgs/o1", [](const SentRequest&) {
        return answerJson(200, {{"id", "o1"}, {"name", "NHS"}, {"website", ""}, {"role", "owner"}});
    });
    // The form still holds "Night Hall Studios", which differs from the saved "Night Hall", so
    // there is something to send. The gate was used up by the first save, so this one gets the
    // scripted answer.
    tab->saveStudioSettings();
    settleTab();
    EXPECT_EQ(tab->studioSettings.name, "NHS");
}

TEST_F(PortalStudiosTab, AListingAnswerKeepsEditsMadeMeanwhile) {
    unlockTab();
    Game g;
    g.id = "g1";
    g.org_id = "o1";
    g.name = "Skyforge";
    g.min_client_version = "1.0.0";
    g.status = "draft";
    g.update_policy = "optional";
    g.updated_at = "2026-01-01T00:00:00Z";
    tab->games.value = {g};
    tab->games.loaded = true;
    tab->selectedGameId = "g1";
    tab->gameDetail.value = g;
    tab->gameDetail.loaded = true;
    // Takes the loaded game as the form's starting point; later saves send only what differs from
    // it.
    tab->resetListingForm();

    tab->listingForm.edited.short_description = "Fly.";
    json answer = {{"id", "g1"}, {"org_id", "o1"}, {"name", "Skyforge"}, {"short_description", "Fly."},
                   {"min_client_version", "1.0.0"}, {"status", "draft"}, {"update_policy", "optional"},
                   {"updated_at", "2026-01-02T00:00:00Z"}};
    gateFirst("PATCH /dev/games/g1", answer);
    tab->saveListing();
    ASSERT_TRUE(tab->listingForm.saving);
    ASSERT_TRUE(pumpUntil([&] { return gate.hasWaiter(); }));
    tab->listingForm.edited.name = "Skyforge Rising";
    gate.open();
    settleTab();
    EXPECT_FALSE(tab->listingForm.saving);
    // The answer is written both to the open detail and to the game's row in the list, so the two
    // do not drift apart.
    EXPECT_EQ(tab->gameDetail.value.short_description, "Fly.");
    EXPECT_EQ(tab->games.value[0].short_description, "Fly.");
    EXPECT_EQ(tab->listingForm.edited.name, "Skyforge Rising") << "the edit typed during the save stays";
    EXPECT_EQ(transport.sent().at(0).json(), (json{{"short_description", "Fly."}}));

    // The next save sends only what is still unsaved; a save answer arriving after
    // another game was selected is dropped and frees the spinner.
    held.hold("/dev/games/g1");
    tab->saveListing();
    ASSERT_TRUE(pumpUntil([&] { return held.waiting("/dev/games/g1") == 1; }));
    // The first answer moved the form's starting point: "Fly." now counts as saved and is not sent
    // again, which leaves the name.
    EXPECT_EQ(transport.sent().back().json(), (json{{"name", "Skyforge Rising"}}));
    std::size_t const toastsBefore = toasts.size();
    tab->selectGame("g2", Screen::Games);
    held.release("/dev/games/g1");
    settleTab();
    EXPECT_FALSE(tab->listingForm.saving);
    EXPECT_FALSE(tab->gameDetail.loaded) << "a dropped answer changes nothing";
    EXPECT_EQ(toasts.size(), toastsBefore);
}

TEST_F(PortalStudiosTab, AStudioCreatedFromTheStandAlonePageOpensThePortalForIt) {
    // The create answer has an empty role and no members, while the listing below says owner and
    // 1, so a test can tell which values the tab shows.
    json created = {{"id", "org_new"}, {"slug", "pixel-forge"}, {"name", "Pixel Forge"}, {"role", ""},
                    {"member_count", 0}};
    answerWith("POST /dev/orgs", [created](const SentRequest&) { return answerJson(201, created); });
    answerWith("GET /dev/orgs", [created](const SentRequest&) {
        json listed = created;
        listed["role"] = "owner";
        listed["member_count"] = 1;
        return answerJson(200, {{"items", {listed}}});
    });
    tab->studioForm.name = "  Pixel Forge ";
    tab->studioForm.slug = "pixel-forge";
    tab->studioForm.termsAccepted = true;
    // No unlockTab() here: the tab starts signed out, and creating the studio has to sign in with
    // this password first.
    tab->unlockPassword = "pw";
    tab->restoreStarted = true;
    tab->submitCreateStudio();
    ASSERT_TRUE(tab->studioBusy);
    ASSERT_TRUE(pumpUntil([&] { return tab->studioCreated; }));
    EXPECT_FALSE(tab->studioBusy);
    EXPECT_EQ(tab->session.state(), DevSession::State::SignedIn);
    EXPECT_TRUE(tab->unlockPassword.empty()) << "the password does not outlive the sign-in";
    EXPECT_EQ(tab->selectedOrgId, "org_new");
    EXPECT_EQ(tab->screen, Screen::Studios);
    EXPECT_FALSE(tab->creatingStudio);
    EXPECT_EQ(refreshes, 1);
    ASSERT_FALSE(tab->studios.value.empty());
    // These values cannot have been copied straight from the create answer, which had an empty
    // role and a count of 0.
    EXPECT_EQ(tab->studios.value.back().role, "owner");
    EXPECT_EQ(tab->studios.value.back().member_count, 1);
    settleTab();
    SavedSelection saved;
    loadSelection(dir.path(), saved);
    EXPECT_EQ(saved.orgId, "org_new");
    // The portal was unlocked for it: studios, games and categories asked afresh.
    std::vector<std::string> routes;
    for (auto const& s : transport.sent()) routes.push_back(s.method + " " + s.path());
    // Gives the position of the first request for a route, or routes.size() if there was none, so
    // a position below the size means it was sent.
    auto at = [&](const std::string& route) {
        return std::find(routes.begin(), routes.end(), route) - routes.begin();
    };
    // An ASSERT, because the position is used further down to index the sent requests.
    ASSERT_LT(at("POST /dev/orgs"), static_cast<long>(routes.size()));
    EXPECT_GT(at("GET /dev/orgs"), at("POST /dev/orgs"));
    EXPECT_LT(at("GET /dev/games"), static_cast<long>(routes.size()));
    EXPECT_LT(at("GET /catalog/categories"), static_cast<long>(routes.size()));
    EXPECT_EQ(transport.sent()[at("POST /dev/orgs")].json(), (json{{"slug", "pixel-forge"}, {"name", "Pixel Forge"}}));
    // The listing must not add the studio a second time beside the one put in after creation.
    ASSERT_EQ(tab->studios.value.size(), 1u);
    EXPECT_EQ(tab->selectedOrg()->name, "Pixel Forge");
}

TEST_F(PortalStudiosTab, AnUnverifiedAccountGetsTheGateAndItsResendGoesThroughTheLauncherClient) {
    account->email_verified = false;
    tab->restoreStarted = true;
    zui::test::Harness h(1440, 900);
    h.show([&](zui::Ui& ui) { tab->buildCreateStudio(ui); });
    // Joins the visible texts with newlines, so a search matches only within one text and not
    // across two neighbours.
    auto texts = [&] {
        std::string all;
        for (std::string const& t : h.ui.collectText()) all += t + "\n";
        return all;
    };
    EXPECT_NE(texts().find("Verify your email to create a studio"), std::string::npos);
    EXPECT_NE(texts().find("Open the link we sent to dana@example.test, then come back here."), std::string::npos);
    EXPECT_EQ(texts().find("Studio name"), std::string::npos) << "no form behind the gate";

    answerWith("POST /auth/resend-verification", [](const SentRequest&) { return answer(204); });
    tab->resendVerification("dana@example.test");
    EXPECT_TRUE(tab->resendBusy);
    // The busy flag is set as soon as the first call returns, so this call sends nothing; the
    // single recorded request below proves it.
    tab->resendVerification("dana@example.test");  // a second press while one is on its way
    ASSERT_TRUE(pumpUntil([&] { return !tab->resendBusy; }));
    EXPECT_TRUE(tab->resendSent);
    auto const sent = transport.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path(), "/auth/resend-verification");
    EXPECT_EQ(sent[0].json(), (json{{"email", "dana@example.test"}}));
    EXPECT_FALSE(sent[0].header("Authorization")) << "the account has no session to show";
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back(), "Verification email sent: Check your inbox at dana@example.test.");

    answerWith("POST /auth/resend-verification", [](const SentRequest&) { return errorAnswer(429, "rate_limited"); });
    tab->resendVerification("dana@example.test");
    ASSERT_TRUE(pumpUntil([&] { return !tab->resendBusy; }));
    // A 429 gets its own wording instead of a general failure text.
    EXPECT_EQ(toasts.back(), "Please wait a moment: A verification email was sent recently. Try again in a few minutes.");
    EXPECT_TRUE(tab->resendSent) << "a refused resend leaves the earlier success standing";

    // Once the account is verified the form replaces the gate.
    account->email_verified = true;
    // The account changed outside the Ui, which cannot notice that by itself, so the rebuild is
    // asked for by hand.
    h.ui.rebuildRequested = true;
    h.frame();
    EXPECT_NE(texts().find("Studio name"), std::string::npos);
}
