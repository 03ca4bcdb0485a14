// Answers of the portal's dialogs that arrive late, over the local platform server with
// each answer held there after its handler ran: a dialog closed while its request ran still
// brings the change up to date (its data reloaded, its outcome toasted once) without
// reopening; a created credential's one-time secret is shown while the same session and
// game are open, and the credential is revoked at once after the game changed.
#include "platform/desktop/network.h"
#include "tests/developer/portal_core_fixture.h"

#include <algorithm>
#include <functional>
#include <string>

namespace zg::test {
namespace {

using features::developer::Credential;
using features::developer::DeveloperTab;
using Dialog = DeveloperTab::Dialog;

// Walks the tree depth first and puts each node's own text, one per line, before that of its
// children. A null tree adds nothing, so callers need not check for a missing root or overlay.
std::string allText(zui::Node const* node) {
    if (!node) return {};
    std::string text = node->text.empty() ? std::string() : node->text + "\n";
    for (auto const& child : node->children) text += allText(child.get());
    return text;
}

// One dialog action: how its dialog is opened and sent, the server path its answer is
// held on, the one toast of its outcome, and what the reloaded screen must show.
struct DialogRow {
    const char* name;
    // Passed to unlocked(), so it decides whose rights the action runs with: the rows that hold an
    // /v1/admin path use the admin account, the others the developer account.
    const char* login;
    const char* route;
    // May end in a wildcard, as in the rows whose request path goes on with the id of a
    // credential, an account or a score review.
    const char* heldPath;
    std::function<void(DeveloperTab&, tools::LocalPlatformServer&)> prepare;  // un-held set-up, may be empty
    // Has to return without waiting for the outcome, because the answer is being held while it
    // runs.
    std::function<void(DeveloperTab&, tools::LocalPlatformServer&)> openAndSend;
    const char* toast;
    // What the tab's data (loaded from the server) says of the thing the action changes.
    std::function<std::string(DeveloperTab&, tools::LocalPlatformServer&)> state;
    const char* shown;  // a text of the window after the reload
};

// Does by hand what opening a dialog needs: target and detail, no error left from the dialog
// before, and a new ticket from the tab's guard for this opening. What target and detail mean
// depends on the dialog; a roll back takes the channel "stable" and the platform "linux-x64".
void openDialog(DeveloperTab& tab, Dialog dialog, std::string target, std::string detail) {
    tab.dialogTarget = std::move(target);
    tab.dialogTargetDetail = std::move(detail);
    tab.dialogError.clear();
    tab.dialogTicket = tab.guard.nextTicket();
    tab.dialog = dialog;
}

// A build of the studio's game as the publishing tool would upload it, released on
// `channel` when one is given; the tab's screen is loaded again.
void publishBuild(DeveloperTab& tab, tools::LocalPlatformServer& server, std::string const& version,
                  std::string const& channel) {
    // This request goes past the tab on a transport of its own, so the tab learns of the build
    // through the reload() at the end.
    auto http = platform::desktop::makeHttpTransport("zg-tests/1");
    platform::HttpRequest request;
    request.method = "POST";
    request.url = server.baseUrl() + "/_control/publish-build";
    request.headers = {{"Content-Type", "application/json"}, {tools::kControlTokenHeader, server.controlToken()}};
    nlohmann::json body = {{"game_id", "g_skyforge"}, {"version", version}};
    // Without a channel the key is left out of the body altogether rather than sent with no value.
    if (!channel.empty()) body["channel"] = channel;
    request.body = body.dump();
    auto answer = http->send(request);
    // A fatal assertion leaves only this function. The caller goes on with a tab that was not
    // reloaded, and the failure is already recorded.
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 201) << answer->body;
    tab.reload();
}

// The form has to be filled before createRelease() reads it. The rollout is text, as typed into
// its field, not a number.
void sendRelease(DeveloperTab& tab, tools::LocalPlatformServer&) {
    tab.releaseForm.build = 0;
    tab.releaseForm.channel = "stable";
    tab.releaseForm.rolloutPercent = "100";
    openDialog(tab, Dialog::NewRelease, "", "");
    tab.createRelease();
}

// Serves twice: as the action of the suspend row and as the set-up of the restore row, which needs
// an account that is already suspended. The flag passed to submitAccountAction() picks suspending
// (true) or restoring (false).
void suspendNova(DeveloperTab& tab, tools::LocalPlatformServer& server) {
    openDialog(tab, Dialog::SuspendUser, server.userIdOf("nova"), "nova");
    tab.userReason = "Trading accounts.";
    tab.submitAccountAction(true);
}

// Reads the list the tab has loaded, not the server, so a changed status shows up here only after
// a reload. An account missing from the list gives a marker that cannot be mistaken for a status.
std::string statusOf(DeveloperTab& tab, std::string const& userId) {
    for (auto const& u : tab.adminUsers.value.items)
        if (u.id == userId) return u.status;
    return "<not listed>";
}

// One text serves two rows: a new release changes the first number, a roll back the second. Three
// releases of which one has a rolled_back_at give "3 releases, 1 rolled back".
std::string releaseCounts(DeveloperTab& tab) {
    const auto rolledBack = std::ranges::count_if(tab.releases.value, [](auto const& r) { return !r.rolled_back_at.empty(); });
    return std::to_string(tab.releases.value.size()) + " releases, " + std::to_string(rolledBack) + " rolled back";
}

// A season board saved for the game, so that seasons can be scheduled on it.
void addSeasonBoard(DeveloperTab& tab, tools::LocalPlatformServer&) {
    tab.openLeaderboardEditor(-1);
    tab.leaderboardForm.key = "cup";
    tab.leaderboardForm.name = "Cup";
    tab.leaderboardForm.period = 3;  // season
    // Saving takes three steps in this order: apply the editor, open the confirmation, send. The
    // assertions stop at the first step that fails and print the error kept for it.
    ASSERT_TRUE(tab.applyLeaderboardEditor()) << tab.leaderboardForm.error;
    tab.confirmSaveBoards();
    ASSERT_EQ(tab.dialog, Dialog::SaveLeaderboards) << tab.leaderboardEdits.error;
    tab.saveBoards();
}

// A board whose seasons were not loaded gives a marker, which differs from the empty text of a
// loaded board without seasons. Looking up with find() keeps this read from adding an entry to the
// map.
std::string seasonNames(DeveloperTab& tab, std::string const& board) {
    auto const entry = tab.seasons.find(board);
    if (entry == tab.seasons.end() || !entry->second.loaded) return "<not loaded>";
    std::string names;
    for (auto const& season : entry->second.value) names += season.name + ";";
    return names;
}

// The state text of a row has to change through its action, because the test waits for that
// difference. The first row, for example, goes from "active" to "revoked". The toast is compared
// as a whole title, the last text is searched for in the window.
const DialogRow kRows[] = {
    {"revoke credential", "developer@zenvar.test", "credentials:g_skyforge", "/v1/dev/games/g_skyforge/credentials/*",
     nullptr,
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         openDialog(tab, Dialog::RevokeCredential, "zgc_seed_matchmaker", "Matchmaker");
         tab.submitRevoke();
     },
     "Credential revoked",
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         for (Credential const& c : tab.credentials.value)
             if (c.client_id == "zgc_seed_matchmaker") return c.revoked_at.empty() ? "active" : "revoked";
         return "<not listed>";
     },
     "0 active (max 50)"},
    {"new release", "developer@zenvar.test", "builds:g_skyforge", "/v1/dev/games/g_skyforge/releases",
     [](DeveloperTab& tab, tools::LocalPlatformServer& server) { publishBuild(tab, server, "2.0.0", ""); },
     sendRelease, "Release created", [](DeveloperTab& tab, tools::LocalPlatformServer&) { return releaseCounts(tab); },
     "stable"},
    {"roll back", "developer@zenvar.test", "builds:g_skyforge", "/v1/dev/games/g_skyforge/releases/rollback",
     [](DeveloperTab& tab, tools::LocalPlatformServer& server) {
         // Two builds go out on stable, so that rolling back the newer one leaves an older one to
         // return to.
         publishBuild(tab, server, "2.0.0", "stable");
         publishBuild(tab, server, "2.0.1", "stable");
     },
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         openDialog(tab, Dialog::RollBack, "stable", "linux-x64");
         tab.submitRollback();
     },
     "Rolled back stable", [](DeveloperTab& tab, tools::LocalPlatformServer&) { return releaseCounts(tab); },
     "Rolled back"},
    {"resolve report", "admin@zenvar.test", "admin-reports", "/v1/admin/reports/rep_seed_1/resolve", nullptr,
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         openDialog(tab, Dialog::ResolveReport, "rep_seed_1", "");
         tab.reportResolution = "Removed the links.";
         tab.submitReport("resolved");
     },
     "Report resolved",
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         // The decision is recognised by the report leaving the loaded list; its status is not
         // looked at.
         for (auto const& r : tab.reports.value.items)
             if (r.id == "rep_seed_1") return "open";
         return "not open";
     },
     "No open reports"},
    {"suspend account", "admin@zenvar.test", "admin-users", "/v1/admin/users/*", nullptr, suspendNova,
     "Account suspended",
     [](DeveloperTab& tab, tools::LocalPlatformServer& server) { return statusOf(tab, server.userIdOf("nova")); },
     "Suspended"},
    {"restore account", "admin@zenvar.test", "admin-users", "/v1/admin/users/*", suspendNova,
     [](DeveloperTab& tab, tools::LocalPlatformServer& server) {
         openDialog(tab, Dialog::RestoreUser, server.userIdOf("nova"), "nova");
         tab.userReason = "Appeal upheld.";
         tab.submitAccountAction(false);
     },
     "Account restored",
     [](DeveloperTab& tab, tools::LocalPlatformServer& server) { return statusOf(tab, server.userIdOf("nova")); },
     "Active"},
    {"score decision", "developer@zenvar.test", "reviews:g_skyforge", "/v1/dev/games/g_skyforge/score-reviews/*",
     nullptr,
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         openDialog(tab, Dialog::ReviewScore, "sr_seed_1", "approve");
         tab.submitScoreReview();
     },
     "Score approved",
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         // A decided score leaves the queue, so the number of pending entries is what changes.
         return std::to_string(tab.scoreReviews.value.items.size()) + " pending";
     },
     "Nothing to review"},
    {"new season", "developer@zenvar.test", "leaderboards:g_skyforge",
     "/v1/dev/games/g_skyforge/leaderboards/cup/seasons", addSeasonBoard,
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         // The key has to match the board that addSeasonBoard() saved and the board named in the
         // held path.
         tab.openSeasonDialog("cup");
         tab.seasonForm.name = "Opening cup";
         tab.submitSeason();
     },
     "Season created", [](DeveloperTab& tab, tools::LocalPlatformServer&) { return seasonNames(tab, "cup"); },
     "Opening cup"},
    {"announcement", "developer@zenvar.test", "announcements", "/v1/dev/announcements", nullptr,
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         tab.announcementForm.target = 0;  // the studio
         // The state function and the last text of this row look for the same title, so all three
         // have to be changed together.
         tab.announcementForm.title = "Late night maintenance";
         tab.announcementForm.body = "Servers rest for an hour.";
         openDialog(tab, Dialog::PublishAnnouncement, "", "");
         tab.postAnnouncement();
     },
     "Announcement published",
     [](DeveloperTab& tab, tools::LocalPlatformServer&) {
         const bool listed =
             std::ranges::any_of(tab.announcements.value, [](auto const& a) { return a.title == "Late night maintenance"; });
         return listed ? "listed" : "not listed";
     },
     "Late night maintenance"},
};

