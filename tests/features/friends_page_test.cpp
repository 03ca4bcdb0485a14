// The Friends page against the local platform server: the frame's counts, the friends
// list, requests, adding by handle and from search, notifications, device approval and
// blocked players, each acting through the real API and redrawn from the model.
#include "tests/features/shell_fixture.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::test::ShellWorld;

// Every test gets a fresh world with its own server, signed in as the demo user, with the Friends
// page open and its lists loaded. A test acts through node ids or Shell fields, waits with until()
// for the server's answer to reach the model, then reads the redrawn tree.
class FriendsPage : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on shell being
    // set and the lists being loaded.
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        ASSERT_TRUE(world.signInDemo());
        shell->navigate(Shell::Page::Friends, "");
        // Both flags are needed: a set that is ready may be loading again, and counts read then
        // could change under the test.
        ASSERT_TRUE(world.until([&] { 
            auto settled = [](const auto& set) { return set.ready && !set.loading; };
            return settled(world.model->friends) && settled(world.model->friendRequests) && settled(world.model->notifications) &&
                   settled(world.model->blocked);
        }));
    }
    // Turns a page-relative id into a full one: "tabs/t1" becomes
    // "root/shell/main/page-6/tabs/t1". Nodes under "overlay/" are outside this prefix and go to
    // world directly.
    static std::string at(const std::string& id) { return "root/shell/main/page-6/" + id; }
    std::string text(const std::string& id) { return world.textOf(at(id)); }
    bool has(const std::string& id) { return world.has(at(id)); }
    void press(const std::string& id) { world.press(at(id)); }
    // Enter in a text field.
    void submit(const std::string& field) {
        // Depth-first search for the first node with a submit action, as the id may name a wrapper
        // around the real input. A null start is returned as it is, so a missing field ends in the
        // assertion below. The lambda calls itself, hence std::function rather than auto.
        std::function<zui::Node*(zui::Node*)> withSubmit = [&](zui::Node* n) -> zui::Node* {
            if (!n || n->extrasOrEmpty().onSubmit) return n;
            for (auto& child : n->children)
                if (zui::Node* found = withSubmit(child.get())) return found;
            return nullptr;
        };
        zui::Node* n = withSubmit(world.node(at(field)));
        // This leaves submit() only; the calling test carries on after the failure.
        ASSERT_TRUE(n) << field << " has no submit action";
        // The handler is copied out of the node, so the call does not depend on the node outliving
        // what the action does to the tree.
        auto fn = n->extrasOrEmpty().onSubmit;
        fn();
        world.frame();
    }
    // 0 is the friends list, 1 requests, 2 adding and search, 3 notifications, 4 blocked players.
    // The rebuild puts the new tab's nodes in the tree before the test looks for them.
    void tab(int i) {
        press("tabs/t" + std::to_string(i));
        world.rebuild();
    }
    ShellWorld world;
    // Points at the Shell that makeShell() returned by reference; the fixture does not delete it.
    Shell* shell = nullptr;
};

TEST_F(FriendsPage, CountsListAndAcceptedRequest) {
    EXPECT_EQ(world.textOf("root/shell/main/page-6/hdr/sub"), "2 friends · 1 online");
    EXPECT_EQ(text("tabs/t1/l"), "Requests (1)");
    EXPECT_EQ(text("tabs/t3/l"), "Notifications (3)");
    // Online before offline, whatever the server's order.
    EXPECT_EQ(text("list/f0/row/text/title"), "Nova Reyes");
    EXPECT_EQ(text("list/f0/row/text/sub"), "Online");
    EXPECT_EQ(text("list/f1/row/text/title"), "Kestrel");
    EXPECT_EQ(text("list/f1/row/text/sub"), "Offline");
    EXPECT_FALSE(has("list/f0/invite"));  // no game running

    tab(1);
    EXPECT_EQ(text("in/r0/row/text/title"), "Orbit Lane");
    // The heading for sent requests is left out while there are none.
    EXPECT_FALSE(has("out-h"));
    press("in/r0/accept");
    // The friends and the requests are reloaded separately; both answers are waited for.
    ASSERT_TRUE(world.until([&] {
        return world.toasted("You're now friends") && world.model->friends.value.size() == 3 &&
               !world.model->friendRequests.loading && world.model->friendRequests.value.incoming.empty();
    }));
    EXPECT_TRUE(has("empty"));
    // At zero the label drops its number altogether instead of showing "(0)".
    EXPECT_EQ(text("tabs/t1/l"), "Requests");
    // The new friend is offline, so only the first number moves, from 2 to 3.
    EXPECT_EQ(world.textOf("root/shell/main/page-6/hdr/sub"), "3 friends · 1 online");
}

