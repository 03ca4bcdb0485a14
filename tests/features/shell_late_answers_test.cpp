// Answers that arrive after the player who asked has signed out and another has signed in,
// over the local platform server with each answer held there after its handler ran: the
// server keeps what the first player did, and the second player's window, model and server
// state show nothing of it (no dialog, toast, opened link, model write or follow-up request).
#include "tests/features/shell_fixture.h"
#include "tests/platform_server/test_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

namespace {

using zg::features::Shell;
using zg::test::ShellWorld;

// Depth first, a node's own text before its children's. Each text ends in a newline, so a one-line
// search cannot match across two nodes. A null node gives an empty string, which lets callers pass
// a tree that was never built.
std::string allText(zui::Node const* node) {
    if (!node) return {};
    std::string text = node->text.empty() ? std::string() : node->text + "\n";
    for (auto const& child : node->children) text += allText(child.get());
    return text;
}

// Returns the first match in depth-first order, a parent before its children. Ids are full paths,
// so a suffix such as "tabs/t2" is enough, but it must be long enough to be unique: when several
// ids end alike the first one wins.
zui::Node* findEnding(zui::Node* node, std::string const& suffix) {
    if (!node) return nullptr;
    if (node->id.ends_with(suffix)) return node;
    for (auto& child : node->children)
        if (zui::Node* found = findEnding(child.get(), suffix)) return found;
    return nullptr;
}

class ShellLateAnswers;

// One action of the first player: what it sends (its answer held on `heldPath`) and what
// must hold once the second player is signed in and the answer has arrived.
struct LateRow {
    // Also becomes the test's name with spaces turned into underscores, so it must be unique and
    // hold only letters, digits and spaces.
    const char* name;
    const char* heldPath;  // null: the action arms its own hold
    // Must leave one request whose answer the server is holding, because switchAccounts first
    // waits for exactly that. Anything else the action loads should be finished by then.
    std::function<void(ShellLateAnswers&)> act;
    std::function<void(ShellLateAnswers&)> check;
    // The second player signs in without a sign-out from switchAccounts: over the first
    // one's live session, or after the sign-out the action made itself.
    bool overLiveSession = false;
    // Runs between the first player's leaving and the second one's sign-in; may be empty.
    std::function<void(ShellLateAnswers&)> meanwhile;
};

// Holds two accounts on one local server and one client that passes from the first to the second.
// A test runs in a fixed order: arm the hold, act as the first player, switchAccounts, deliver,
// then check. switchAccounts records the toast and request counts that newToasts and
// requestsSinceSwitch later subtract, so those two mean nothing before it has run.
class ShellLateAnswers : public ::testing::TestWithParam<LateRow> {
public:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        ASSERT_TRUE(world.server.createAccount(first));
        ASSERT_TRUE(world.server.createAccount(second));
        firstId = world.server.userIdOf(first.email);
        // Read before the first player does anything, as the baseline the privacy row compares
        // with at the end.
        secondPrivacy = getAs(secondToken(), "/v1/me/privacy");
        ASSERT_TRUE(world.signIn(first.email, first.password));
        // Subscribed after the first sign-in, so the text lists only later changes of state. It
        // serves the failure message in switchAccounts.
        statesListener = world.auth->subscribe(
            [this](zg::services::AuthState state) { statesSeen += std::string(" ") + zg::services::authStateName(state); });
        ASSERT_TRUE(world.loadCatalog());
        ASSERT_TRUE(world.untilQuiet());
    }

    void TearDown() override {
        // The listener captures this fixture, so it must be gone before the fixture's members are
        // destroyed. The id is still 0 when SetUp stopped before subscribing, and then there is
        // nothing to remove.
        if (statesListener) world.auth->unsubscribe(statesListener);
    }

