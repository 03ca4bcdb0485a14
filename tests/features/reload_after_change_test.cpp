// A change this client makes (a notification marked read, a wishlist or favourite
// toggled), or one the realtime channel announces (a new notification, a game granted),
// is never undone by a load of the same set that left before it: the load is
// held on the local platform server with its answer computed before the change, the
// change's own reload answers first, and the held answer, let go last, must be dropped.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>

namespace {

using zg::features::Shell;
using zg::test::ShellWorld;

class ReloadAfterChange;

struct ChangeRow {
    const char* name;
    const char* loadPath;  // the set's load, held once
    std::function<void(ReloadAfterChange&)> show;     // the set and its control on screen
    std::function<void(ReloadAfterChange&)> startLoad;
    std::function<void(ReloadAfterChange&)> change;
    std::function<bool(ReloadAfterChange&)> loading;
    std::function<void(ReloadAfterChange&)> check;  // after every answer arrived
};

void PrintTo(ChangeRow const& row, std::ostream* out) { *out << row.name; }

class ReloadAfterChange : public ::testing::TestWithParam<ChangeRow> {
public:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        ASSERT_TRUE(world.signInDemo());
        ASSERT_TRUE(world.loadCatalog());
        ASSERT_TRUE(world.until([&] { return !world.model->anyLoading(); }));
    }
    static std::string friendsAt(std::string const& id) { return "root/shell/main/page-6/" + id; }
    void showNotifications() {
        shell->navigate(Shell::Page::Friends, "");
        ASSERT_TRUE(world.until([&] { return !world.model->notifications.loading; }));
        world.press(friendsAt("tabs/t3"));
        world.rebuild();
    }
    void showActions(std::string const& gameId) {
        zg::model::GameSummary game = world.catalogGame(gameId);
        game.owned = world.model->owns(gameId);
        world.app.ui->buildHook = [this, game](zui::Ui& ui) {
            ui.begin("t", zui::Style{}.column());
            shell->gamePrimaryActions(ui, game, nullptr, false);
            ui.end();
        };
        world.rebuild();
    }
    // A change made elsewhere reaches this client as a realtime event, handed to the model as
    // the launcher does, so the channel must be up.
    void awaitChannel() {
        world.realtime->setEventListener(
            [this](std::string const& type, nlohmann::json const& data) { world.model->handleEvent(type, data); });
        ASSERT_TRUE(world.until([&] { return world.server.realtimeConnections(world.server.demoUserId()) > 0; }))
            << "the realtime channel never opened";
    }
    int unread() const {
        return static_cast<int>(std::ranges::count_if(world.model->notifications.value,
                                                      [](auto const& n) { return n.read_at == 0; }));
    }

    ShellWorld world;
    Shell* shell = nullptr;
};