TEST_F(FriendsPage, AddByHandleCancelAndSearchResults) {
    tab(2);
    press("add/send");  // empty handle: nothing is sent
    world.rebuild();
    EXPECT_TRUE(world.toastTitles().empty());

    shell->friendHandle = "moss";
    press("add/send");
    // The toast and the reloaded list are separate results, so both are awaited before going on.
    ASSERT_TRUE(world.until([&] { return world.toasted("Friend request sent") && !world.model->friendRequests.value.outgoing.empty(); }));
    EXPECT_TRUE(shell->friendHandle.empty());

    shell->friendHandle = "nobody_here";
    press("add/send");
    ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't send request"); }));
    EXPECT_TRUE(shell->friendHandle.empty());  // emptied after a failure too

    tab(1);
    // The failed handle left no row behind, so row 0 is the request to moss.
    EXPECT_EQ(text("out/r0/row/text/sub"), "Pending");
    press("out/r0/cancel");
    ASSERT_TRUE(world.until([&] { return world.model->friendRequests.value.outgoing.empty(); }));

    tab(2);
    shell->playerQuery = "moss";
    submit("find/q");
    ASSERT_TRUE(world.until([&] { return !shell->playerResults.empty(); }));
    EXPECT_EQ(text("results/p0/row/text/sub"), "@moss");
    // Unrelated text in the handle field shows that adding from a search result empties that field
    // as well.
    shell->friendHandle = "left over";
    press("results/p0/add");
    // Exactly one, because the earlier request to moss was cancelled above.
    ASSERT_TRUE(world.until([&] { return world.model->friendRequests.value.outgoing.size() == 1; }));
    EXPECT_TRUE(shell->friendHandle.empty());
    // The results survive leaving the page.
    shell->navigate(Shell::Page::Home, "");
    world.rebuild();
    shell->navigate(Shell::Page::Friends, "");
    world.rebuild();
    EXPECT_EQ(text("results/p0/row/text/title"), "Moss Tanaka");
}

// A reload of the lists can be on its way, read before a change, when the change's own
// answer comes back: the change must still be shown, not the list from before it.
TEST_F(FriendsPage, AChangeMadeWhileTheListsAreLoadingIsShownOnceItIsAnswered) {
    tab(2);
    shell->friendHandle = "moss";
    press("add/send");
    ASSERT_TRUE(world.until([&] {
        return world.toasted("Friend request sent") && world.model->friendRequests.value.outgoing.size() == 1 &&
               !world.model->friendRequests.loading;
    }));

    // The first reload reads the sent request and is held; the one after the cancel too.
    world.server.holdAnswer("/v1/friends/requests", 2);
    world.model->refreshFriends();
    // Waiting for the held answer makes sure this reload was read while the request still existed,
    // so it carries the outdated list.
    ASSERT_TRUE(world.until([&] { return world.server.heldAnswers() == 1; }));
    tab(1);
    press("out/r0/cancel");
    // The second held answer proves that the cancel starts a reload of its own although one is
    // still under way.
    ASSERT_TRUE(world.until([&] { return world.server.heldAnswers() == 2; })) << "the cancel asked for no fresh list";
    world.server.releaseAnswers();
    // Loading has to be over too: an empty list seen between the two answers could still be
    // overwritten by the outdated one.
    ASSERT_TRUE(world.until([&] {
        return world.model->friendRequests.value.outgoing.empty() && !world.model->friendRequests.loading;
    }));
    EXPECT_FALSE(has("out-h"));
}

TEST_F(FriendsPage, ARequestArrivingLiveUpdatesTheOpenPage) {
    // As the start-up code wires it: realtime events go to the model.
    world.realtime->setEventListener([this](const std::string& type, const nlohmann::json& data) { world.model->handleEvent(type, data); });
    tab(1);
    // The request is sent only once the server has a connection to push the event through.
    ASSERT_TRUE(world.until([&] { return world.server.realtimeConnections(world.server.demoUserId()) > 0; }));
    // This goes straight to the server, past the model, so the page can learn of it only from
    // outside its own actions.
    EXPECT_EQ(world.server.sendFriendRequest("moss", "demo"), "pending");
    ASSERT_TRUE(world.until([&] { return has("in/r1"); }));
    EXPECT_EQ(text("tabs/t1/l"), "Requests (2)");
    EXPECT_EQ(text("in/r1/row/text/title"), "Moss Tanaka");
}