class LateAnswersFixture : public PortalCoreFixture {
protected:
    // Dialogs live in the overlay and not under the root, so both trees are needed to read all
    // that the window shows.
    std::string windowText() const { return allText(app.ui->root.get()) + allText(app.ui->overlay.get()); }
    // Counts whole-title matches since the toasts were last cleared, so a result of 1 also rules
    // out a repeated toast.
    int toastsTitled(std::string const& title) const {
        return static_cast<int>(std::ranges::count_if(toasts, [&](ToastSeen const& t) { return t.title == title; }));
    }
    // The point to reach before a test closes a dialog or changes the game: until an answer is
    // held, the request may not have arrived at the server yet.
    void heldOnServer(int count) {
        ASSERT_TRUE(pumpUntil([&] { return server->heldAnswers() >= count; })) << "no answer was held";
    }
    // Creates a credential of the selected game with its answer held on the server.
    void createHeldCredential(std::string const& name) {
        // The hold has to be in place before the request goes out, or the answer could slip
        // through.
        server->holdAnswer("/v1/dev/games/g_skyforge/credentials", 1);
        tab->credentialName = name;
        openDialog(*tab, Dialog::NewServerCredential, "", "");
        tab->createCredential();
        heldOnServer(1);
    }
    // Gives the first entry with that name, or null. The pointer leads into the tab's loaded list,
    // so it must not be kept across a reload.
    Credential const* listed(std::string const& name) const {
        for (Credential const& c : tab->credentials.value)
            if (c.name == name) return &c;
        return nullptr;
    }
};

