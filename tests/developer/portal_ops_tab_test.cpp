// The operations and administration screens over a scripted platform: superseded replies
// of the paged lists, a decision sent once, reasons checked after trimming, and the new
// credential's one-time secret.
#include "features/developer/portal/developer_tab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/developer/dev_fixture.h"
#include "tests/ui/ui_harness.h"
#include "ui/app.h"
#include "ui/image_cache.h"
#include "ui/noop/noop_backend.h"
#include "ui/ui.h"

namespace zg::test {
namespace {

using features::developer::DeveloperTab;
using features::developer::Screen;
using Dialog = DeveloperTab::Dialog;

// The added "&" lets the first parameter match like any later one and keeps a name from matching
// the tail of a longer one. For "/admin/audit?action=first&x=1" and "action", "&action=" is found
// at 0, the value starts at 0 + 6 + 2 = 8 and ends before the next "&": "first". A missing
// parameter gives an empty text, and escapes are not decoded.
std::string queryValue(std::string const& path, std::string const& name) {
    const std::size_t q = path.find('?');
    if (q == std::string::npos) return {};
    const std::string query = "&" + path.substr(q + 1);
    const std::size_t at = query.find("&" + name + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + name.size() + 2;
    // For the last parameter find() returns npos; the count is then still far larger than the
    // rest, and substr() stops at the end.
    return query.substr(start, query.find('&', start) - start);
}

// Searches depth first and returns the first match, a node before its children. Matching the end
// of the id spares the tests the full path of a dialog, and a null tree gives null.
zui::Node* findBySuffix(zui::Node* node, std::string const& suffix) {
    if (!node) return nullptr;
    // The length is compared first because the subtraction is unsigned and would wrap for an id
    // shorter than the suffix.
    if (node->id.size() >= suffix.size() && node->id.compare(node->id.size() - suffix.size(), suffix.size(), suffix) == 0)
        return node;
    for (auto& child : node->children)
        if (zui::Node* found = findBySuffix(child.get(), suffix)) return found;
    return nullptr;
}

// Runs the tab against a scripted transport and a backend that draws nothing. A gated request
// blocks in the handler while the test goes on pumping, so a test can choose the order in which
// replies arrive. The handler and the test share the gate list, which is why it has a mutex.
class PortalOpsTab : public DevFixture {
protected:
    PortalOpsTab() : DevFixture(4) {}

    void SetUp() override {
        DevFixture::SetUp();
        loginUser = devUserJson("dev-1", "dana", {"developer", "admin"});
        // Requests whose path holds a gated text wait until the test lets them go.
        transport.setHandler([this](const SentRequest& sent, const platform::HttpRequest&) {
            // The list is copied and the lock given up before pass(), which blocks until the test
            // releases the gate. Waiting with the lock held would stall gate() and every other
            // request.
            std::vector<std::string> watched;
            {
                std::lock_guard lock(mutex);
                watched = gates;
            }
            for (std::string const& gate : watched)
                if (sent.path().find(gate) != std::string::npos) held.pass(gate);
            return platformAnswer(sent);
        });

        zui::BackendInit init;
        init.width = 1440;
        init.height = 900;
        (void)app.renderer.initWithBackend(zui::noop::createNoopBackend(), init);
        auto window = std::make_unique<zui::test::FakeWindow>();
        fakeWindow = window.get();
        app.window = std::move(window);
        app.images = std::make_unique<zui::ImageCache>(app.renderer, zui::test::noImages,
                                                       std::filesystem::path{}, 1u << 20, 1024);
        // The Ui is built on the renderer, the image cache and the window, and two of these are
        // dereferenced here, so they have to exist first.
        app.ui = std::make_unique<zui::Ui>(app.renderer, app.fonts, *app.images, *app.window);
        // A fixed text measure and a clock that stands still keep the layout independent of fonts
        // and of the time of the run.
        app.ui->textMeasure = zui::fixedAdvanceMeasure(0.5f, 1.25f);
        app.ui->clock = [] { return 1000.0; };
        app.ui->setViewport(1440, 900, 1);

        features::DeveloperPortalHooks hooks;
        hooks.apiBase = "http://127.0.0.1:9";
        hooks.developerDir = dir.path() / "developer";
        hooks.toast = [this](std::string title, std::string, zui::ToastKind, std::string) { toasts.push_back(title); };
        tab = std::make_unique<DeveloperTab>(app, *api, store, hooks);
        // This is how frame() reaches the tab: rebuild() runs the hook, which uses the tab each
        // time, so no rebuild may run once the tab is gone.
        app.ui->buildHook = [this](zui::Ui& ui) { tab->build(ui); };

        std::optional<bool> done;
        // Signs in on the session directly, without the unlock card. The optional keeps "no answer
        // yet" apart from "refused", and the callback writes to a local, so the wait below must
        // see it run before SetUp() returns.
        tab->session.signIn("dana", "correct horse", "", [&](auto r) { done = r.has_value(); });
        ASSERT_TRUE(pumpUntil([&] { return done.has_value(); }));
        ASSERT_TRUE(*done);
        tab->selectedGameId = "g_one";
    }

    void TearDown() override {
        // Requests still waiting at a gate are let go first, or their threads would stay blocked
        // during the teardown. The tab goes before the app because it was built on it.
        held.releaseAll();
        tab.reset();
        app.shutdown();
        DevFixture::TearDown();
    }

    void gate(std::string const& text) {
        // The hold is set up before the handler can see the gate. The other way round, a request
        // could call pass() too early and go straight through.
        held.hold(text);
        std::lock_guard lock(mutex);
        gates.push_back(text);
    }
    // True once a request stands at the gate, which means it has been sent and not yet answered;
    // false if none came while pumping.
    bool arrived(std::string const& text) {
        return pumpUntil([&] { return held.waiting(text) > 0; });
    }
    void frame() { app.ui->rebuild(); }
    // Every request of the tab's session has been answered on the main thread (applied or dropped).
    bool settled() { return pumpUntil([&] { return tab->session.busy() == 0; }); }
    // The path is compared by its beginning, so requests with a query and those for paths further
    // down are counted as well.
    std::size_t sent(std::string const& method, std::string const& prefix) {
        const auto all = transport.sent();
        return static_cast<std::size_t>(std::ranges::count_if(all, [&](SentRequest const& s) {
            return s.method == method && s.path().starts_with(prefix);
        }));
    }
    // The screen's texts as a UI script and assistive tools read them.
    std::string collected() {
        std::string all;
        for (std::string const& t : app.ui->collectText()) all += t + "\n";
        return all;
    }

    TempDir dir;
    zui::App app;
    // Only observes: app.window owns the window. The tests read the clipboard through this
    // pointer.
    zui::test::FakeWindow* fakeWindow = nullptr;
    std::unique_ptr<DeveloperTab> tab;
    std::vector<std::string> toasts;
    std::vector<std::string> gates;  // guarded by `mutex`
};

TEST_F(PortalOpsTab, SupersededPagesNeverReplaceNewerOnes) {
    // Every list answers with rows named after the request, so the test can tell whose rows it sees.
    transport.setHandler([this](const SentRequest& sent, const platform::HttpRequest&) -> Result<platform::HttpResponse> {
        // This handler replaces the one from SetUp(), so it has to repeat the gate step, or gated
        // requests would run straight through.
        std::vector<std::string> watched;
        {
            std::lock_guard lock(mutex);
            watched = gates;
        }
        for (std::string const& g : watched)
            if (sent.path().find(g) != std::string::npos) held.pass(g);
        const std::string path = sent.path();
        if (path.starts_with("/admin/audit")) {
            const std::string action = queryValue(path, "action");
            const std::string before = queryValue(path, "before_id");
            nlohmann::json items = nlohmann::json::array();
            for (int i = 0; i < 2; ++i)
                items.push_back({{"id", 100 + i}, {"action", action + (before.empty() ? ".new" : ".old")},
                                 {"at", "2026-01-02T03:04:05Z"}, {"actor_type", "user"}});
            // Rows and cursor tell the two kinds of page apart: for "second" the first page has
            // "second.new" rows and cursor 99, an older page has "second.old" rows and cursor 0.
            return answerJson(200, {{"items", items}, {"next_before_id", before.empty() ? 99 : 0}});
        }
        if (path.starts_with("/admin/users")) {
            const std::string q = queryValue(path, "q");
            return answerJson(200, {{"items", {{{"id", "u-" + q}, {"handle", q}, {"status", "active"}}}}, {"total", 1}});
        }
        if (path.find("/score-reviews") != std::string::npos) {
            const std::string status = queryValue(path, "status");
            return answerJson(200, {{"items", {{{"id", "sr-" + status}, {"handle", status}, {"status", status}}}}});
        }
        return platformAnswer(sent);
    });

    // Audit: a fresh load for another filter supersedes the first, and a page of older
    // events of the first filter is never appended to the new list.
    gate("action=first");
    tab->auditAction = "first";
    tab->loadAudit(false);
    // The first request has to be on its way before the filter changes, or there would be no
    // superseded reply to test.
    ASSERT_TRUE(arrived("action=first"));
    tab->auditAction = "second";
    tab->loadAudit(false);
    // The first reply is still held at this point, so it is the second one that ends the loading.
    ASSERT_TRUE(pumpUntil([&] { return tab->audit.loaded && !tab->audit.loading; }));
    held.release("action=first");
    // Waits until the stale reply has been handled as well. Checking earlier would pass simply
    // because it had not arrived yet.
    ASSERT_TRUE(settled());
    ASSERT_EQ(tab->audit.value.size(), 2u);
    for (auto const& e : tab->audit.value) EXPECT_EQ(e.action, "second.new");
    EXPECT_EQ(tab->auditBeforeId, 99);

    gate("before_id=99");
    tab->loadAudit(true);  // older page of "second", held
    ASSERT_TRUE(arrived("before_id=99"));
    tab->auditAction = "third";
    tab->loadAudit(false);
    ASSERT_TRUE(pumpUntil([&] { return !tab->audit.loading; }));
    held.release("before_id=99");
    ASSERT_TRUE(settled());
    // Had the held page been appended, there would be 4 rows here, the last two named
    // "second.old".
    ASSERT_EQ(tab->audit.value.size(), 2u);
    for (auto const& e : tab->audit.value) EXPECT_EQ(e.action, "third.new");
    EXPECT_EQ(tab->auditBeforeId, 99) << "the superseded page must not set the cursor";

    // Accounts: the page of the older search never replaces the newer one.
    gate("q=old");
    tab->userQuery = "old";
    tab->loadUsers();
    ASSERT_TRUE(arrived("q=old"));
    tab->userQuery = "new";
    tab->loadUsers();
    ASSERT_TRUE(pumpUntil([&] { return tab->adminUsers.loaded && !tab->adminUsers.loading; }));
    held.release("q=old");
    ASSERT_TRUE(settled());
    ASSERT_EQ(tab->adminUsers.value.items.size(), 1u);
    EXPECT_EQ(tab->adminUsers.value.items[0].handle, "new");

    // Score reviews: a tab change supersedes the queue still on its way.
    tab->screen = Screen::Reviews;
    gate("status=pending_review");
    // Index 0 asks for status=pending_review and index 2 for the rejected scores, as the gate and
    // the last check show. reload() follows the current screen, so the screen is set first.
    tab->reviewStatus = 0;
    tab->reload();
    ASSERT_TRUE(arrived("status=pending_review"));
    tab->reviewStatus = 2;
    tab->reload();
    ASSERT_TRUE(pumpUntil([&] { return tab->scoreReviews.loaded && !tab->scoreReviews.loading; }));
    held.release("status=pending_review");
    ASSERT_TRUE(settled());
    ASSERT_EQ(tab->scoreReviews.value.items.size(), 1u);
    EXPECT_EQ(tab->scoreReviews.value.items[0].status, "rejected");
}

TEST_F(PortalOpsTab, DecisionsAreSentOnceAndFailuresStayInTheirDialog) {
    int resolves = 0;
    // The script refuses with 409, so the decision is answered but not accepted: the dialog has to
    // stay open and show the server's own sentence.
    answerWith("POST /dev/games/g_one/score-reviews/sr-1/resolve", [&](SentRequest const&) {
        ++resolves;
        return errorAnswer(409, "already_resolved", "This score was already decided.");
    });
    tab->screen = Screen::Reviews;
    tab->dialogTarget = "sr-1";
    tab->dialogTargetDetail = "approve";
    tab->dialog = Dialog::ReviewScore;
    // Holding the reply keeps the tab busy long enough to look at the dialog and press a second
    // time.
    gate("/score-reviews/sr-1/resolve");
    tab->submitScoreReview();
    frame();
    EXPECT_TRUE(tab->dialogBusy);
    // While the decision is out, a busy node stands in the place of the confirm button.
    EXPECT_NE(findBySuffix(app.ui->overlay.get(), "actions/busy"), nullptr);
    EXPECT_EQ(findBySuffix(app.ui->overlay.get(), "actions/ok"), nullptr) << "no confirm while the decision is out";
    tab->submitScoreReview();  // a second press while busy sends nothing
    ASSERT_TRUE(arrived("/score-reviews/sr-1/resolve"));
    held.release("/score-reviews/sr-1/resolve");
    ASSERT_TRUE(pumpUntil([&] { return !tab->dialogBusy; }));
    EXPECT_EQ(resolves, 1);
    EXPECT_EQ(tab->dialog, Dialog::ReviewScore);
    EXPECT_EQ(tab->dialogError, "This score was already decided.");
    EXPECT_TRUE(toasts.empty());
    frame();
    EXPECT_NE(findBySuffix(app.ui->overlay.get(), "actions/ok"), nullptr) << "the confirm comes back to try again";
    EXPECT_NE(collected().find("This score was already decided."), std::string::npos);

    // Reports: both decisions go out once; the note is sent as typed.
    int reportCalls = 0;
    std::string sentBody;
    answerWith("POST /admin/reports/rep-1/resolve", [&](SentRequest const& s) {
        ++reportCalls;
        sentBody = s.body;
        return answerJson(200, {{"ok", true}});
    });
    // The refused score decision left its dialog open, so it is closed before the report dialog is
    // set up.
    tab->closeDialog();
    tab->screen = Screen::AdminReports;
    tab->dialogTarget = "rep-1";
    tab->reportResolution = "  warned  ";
    tab->dialog = Dialog::ResolveReport;
    // Two different decisions are sent in a row. The first one wins, as "dismissed" in the body
    // and in the toast shows; the second is dropped while the first is out.
    tab->submitReport("dismissed");
    tab->submitReport("resolved");
    ASSERT_TRUE(pumpUntil([&] { return tab->dialog == Dialog::None; }));
    EXPECT_EQ(reportCalls, 1);
    EXPECT_EQ(nlohmann::json::parse(sentBody), (nlohmann::json{{"status", "dismissed"}, {"resolution", "  warned  "}}));
    EXPECT_EQ(toasts.back(), "Report dismissed");
    // The note is emptied after success, so it does not turn up in the dialog of the next report.
    EXPECT_TRUE(tab->reportResolution.empty());
}

TEST_F(PortalOpsTab, SuspendingNeedsAReasonAfterTrimming) {
    int suspends = 0, restores = 0;
    answerWith("POST /admin/users/u-9/suspend", [&](SentRequest const&) {
        ++suspends;
        return answerJson(200, {{"ok", true}});
    });
    answerWith("POST /admin/users/u-9/restore", [&](SentRequest const&) {
        ++restores;
        return answerJson(200, {{"ok", true}});
    });
    tab->screen = Screen::AdminUsers;
    const char* blanks[] = {"", "   ", " \t ", "\t"};
    // The refusal comes from the call itself: the error is there directly after the submit, with
    // nothing pumped in between. The quotes in the failure message make blanks and tabs visible.
    for (const char* reason : blanks) {
        tab->dialogTarget = "u-9";
        tab->dialogTargetDetail = "moss";
        tab->dialog = Dialog::SuspendUser;
        tab->userReason = reason;
        tab->submitAccountAction(true);
        EXPECT_EQ(tab->dialogError, "Enter a reason; it is recorded in the audit log.") << '"' << reason << '"';
        EXPECT_FALSE(tab->dialogBusy);
    }
    // Lets any request that did go out reach the script before the counter is read.
    ASSERT_TRUE(settled());
    EXPECT_EQ(suspends, 0);

    // The dialog of the last refused try is still open, so the corrected reason is sent from it
    // without setting the target again.
    tab->userReason = "  spam links  ";
    tab->submitAccountAction(true);
    ASSERT_TRUE(pumpUntil([&] { return tab->dialog == Dialog::None; }));
    EXPECT_EQ(suspends, 1);
    EXPECT_EQ(toasts.back(), "Account suspended");
    EXPECT_TRUE(tab->userReason.empty());

    tab->dialogTarget = "u-9";
    tab->dialogTargetDetail = "moss";
    tab->dialog = Dialog::RestoreUser;
    tab->userReason = "  ";
    tab->submitAccountAction(false);  // restoring takes any reason
    ASSERT_TRUE(pumpUntil([&] { return tab->dialog == Dialog::None; }));
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(toasts.back(), "Account restored");
}

TEST_F(PortalOpsTab, TheNewSecretIsShownOnceKeptFromTextAndWipedWhenItsDialogCloses) {
    // One distinctive value, so a plain search through the texts below shows whether it got into
    // them.
    const std::string secret = "zgs_Secret-Value-0123456789abcdef";
    answerWith("POST /dev/games/g_one/credentials", [&](SentRequest const& s) {
        // The name is echoed from the request, so the new credential's name shows what the tab
        // really sent.
        return answerJson(201, {{"client_id", "zgc_fleet"}, {"client_secret", secret},
                                {"name", s.json().value("name", "")}, {"created_at", "2026-01-02T03:04:05Z"}});
    });
    tab->screen = Screen::Credentials;
    tab->dialog = Dialog::NewServerCredential;

    // Covers both ends of the allowed length: names with nothing left after trimming, and one that
    // is too long.
    const char* refused[] = {"", "  \t ", "65 bytes of name ................................................."};
    for (const char* name : refused) {
        tab->credentialName = name;
        tab->createCredential();
        EXPECT_EQ(tab->dialogError, "Enter a name of 1-64 characters (e.g. the fleet or region).") << name;
    }
    EXPECT_EQ(sent("POST", "/dev/games/g_one/credentials"), 0u);

    tab->credentialName = "  eu fleet ";
    tab->createCredential();
    ASSERT_TRUE(pumpUntil([&] { return tab->dialog == Dialog::CredentialCreated; }));
    EXPECT_EQ(tab->newCredential.client_secret, secret);
    // The surrounding blanks were removed before sending: "  eu fleet " arrives as "eu fleet". The
    // note of a report, in contrast, keeps its blanks.
    EXPECT_EQ(tab->newCredential.name, "eu fleet");

    frame();
    app.ui->layout();
    ASSERT_NE(findBySuffix(app.ui->overlay.get(), "sec/box/v"), nullptr) << "the secret is drawn for the developer";
    const std::string texts = collected();
    // Finding the client id proves that the collected text covers this dialog; without it, the
    // missing secret on the next line would mean nothing.
    EXPECT_NE(texts.find("zgc_fleet"), std::string::npos);
    EXPECT_EQ(texts.find(secret), std::string::npos) << "the secret reached collected text";
    // Layout findings quote texts of the screen and are another way out for the secret. A failure
    // prints the kind of the finding and not its text.
    for (auto const& issue : app.ui->audit()) EXPECT_EQ(issue.text.find(secret), std::string::npos) << issue.kind;

    // Back and the scrim leave it open; the copy button copies the whole secret.
    EXPECT_TRUE(tab->back());
    // back() reports the press as handled but closes nothing, so a stray press cannot cost the
    // developer the only showing of the secret.
    EXPECT_EQ(tab->dialog, Dialog::CredentialCreated);
    EXPECT_EQ(tab->newCredential.client_secret, secret);
    frame();
    // Nodes belong to the tree of the latest rebuild, so the button is looked up after the frame
    // and not kept from an earlier one.
    zui::Node* copy = findBySuffix(app.ui->overlay.get(), "sec/box/copy");
    ASSERT_NE(copy, nullptr);
    copy->extrasOrEmpty().onClick();
    EXPECT_EQ(fakeWindow->clipboard, secret);
    EXPECT_EQ(toasts.back(), "Client secret copied");

    zui::Node* done = findBySuffix(app.ui->overlay.get(), "actions/done");
    ASSERT_NE(done, nullptr);
    done->extrasOrEmpty().onClick();
    EXPECT_EQ(tab->dialog, Dialog::None);
    // Comparing with a fresh record asks for more than an empty secret: the id and the name have
    // to be gone too.
    EXPECT_EQ(tab->newCredential, features::developer::NewCredential{});
    // The reload runs in the background, so the request is waited for instead of being expected
    // right after the click.
    EXPECT_TRUE(pumpUntil([&] { return sent("GET", "/dev/games/g_one/credentials") >= 1; }))
        << "the list is reloaded behind the secret";

    // Locking with the dialog open ends the secret as well.
    tab->credentialName = "second";
    tab->dialog = Dialog::NewServerCredential;
    tab->createCredential();
    ASSERT_TRUE(pumpUntil([&] { return tab->dialog == Dialog::CredentialCreated; }));
    // This way out does not pass through the Done button, so the wiping has to be part of locking
    // itself.
    tab->lock();
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_TRUE(tab->newCredential.client_secret.empty());
}

} // namespace
} // namespace zg::test