    // The first player signs out and the second signs in while the answer is held.
    void switchAccounts(LateRow const& row) {
        // The answer is held after the server's handler has run, so from here on the first
        // player's action has happened on the server. Switching earlier could test a request that
        // was never processed.
        ASSERT_TRUE(world.until([&] { return world.server.heldAnswers() >= 1; })) << "no answer was held";
        if (!row.overLiveSession) {
            shell->signOut();
            ASSERT_TRUE(world.until([&] { return world.auth->state() == zg::services::AuthState::SignedOut; }));
        }
        // Placed between the two sessions so that a failure armed here meets the second player's
        // requests and not the first one's.
        if (row.meanwhile) row.meanwhile(*this);
        ASSERT_TRUE(world.signIn(second.email, second.password));
        // The held request still occupies its worker: wait for the second player's own loads.
        ASSERT_TRUE(world.until([&] {
            auto const& m = *world.model;
            return m.library.ready && !m.library.loading && !m.friends.loading && !m.notifications.loading &&
                   m.wishlist.ready && !m.wishlist.loading;
        })) << "library " << world.model->library.ready << world.model->library.loading << ", friends "
            << world.model->friends.loading << ", notifications " << world.model->notifications.loading << ", wishlist "
            << world.model->wishlist.ready << world.model->wishlist.loading << " (ready, loading); io pending "
            << zg::ioPool()->pending() << ", active " << zg::ioPool()->active() << "; library error "
            << (world.model->library.error ? world.model->library.error->code : "none") << "; session "
            << zg::services::authStateName(world.auth->state()) << " (" << world.auth->signOutReason()
            << "), states since the first sign-in:" << statesSeen;
        // The baselines are taken once the second player's own loads have settled. Taken earlier,
        // the requests those loads make would count as leaks from the first player.
        toastsBefore = world.toastTitles().size();
        for (auto& [path, count] : marks) count = world.server.requestCount(path);
    }
    // Requests on `path` since the second player signed in.
    int requestsSinceSwitch(std::string const& path) const { return world.server.requestCount(path) - marks.at(path); }
    // Releases the held answer and lets everything it might set off run to the end, then rebuilds
    // so that windowText reads the tree as it is afterwards.
    void deliver() {
        world.server.releaseAnswers();
        ASSERT_TRUE(world.untilQuiet());
        // Any poll or retry timer the answer started would fire now.
        world.frame(2100);
        // A second wait, because a timer that fired in the frame above may itself have sent a
        // request.
        ASSERT_TRUE(world.untilQuiet());
        world.rebuild();
    }
    // Skips as many toasts as were there at the switch. The min keeps the start inside the list
    // when it has become shorter: with 3 before and 1 now the result is empty instead of an
    // invalid range.
    std::vector<std::string> newToasts() {
        auto all = world.toastTitles();
        return {all.begin() + static_cast<long>(std::min(toastsBefore, all.size())), all.end()};
    }
    // Reads both trees, since dialogs, dropdown options and toasts are built under the overlay and
    // not under the root.
    std::string windowText() const {
        return allText(world.app.ui->root.get()) + allText(world.app.ui->overlay.get());
    }
    // Signs in on the server directly, apart from the client's session, so a check can read server
    // state without disturbing world.auth. A refused sign-in gives an empty token.
    std::string secondToken() {
        auto tokens = world.server.signIn(second.email, second.password);
        return tokens ? tokens->accessToken : std::string();
    }
    std::string firstToken() {
        auto tokens = world.server.signIn(first.email, first.password);
        return tokens ? tokens->accessToken : std::string();
    }
    zg::model::Product product(std::string const& gameId) { return world.productOf(gameId); }
    zg::model::GameSummary game(std::string const& gameId) { return world.catalogGame(gameId); }
    // Builds just the action buttons under "t", which is why the rows press ids such as
    // "t/actions/wish". The game is captured by value because the hook runs again on each later
    // rebuild, after the caller's object may be gone.
    void showActions(zg::model::GameSummary const& g) {
        world.app.ui->buildHook = [this, g](zui::Ui& ui) {
            ui.begin("t", zui::Style{}.column());
            shell->gamePrimaryActions(ui, g, nullptr, false);
            ui.end();
        };
        world.rebuild();
    }
    void showShell() {
        world.app.ui->buildHook = [this](zui::Ui& ui) { shell->build(ui); };
        world.rebuild();
    }
    // Looks in the page first and in the overlay only when the page has no match, so a suffix
    // found in both presses the page's node.
    void pressEnding(std::string const& suffix) {
        zui::Node* n = findEnding(world.app.ui->root.get(), suffix);
        if (!n) n = findEnding(world.app.ui->overlay.get(), suffix);
        ASSERT_TRUE(n && n->extrasOrEmpty().onClick) << "nothing to press at " << suffix;
        // Copied before the call: the handler may cause its own node to be replaced, and the
        // function must outlive that.
        auto click = n->extrasOrEmpty().onClick;
        click();
        world.rebuild();
    }
    void submitEnding(std::string const& suffix) {
        zui::Node* n = findEnding(world.app.ui->root.get(), suffix);
        // Finds the first node at or below the starting one that has a submit action, since the
        // named node may only be a wrapper round the real field. It is a std::function because the
        // lambda has to call itself. A null start comes back as null, so a missing node and a
        // missing action end in the same assertion.
        std::function<zui::Node*(zui::Node*)> withSubmit = [&](zui::Node* at) -> zui::Node* {
            if (!at || at->extrasOrEmpty().onSubmit) return at;
            for (auto& child : at->children)
                if (zui::Node* found = withSubmit(child.get())) return found;
            return nullptr;
        };
        n = withSubmit(n);
        ASSERT_TRUE(n) << suffix << " has no submit action";
        auto submit = n->extrasOrEmpty().onSubmit;
        submit();
        world.rebuild();
    }
    // Opens a dropdown and picks its option i.
    void pick(std::string const& suffix, int i) {
        pressEnding(suffix);
        // The options exist in the overlay only after the press above has opened the dropdown. For
        // i = 2 the id looked for ends in "/options/o2".
        zui::Node* option = findEnding(world.app.ui->overlay.get(), "/options/o" + std::to_string(i));
        ASSERT_TRUE(option) << "no option " << i << " under " << suffix;
        auto click = option->extrasOrEmpty().onClick;
        click();
        world.rebuild();
    }
    // Uses its own HTTP client, so the answer is what the server stores, whatever the client's
    // model believes. It is itself a request, so a row that also counts requests on the same path
    // must read the count first.
    nlohmann::json getAs(std::string const& token, std::string const& path) {
        zg::test::TestHttp http(world.server.port());
        return http.get(path, token).json();
    }