const ChangeRow kRows[] = {
    {"mark one read", "/v1/notifications",
     [](ReloadAfterChange& t) { t.showNotifications(); },
     [](ReloadAfterChange& t) { t.world.model->refreshNotifications(); },
     [](ReloadAfterChange& t) { t.world.press(ReloadAfterChange::friendsAt("list/n0")); },
     [](ReloadAfterChange& t) { return t.world.model->notifications.loading; },
     [](ReloadAfterChange& t) {
         EXPECT_EQ(t.unread(), 2);
         EXPECT_EQ(t.world.textOf(ReloadAfterChange::friendsAt("tabs/t3/l")), "Notifications (2)");
     }},
    {"mark all read", "/v1/notifications",
     [](ReloadAfterChange& t) { t.showNotifications(); },
     [](ReloadAfterChange& t) { t.world.model->refreshNotifications(); },
     [](ReloadAfterChange& t) { t.world.press(ReloadAfterChange::friendsAt("bar/all")); },
     [](ReloadAfterChange& t) { return t.world.model->notifications.loading; },
     [](ReloadAfterChange& t) {
         EXPECT_EQ(t.unread(), 0);
         EXPECT_EQ(t.world.textOf(ReloadAfterChange::friendsAt("tabs/t3/l")), "Notifications");
     }},
    {"wishlist", "/v1/wishlist",
     [](ReloadAfterChange& t) { t.showActions("g_velocity"); },
     [](ReloadAfterChange& t) { t.world.model->refreshStoreExtras(); },
     [](ReloadAfterChange& t) { t.world.press("root/t/actions/wish"); },
     [](ReloadAfterChange& t) { return t.world.model->wishlist.loading; },
     [](ReloadAfterChange& t) {
         const std::string productId = t.world.catalogGame("g_velocity").price->product_id;
         auto const& list = t.world.model->wishlist.value;
         EXPECT_NE(std::ranges::find(list, productId), list.end()) << "the wishlisted game left the wishlist";
     }},
    {"favourite", "/v1/library",
     [](ReloadAfterChange& t) { t.showActions("g_skyforge"); },
     [](ReloadAfterChange& t) { t.world.model->refreshLibrary(); },
     [](ReloadAfterChange& t) { t.world.press("root/t/actions/fav"); },
     [](ReloadAfterChange& t) { return t.world.model->library.loading; },
     [](ReloadAfterChange& t) {
         auto const* item = t.world.model->libraryItem("g_skyforge");
         ASSERT_TRUE(item);
         EXPECT_TRUE(item->favorite) << "the favourite was undone";
     }},
    // Changes made elsewhere: the server's event asks for the set again.
    {"a friend request's notification", "/v1/notifications",
     [](ReloadAfterChange& t) { t.showNotifications(); t.awaitChannel(); },
     [](ReloadAfterChange& t) { t.world.model->refreshNotifications(); },
     [](ReloadAfterChange& t) {
         zg::tools::AccountSpec asker{"asker@zenvar.test", "asker-password-1", "asker", "Asker"};
         ASSERT_TRUE(t.world.server.createAccount(asker));
         ASSERT_EQ(t.world.server.sendFriendRequest("asker", "demo"), "pending");
     },
     [](ReloadAfterChange& t) { return t.world.model->notifications.loading; },
     [](ReloadAfterChange& t) {
         auto const& list = t.world.model->notifications.value;
         EXPECT_TRUE(std::ranges::any_of(list, [](auto const& n) { return n.type == "friend.request"; }))
             << "the new notification was lost";
     }},
    {"a game granted", "/v1/library",
     [](ReloadAfterChange& t) { t.awaitChannel(); },
     [](ReloadAfterChange& t) { t.world.model->refreshLibrary(); },
     [](ReloadAfterChange& t) { t.world.server.grantGame(t.world.server.demoUserId(), "g_velocity"); },
     [](ReloadAfterChange& t) { return t.world.model->library.loading; },
     [](ReloadAfterChange& t) { EXPECT_TRUE(t.world.model->owns("g_velocity")) << "the granted game is missing"; }},
};

TEST_P(ReloadAfterChange, ALoadThatLeftBeforeTheChangeNeverUndoesIt) {
    ChangeRow const& row = GetParam();
    row.show(*this);
    ASSERT_TRUE(world.until([&] { return !world.model->anyLoading(); }));
    world.server.holdAnswer(row.loadPath, 1);
    row.startLoad(*this);
    ASSERT_TRUE(world.until([&] { return world.server.heldAnswers() >= 1; })) << "no load was held";
    const int loads = world.server.requestCount(row.loadPath);
    row.change(*this);
    // The change's own reload, sent once the change is answered, lands first.
    ASSERT_TRUE(world.until([&] { return world.server.requestCount(row.loadPath) > loads && !row.loading(*this); }))
        << "no load was sent after the change";
    world.server.releaseAnswers();
    ASSERT_TRUE(world.untilQuiet());
    world.rebuild();
    row.check(*this);
}

INSTANTIATE_TEST_SUITE_P(EveryChange, ReloadAfterChange, ::testing::ValuesIn(kRows), [](auto const& info) {
    std::string name = info.param.name;
    std::ranges::replace(name, ' ', '_');
    std::erase(name, '\'');
    return name;
});

} // namespace