TEST_F(FriendsPage, NotificationsReadOneByOneThenAll) {
    tab(3);
    EXPECT_TRUE(has("device"));
    EXPECT_EQ(world.node(at("list/n0"))->background, zui::theme().surface);
    EXPECT_EQ(text("list/n0/trail"), "New");
    press("list/n0");
    ASSERT_TRUE(world.until([&] { return text("tabs/t3/l") == "Notifications (2)"; }));
    EXPECT_FALSE(has("list/n0/trail"));
    // Taken after the first mark has gone out; the star stands for the notification's id, so a
    // mark for another entry would be counted too.
    int marks = world.server.requestCount("/v1/notifications/*/read");
    press("list/n0");  // already read: nothing is sent
    world.rebuild();
    EXPECT_EQ(world.server.requestCount("/v1/notifications/*/read"), marks);

    // Only the next call fails, with a 503: the first press shows the error toast and the second
    // one gets through.
    world.server.failNext("/v1/notifications/read-all", 1, 503, "unavailable", "Try again later.");
    press("bar/all");
    ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't update notifications"); }));
    press("bar/all");
    ASSERT_TRUE(world.until([&] { return text("tabs/t3/l") == "Notifications"; }));
    EXPECT_TRUE(has("bar/all"));  // still offered with nothing unread
}

TEST_F(FriendsPage, DeviceCodesApproveDenyAndRefuse) {
    tab(3);
    press("device/r/ok");  // empty code: nothing
    world.rebuild();
    EXPECT_TRUE(world.toastTitles().empty());

    zg::tools::DeviceCode first = world.server.startDeviceSignIn("Lounge console");
    std::string typed = first.userCode;
    // Index 4 is the fifth character: a code shaped like "ABCD-EFGH" becomes "ABCDEFGH". The
    // server is still asked about the state under the hyphenated form.
    typed.erase(4, 1);  // as typed, without its hyphen
    shell->deviceCode = typed;
    press("device/r/ok");
    ASSERT_TRUE(world.until([&] { return world.toasted("Device approved"); }));
    EXPECT_TRUE(shell->deviceCode.empty());
    EXPECT_EQ(world.server.deviceCodeState(first.userCode), "approved");

    zg::tools::DeviceCode second = world.server.startDeviceSignIn();
    shell->deviceCode = second.userCode;
    press("device/r/no");
    ASSERT_TRUE(world.until([&] { return world.toasted("Request denied"); }));
    EXPECT_EQ(world.server.deviceCodeState(second.userCode), "denied");

    // The code was denied above, and an answered code cannot be approved afterwards. The field is
    // emptied after this refusal just as after a success.
    shell->deviceCode = second.userCode;  // answered already
    press("device/r/ok");
    ASSERT_TRUE(world.until([&] { return world.toasted("Code not accepted"); }));
    EXPECT_TRUE(shell->deviceCode.empty());
}

TEST_F(FriendsPage, BlockFromTheListThenUnblock) {
    // Row 0 is Nova Reyes, the online friend. The press only opens the confirmation; the block
    // itself is sent by the dialog's ok button.
    press("list/f0/block");
    ASSERT_EQ(shell->dialog, Shell::Dialog::Block);
    EXPECT_EQ(shell->dialogTargetName, "Nova Reyes");
    world.press("overlay/friend/panel/actions/ok");
    // Blocking also ends the friendship, so the friends go from 2 to 1 while the blocked list
    // grows to 1.
    ASSERT_TRUE(world.until([&] { return world.model->blocked.value.size() == 1 && world.model->friends.value.size() == 1; }));
    tab(4);
    EXPECT_EQ(text("list/b0/row/text/sub"), "@nova");
    // A blocked player's row has no click action; only its unblock button does something.
    EXPECT_FALSE(world.node(at("list/b0/row"))->extrasOrEmpty().onClick);
    press("list/b0/unblock");
    ASSERT_TRUE(world.until([&] { return has("empty"); }));
    EXPECT_TRUE(world.toastTitles().empty() || !world.toasted("Couldn't unblock"));
}

} // namespace