class PortalLateAnswers : public LateAnswersFixture, public ::testing::WithParamInterface<DialogRow> {};

TEST_P(PortalLateAnswers, AClosedDialogsAnswerShowsTheChangeWithoutReopening) {
    DialogRow const& row = GetParam();
    unlocked(row.login);
    tab->openRoute(row.route);
    settle();
    // A set-up may open dialogs and raise toasts of its own. They are closed and cleared here so
    // that the checks below see the measured action alone.
    if (row.prepare) {
        row.prepare(*tab, *server);
        settle();
        tab->closeDialog();
        settle();
        toasts.clear();
    }
    // Read after the set-up, so that the set-up's own change is not taken for the action's. In the
    // restore row this is the status of the account once it is suspended.
    const std::string before = row.state(*tab, *server);
    server->holdAnswer(row.heldPath, 1);
    row.openAndSend(*tab, *server);
    frame();
    heldOnServer(1);
    // The developer closes the dialog while the server has already made the change.
    tab->closeDialog();
    frame();
    ASSERT_EQ(tab->dialog, Dialog::None);

    server->releaseAnswers();
    // Two round trips have to finish: the released answer, then the reload it sets off. Hence the
    // loop settles again until the loaded data differs.
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return row.state(*tab, *server) != before;
    })) << "the screen still shows " << before;
    // Whatever is still on its way comes in now, so a dialog that reopens late or a second toast
    // would be caught below.
    settle();
    EXPECT_EQ(tab->dialog, Dialog::None) << "the closed dialog came back";
    EXPECT_EQ(toastsTitled(row.toast), 1);
    EXPECT_NE(windowText().find(row.shown), std::string::npos) << windowText();
}