    ShellWorld world;
    Shell* shell = nullptr;
    zg::tools::AccountSpec first{"first@zenvar.test", "first password 1", "first", "First Player"};
    zg::tools::AccountSpec second{"second@zenvar.test", "second password 1", "second", "Second Player"};
    std::string firstId;
    nlohmann::json secondPrivacy;
    std::size_t toastsBefore = 0;
    int statesListener = 0;
    std::string statesSeen;
    // Each path given to requestsSinceSwitch needs an entry here, because the lookup uses at(),
    // which throws for an unknown key. The zeros are overwritten in switchAccounts.
    std::map<std::string, int> marks{{"/v1/library", 0}, {"/v1/me/privacy", 0}, {"/v1/wishlist", 0},
                                     {"/v1/catalog/games/g_skyforge/reviews", 0}, {"/v1/commerce/orders/*", 0}};
};

// Compares whole titles, so other toasts are allowed. The rows that use it are less strict than
// those that demand no new toast at all.
bool none(std::vector<std::string> const& titles, std::initializer_list<const char*> unwanted) {
    for (auto const& t : titles)
        for (const char* u : unwanted)
            if (t == u) return false;
    return true;
}

// The lambdas capture nothing and get the fixture as an argument, because the table exists before
// any fixture does. A row that leaves out the last two members gets a normal sign-out and no step
// in between.
const LateRow kRows[] = {
    {"buy", "/v1/commerce/checkout",
     [](ShellLateAnswers& t) { t.shell->purchase(t.product("g_velocity"), "g_velocity"); },
     [](ShellLateAnswers& t) {
         // Handled for the player who asked, the checkout answer would show this dialog, store the
         // order and open the payment link. Each of these is checked on its own, as one could leak
         // without the others.
         EXPECT_NE(t.shell->dialog, Shell::Dialog::Checkout);
         EXPECT_TRUE(t.shell->checkoutOrder.id.empty());
         EXPECT_TRUE(t.world.browser->opened.empty()) << t.world.browser->opened.front();
         EXPECT_EQ(t.windowText().find("Complete your purchase"), std::string::npos);
         // Meaningful only after deliver has moved the clock on, since polling starts from a
         // timer.
         EXPECT_EQ(t.requestsSinceSwitch("/v1/commerce/orders/*"), 0) << "the order was polled";
         EXPECT_TRUE(t.newToasts().empty());
         // The first player's order is made and waits on the server, unpaid.
         auto orders = t.getAs(t.firstToken(), "/v1/commerce/orders");
         ASSERT_EQ(orders["items"].size(), 1u) << orders.dump();
         EXPECT_EQ(orders["items"][0].value("status", ""), "pending");
         EXPECT_TRUE(t.getAs(t.secondToken(), "/v1/commerce/orders")["items"].empty());
     }},
    {"wishlist", "/v1/wishlist/*",
     [](ShellLateAnswers& t) {
         t.showActions(t.game("g_skyforge"));
         t.pressEnding("t/actions/wish");
     },
     [](ShellLateAnswers& t) {
         // The wishlist holds product ids, not game ids, so the id is taken from the game's price.
         const std::string productId = t.game("g_skyforge").price->product_id;
         auto const& list = t.world.model->wishlist.value;
         EXPECT_EQ(std::ranges::find(list, productId), list.end());
         EXPECT_TRUE(t.newToasts().empty());
         // The busy mark set by the first player's press must not outlive that player's session.
         EXPECT_TRUE(t.shell->busyActions.empty());
         // Counted before the getAs calls below, which request this same path.
         EXPECT_EQ(t.requestsSinceSwitch("/v1/wishlist"), 0) << "a reload was sent for the first player";
         EXPECT_NE(t.getAs(t.firstToken(), "/v1/wishlist").dump().find(productId), std::string::npos);
         EXPECT_EQ(t.getAs(t.secondToken(), "/v1/wishlist").dump().find(productId), std::string::npos);
     }},
    {"favourite", "/v1/library/g_skyforge/favorite",
     [](ShellLateAnswers& t) {
         t.world.server.grantGame(t.firstId, "g_skyforge");
         // The model has to know the game as a library item before its favourite is changed.
         // Waiting for quiet also makes the favourite the only request in flight when the accounts
         // change.
         t.world.model->refreshLibrary();
         ASSERT_TRUE(t.world.untilQuiet());
         auto owned = t.game("g_skyforge");
         // The buttons are built from this summary, so ownership is set on the copy to get the row
         // with the favourite button.
         owned.owned = true;
         t.showActions(owned);
         t.pressEnding("t/actions/fav");
     },
     [](ShellLateAnswers& t) {
         EXPECT_EQ(t.world.model->libraryItem("g_skyforge"), nullptr);
         EXPECT_TRUE(t.newToasts().empty());
         EXPECT_EQ(t.requestsSinceSwitch("/v1/library"), 0) << "a reload was sent for the first player";
         // The change must have stuck on the server for the first player, otherwise a quiet client
         // would prove nothing. dump() without arguments writes no spaces, so the text matches as
         // written.
         EXPECT_NE(t.getAs(t.firstToken(), "/v1/library").dump().find("\"favorite\":true"), std::string::npos);
     }},
    {"privacy change", nullptr,
     [](ShellLateAnswers& t) {
         t.showShell();
         t.shell->navigate(Shell::Page::Settings, "");
         t.world.rebuild();
         t.pressEnding("sections/s8");
         ASSERT_TRUE(t.world.until([&] { return t.world.model->privacy.ready && !t.world.model->privacy.loading; }));
         // Armed only now, because opening the section loads the settings from this same path and
         // would have used up the one hold. That is why the row has no heldPath.
         t.world.server.holdAnswer("/v1/me/privacy", 1);
         t.pick("content/priv/profile", 2);  // Only me: sent
         t.pick("content/priv/lb", 2);       // queued behind it
     },
     [](ShellLateAnswers& t) {
         // Ending the wait for the first change must not release the queued one, which would then
         // be sent in the second player's session. The count is read before getAs requests this
         // path.
         EXPECT_EQ(t.requestsSinceSwitch("/v1/me/privacy"), 0) << "the queued change went out";
         EXPECT_EQ(t.getAs(t.secondToken(), "/v1/me/privacy"), t.secondPrivacy) << "the first player's choices reached the second";
         EXPECT_TRUE(t.newToasts().empty());
         // Shows that the first of the two changes did reach the server, under the account that
         // made it.
         EXPECT_EQ(t.getAs(t.firstToken(), "/v1/me/privacy").value("profile_visibility", ""), "private");
     }},
    {"player search", "/v1/players/search",
     [](ShellLateAnswers& t) {
         t.showShell();
         t.shell->navigate(Shell::Page::Friends, "");
         t.world.rebuild();
         t.pressEnding("tabs/t2");
         t.shell->playerQuery = "moss";
         t.submitEnding("find/q");
     },
     [](ShellLateAnswers& t) {
         EXPECT_TRUE(t.shell->playerResults.empty());
         // Results are shown on this tab only, so the second player has to open it before the
         // missing text says anything.
         t.shell->navigate(Shell::Page::Friends, "");
         t.world.rebuild();
         t.pressEnding("tabs/t2");
         EXPECT_EQ(t.windowText().find("@moss"), std::string::npos);
     }},
    {"report", "/v1/players/*",
     [](ShellLateAnswers& t) {
         t.showShell();
         // The dialog's state is set by hand, which skips the way through a profile page. The id
         // is the server's own, so the request names a real account.
         t.shell->dialog = Shell::Dialog::Report;
         t.shell->dialogTarget = t.world.server.userIdOf("moss");
         t.shell->dialogTargetName = "Moss";
         t.world.rebuild();
         t.pressEnding("report/panel/actions/ok");
     },
     [](ShellLateAnswers& t) {
         EXPECT_TRUE(none(t.newToasts(), {"Report sent", "Couldn't send report"}));
         EXPECT_TRUE(t.shell->busyActions.empty());
         // The dialog the first player had open must not still be showing for the second.
         EXPECT_EQ(t.shell->dialog, Shell::Dialog::None);
     }},
    {"review", "/v1/catalog/games/g_skyforge/reviews/me",
     [](ShellLateAnswers& t) {
         t.world.server.grantGame(t.firstId, "g_skyforge");
         t.shell->reviewDraft = "Held answers make good tests.";
         t.shell->submitReview("g_skyforge", true);
     },
     [](ShellLateAnswers& t) {
         EXPECT_TRUE(none(t.newToasts(), {"Review saved", "Couldn't save review"}));
         // The held path ends in "/reviews/me" and this one is the list, so the submission itself
         // is not counted here, only a reload after it.
         EXPECT_EQ(t.requestsSinceSwitch("/v1/catalog/games/g_skyforge/reviews"), 0) << "reviews reloaded";
     }},
    {"delete account", "/v1/me",
     [](ShellLateAnswers& t) {
         t.showShell();
         t.shell->dialog = Shell::Dialog::DeleteAccount;
         t.shell->deletePassword = t.first.password;
         t.shell->deleteAccount();
     },
     [](ShellLateAnswers& t) {
         // A late success would normally end the session. Here the session belongs to someone else
         // by then and has to stay.
         EXPECT_EQ(t.world.auth->state(), zg::services::AuthState::SignedIn) << "the second player was signed out";
         ASSERT_TRUE(t.world.model->user());
         EXPECT_EQ(t.world.model->user()->id, t.world.server.userIdOf(t.second.email));
         EXPECT_TRUE(t.newToasts().empty());
         // A refused sign-in proves the deletion went through on the server although its answer
         // was ignored.
         EXPECT_FALSE(t.world.server.signIn(t.first.email, t.first.password)) << "the first account is deleted";
     }},
    {"catalogue load", "/v1/catalog/games",
     [](ShellLateAnswers& t) {
         // Granted before the load, so the held answer describes a catalogue in which the first
         // player owns this game. Without the grant there would be no ownership to leak.
         t.world.server.grantGame(t.firstId, "g_skyforge");
         t.world.model->refreshCatalog();
     },
     [](ShellLateAnswers& t) {
         ASSERT_TRUE(t.world.model->catalog.ready);
         // The flag is optional, and an unset one counts as not owned.
         for (auto const& g : t.world.model->catalog.value) EXPECT_FALSE(g.owned.value_or(false)) << g.id;
     }},
    {"game detail load", "/v1/catalog/games/g_skyforge",
     [](ShellLateAnswers& t) {
         t.world.server.grantGame(t.firstId, "g_skyforge");
         t.world.model->refreshGame("g_skyforge");
     },
     [](ShellLateAnswers& t) {
         auto const& slot = t.world.model->gameDetails["g_skyforge"];
         // An empty slot would pass the ownership check below for the wrong reason, so the detail
         // must really be loaded.
         ASSERT_TRUE(slot.ready);
         EXPECT_FALSE(slot.value.owned.value_or(false));
         EXPECT_FALSE(t.world.model->owns("g_skyforge"));
         t.showShell();
         t.shell->navigate(Shell::Page::Game, "g_skyforge");
         t.world.rebuild();
         // The page itself must offer the game for sale, which shows that the clean model state
         // also reaches the window.
         EXPECT_NE(t.windowText().find("Buy for"), std::string::npos);
     }},
    {"update check", "/v1/games/g_skyforge/releases/current",
     [](ShellLateAnswers& t) {
         // An install of an old build gives the first player's check an update to find. The record
         // is in the local database, so it is still there for the second player.
         zg::services::InstallRecord installed;
         installed.game_id = "g_skyforge";
         installed.name = "Skyforge Rising";
         installed.build_id = "b_long_gone";
         installed.version = "0.0.1";
         installed.channel = "stable";
         installed.install_dir = t.world.dir / "Library" / "skyforge";
         installed.executable = "skyforge";
         installed.platform = "linux-x64";
         ASSERT_TRUE(t.world.db->saveInstall(installed));
         // With this on, an update that is found also queues an install, so a leak would show in
         // the downloads as well as in the set.
         t.world.model->settings.auto_update_games = true;
         t.world.model->checkUpdates();
     },
     [](ShellLateAnswers& t) {
         EXPECT_TRUE(t.world.model->updates.empty()) << "the first player's update check filled the set";
         EXPECT_TRUE(t.world.downloads->jobs().empty()) << "an install was queued for the second player";
     },
     false,
     // The second player's own check fails, so whatever fills the set is the first one's answer.
     [](ShellLateAnswers& t) { t.world.server.failNext("/v1/games/g_skyforge/releases/current", 1, 503); }},
    {"game detail over a live session", "/v1/catalog/games/g_skyforge",
     [](ShellLateAnswers& t) {
         t.world.server.grantGame(t.firstId, "g_skyforge");
         // Loads the first player's library into the model before the switch, so that the check
         // for an empty library has something to clear. Only then is the detail requested, and its
         // answer held.
         t.world.model->refreshLibrary();
         ASSERT_TRUE(t.world.untilQuiet());
         t.world.model->refreshGame("g_skyforge");
     },
     [](ShellLateAnswers& t) {
         EXPECT_TRUE(t.world.model->library.value.empty()) << "the first player's library stayed";
         auto const& slot = t.world.model->gameDetails["g_skyforge"];
         ASSERT_TRUE(slot.ready);
         EXPECT_FALSE(slot.value.owned.value_or(false));
         EXPECT_FALSE(t.world.model->owns("g_skyforge"));
     },
     true},
    {"sign out", "/v1/auth/logout",
     [](ShellLateAnswers& t) {
         // With the channel open, the server's revocation ends the session here while the
         // logout's answer is held, and the second player signs in before it arrives.
         ASSERT_TRUE(t.world.until([&] {
             return t.world.realtime->status() == zg::services::RealtimeStatus::Connected &&
                    t.world.server.realtimeConnections(t.firstId) == 1;
         }));
         // Local text that no server answer touches, to show that the sign-out clears what the
         // first player typed.
         t.shell->reviewDraft = "Typed by the first player.";
         t.shell->signOut();
         ASSERT_TRUE(t.world.until([&] { return t.world.auth->state() == zg::services::AuthState::SignedOut; }));
     },
     [](ShellLateAnswers& t) {
         EXPECT_STREQ(zg::services::authStateName(t.world.auth->state()), "signed_in") << "the second player was signed out";
         ASSERT_TRUE(t.world.model->user());
         EXPECT_EQ(t.world.model->user()->id, t.world.server.userIdOf(t.second.email));
         // The late logout answer must not run the sign-out clean-up again, now on the second
         // player's data.
         EXPECT_TRUE(t.world.model->library.ready) << "the second player's data was wiped";
         EXPECT_TRUE(t.world.model->wishlist.ready);
         // Counts the whole test, not just the time since the switch: one logout by the first
         // player and none for the second.
         EXPECT_EQ(t.world.server.requestCount("/v1/auth/logout"), 1);
         EXPECT_TRUE(t.shell->reviewDraft.empty()) << "the first player's draft stayed";
     },
     true},
};

// The hold has to be armed before the action, or the answer could arrive first. Only one answer is
// held, which leaves the second player's own request on the same path free to finish.
TEST_P(ShellLateAnswers, AnAnswerForThePlayerWhoLeftChangesNothingForTheNext) {
    LateRow const& row = GetParam();
    if (row.heldPath) world.server.holdAnswer(row.heldPath, 1);
    row.act(*this);
    switchAccounts(row);
    deliver();
    row.check(*this);
}

// Another account signing in over the first one's live session (no sign-out between)
// finds nothing of the first account's player search on the Add friend tab.
using ShellAccountOverLiveSession = ShellLateAnswers;

// A plain test on a parameterised fixture, under the alias so that it has its own suite name. No
// row exists here, so neither it nor the helpers it calls may use GetParam.
TEST_F(ShellAccountOverLiveSession, TheFirstAccountsPlayerSearchResultsAreGone) {
    showShell();
    shell->navigate(Shell::Page::Friends, "");
    world.rebuild();
    pressEnding("tabs/t2");
    shell->playerQuery = "moss";
    submitEnding("find/q");
    ASSERT_TRUE(world.until([&] { return !shell->playerResults.empty(); }));
    // The result must be visible first, otherwise its absence at the end would prove nothing.
    ASSERT_NE(windowText().find("@moss"), std::string::npos) << windowText();

    // No signOut before this: the change of account alone has to clear the results.
    ASSERT_TRUE(world.signIn(second.email, second.password));
    ASSERT_TRUE(world.untilQuiet());
    ASSERT_EQ(world.model->user()->id, world.server.userIdOf(second.email));
    EXPECT_TRUE(shell->playerResults.empty());
    shell->navigate(Shell::Page::Friends, "");
    world.rebuild();
    pressEnding("tabs/t2");
    EXPECT_EQ(windowText().find("@moss"), std::string::npos) << windowText();
}

// GoogleTest accepts only letters, digits and underscores in the generated name, so "privacy
// change" becomes "privacy_change".
INSTANTIATE_TEST_SUITE_P(EveryAction, ShellLateAnswers, ::testing::ValuesIn(kRows), [](auto const& info) {
    std::string name = info.param.name;
    std::ranges::replace(name, ' ', '_');
    return name;
});

} // namespace