INSTANTIATE_TEST_SUITE_P(EveryDialogAction, PortalLateAnswers, ::testing::ValuesIn(kRows),
                         [](auto const& info) {
                             // gtest accepts only letters, digits and underscores in these names
                             // and wants each to be unique, so "roll back" becomes "roll_back".
                             std::string name = info.param.name;
                             std::ranges::replace(name, ' ', '_');
                             return name;
                         });

using PortalLateCredential = LateAnswersFixture;

TEST_F(PortalLateCredential, ASecretWhoseDialogWasClosedIsStillShownOnce) {
    unlocked(kDeveloper);
    tab->openRoute("credentials:g_skyforge");
    settle();
    createHeldCredential("late-fleet");
    tab->closeDialog();
    frame();
    server->releaseAnswers();
    // Unlike the other actions, this one brings up a dialog by itself after its own was closed,
    // because the secret comes with this one answer.
    ASSERT_TRUE(pumpUntil([&] {
        frame();
        return tab->dialog == Dialog::CredentialCreated;
    }));
    settle();
    EXPECT_EQ(tab->newCredential.name, "late-fleet");
    EXPECT_FALSE(tab->newCredential.client_secret.empty());
    EXPECT_NE(windowText().find("Credential created"), std::string::npos);
    ASSERT_TRUE(listed("late-fleet"));
    EXPECT_TRUE(listed("late-fleet")->revoked_at.empty());
    // Closing the dialog clears the secret from the tab's record, not just from the screen.
    tab->closeDialog();
    EXPECT_TRUE(tab->newCredential.client_secret.empty());
}

TEST_F(PortalLateCredential, ASecretThatCanNoLongerBeShownIsRevokedAtOnce) {
    unlocked(kDeveloper);
    tab->openRoute("credentials:g_skyforge");
    settle();
    createHeldCredential("orphan-fleet");
    // Another game is opened while the server creates the credential.
    tab->selectGame("g_skyforge2", Screen::Credentials);
    frame();
    EXPECT_EQ(tab->dialog, Dialog::None) << "the New dialog of the game before is still open";
    server->releaseAnswers();
    // The late answer makes the tab send a revoke of its own, so the wait runs on until the toast
    // of that second request.
    ASSERT_TRUE(pumpUntil([&] {
        settle();
        return toastsTitled("Credential revoked") == 1;
    }));
    EXPECT_NE(tab->dialog, Dialog::CredentialCreated);
    EXPECT_TRUE(tab->newCredential.client_secret.empty());
    // The toast carries the name, since no dialog ever told the developer about this credential.
    EXPECT_NE(toasts.back().message.find("orphan-fleet"), std::string::npos);
    // On the server it is revoked: the game's list, opened again, says so.
    tab->selectGame("g_skyforge", Screen::Credentials);
    settle();
    ASSERT_TRUE(listed("orphan-fleet"));
    EXPECT_FALSE(listed("orphan-fleet")->revoked_at.empty());
    // The revoked credential does not count. One other is still active, where the row that revokes
    // the seeded credential ends at 0.
    EXPECT_NE(windowText().find("1 active (max 50)"), std::string::npos);
}

TEST_F(PortalLateCredential, AnAnswerAfterTheLockShowsNothing) {
    unlocked(kDeveloper);
    tab->openRoute("credentials:g_skyforge");
    settle();
    createHeldCredential("locked-fleet");
    tab->lock();
    frame();
    // Cleared after the lock, so that a toast of the locking itself is not taken for one of the
    // late answer.
    toasts.clear();
    server->releaseAnswers();
    settle();
    EXPECT_EQ(tab->dialog, Dialog::None);
    EXPECT_TRUE(tab->newCredential.client_secret.empty());
    // gtest evaluates the streamed message only when the check fails, and then there is at least
    // one toast, so front() is valid.
    EXPECT_TRUE(toasts.empty()) << toasts.front().title;
}

} // namespace
} // namespace zg::test
