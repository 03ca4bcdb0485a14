// Purchases through the sandbox checkout and the wait for their payment, play and
// the wishlist and favourite toggles, signed in to the local platform server.
#include "tests/features/shell_fixture.h"
#include "tests/platform_server/test_http.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::test::ShellWorld;

class ShellPurchase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        // A new account owns nothing, so every demo game is for sale to it.
        zg::tools::AccountSpec buyer{"buyer@zenvar.test", "buyer password 1", "buyer", "Buyer"};
        ASSERT_TRUE(world.server.createAccount(buyer));
        ASSERT_TRUE(world.signIn(buyer.email, buyer.password));
        buyerId = world.server.userIdOf(buyer.email);
        ASSERT_TRUE(world.loadCatalog());
        // The sign-in's loads are answered first: one still running when a test changes the
        // server would land after that change with what the server had before it.
        ASSERT_TRUE(world.untilQuiet());
    }
    zg::model::Product product(std::string const& gameId) { return world.productOf(gameId); }
    zg::model::GameSummary game(std::string const& gameId) { return world.catalogGame(gameId); }
    // Opens a checkout that needs payment and waits for its dialog.
    std::string openCheckout(std::string const& gameId) {
        shell->purchase(product(gameId), gameId);
        EXPECT_TRUE(world.until([&] { return shell->dialog == Shell::Dialog::Checkout && shell->dialogTarget == gameId; }));
        return shell->checkoutOrder.id;
    }
    void settleOnTheCheckoutPage(std::string const& orderId, bool pay) {
        zg::test::TestHttp http(world.server.port());
        auto answer = http.send("POST", "/checkout/" + orderId + (pay ? "/pay" : "/cancel"));
        ASSERT_EQ(answer.status, 200) << answer.body;
    }
    // Lets the 2-second poll timer fire.
    void nextPoll() { world.frame(2100); }
    void showActions(zg::model::GameSummary const& g) {
        world.app.ui->buildHook = [this, g](zui::Ui& ui) {
            ui.begin("t", zui::Style{}.column());
            shell->gamePrimaryActions(ui, g, nullptr, false);
            ui.end();
        };
        world.app.ui->rebuildRequested = true;
        world.frame();
    }
    ShellWorld world;
    Shell* shell = nullptr;
    std::string buyerId;
};

TEST_F(ShellPurchase, PaidInTheSandboxCheckoutTheDialogCompletes) {
    std::string const orderId = openCheckout("g_velocity");
    ASSERT_FALSE(orderId.empty());
    ASSERT_EQ(world.browser->opened.size(), 1u);
    EXPECT_EQ(world.browser->opened[0], world.server.baseUrl() + "/checkout/" + orderId);
    world.frame();
    EXPECT_TRUE(world.has("overlay/purchase/panel/content/st/sb"));
    EXPECT_FALSE(world.has("overlay/purchase/panel/content/pv"));
    EXPECT_TRUE(world.has("overlay/purchase/panel/actions/open"));

    nextPoll();
    ASSERT_TRUE(world.until([&] { return world.server.requestCount("/v1/commerce/orders/" + orderId) >= 1; }));
    EXPECT_EQ(shell->dialog, Shell::Dialog::Checkout);
    settleOnTheCheckoutPage(orderId, true);
    ASSERT_TRUE(world.until([&] {
        if (shell->dialog == Shell::Dialog::Checkout) nextPoll();
        return shell->dialog == Shell::Dialog::None;
    }));
    EXPECT_TRUE(world.toasted("Purchase complete"));
    EXPECT_EQ(world.server.order(orderId).value("status", ""), "paid");
}

// The player closes the dialog and pays in the browser afterwards, or gives up there: the
// wait goes on without the dialog, and the outcome is told wherever the player is then.
TEST_F(ShellPurchase, AnOrderSettledAfterItsDialogClosedIsStillTold) {
    struct Case {
        char const* game;
        bool pay;
        char const* title;
        char const* body;
    };
    Case const cases[] = {
        {"g_velocity", true, "Purchase complete", "Velocity Circuit is in your library."},
        {"g_lanterns", false, "Purchase not completed", "The payment was cancelled."},
    };
    for (Case const& c : cases) {
        std::string const orderId = openCheckout(c.game);
        world.press("overlay/purchase/panel/actions/close");
        EXPECT_EQ(shell->dialog, Shell::Dialog::None);
        shell->navigate(Shell::Page::Library, {});
        nextPoll();
        ASSERT_TRUE(world.until([&] { return world.server.requestCount("/v1/commerce/orders/" + orderId) >= 1; }));
        settleOnTheCheckoutPage(orderId, c.pay);
        ASSERT_TRUE(world.until([&] {
            if (!world.toasted(c.title)) nextPoll();
            return world.toasted(c.title);
        })) << c.game;
        EXPECT_EQ(world.lastToast().body, c.body);
        EXPECT_EQ(shell->dialog, Shell::Dialog::None) << "no dialog opens again for it";
        if (c.pay) EXPECT_TRUE(world.until([&] { return world.model->libraryItem(c.game) != nullptr; }));
        // Told once: the wait has ended, no timer reads the order again.
        int const reads = world.server.requestCount("/v1/commerce/orders/" + orderId);
        for (int i = 0; i < 3; ++i) nextPoll();
        ASSERT_TRUE(world.untilQuiet());
        EXPECT_EQ(world.server.requestCount("/v1/commerce/orders/" + orderId), reads) << c.game;
    }
    EXPECT_EQ(std::ranges::count_if(world.seenToasts, [](zui::Toast const& t) { return t.title == "Purchase complete"; }),
              1);
}

TEST_F(ShellPurchase, CancelledOnTheCheckoutPageTheWaitEnds) {
    std::string const orderId = openCheckout("g_lanterns");
    settleOnTheCheckoutPage(orderId, false);
    ASSERT_TRUE(world.until([&] {
        if (shell->dialog == Shell::Dialog::Checkout) nextPoll();
        return shell->dialog == Shell::Dialog::None;
    }));
    ASSERT_TRUE(world.toasted("Purchase not completed"));
    EXPECT_EQ(world.lastToast().body, "The payment was cancelled.");
}

TEST_F(ShellPurchase, ASettledOrderClosesOnlyItsOwnCheckout) {
    std::string const first = openCheckout("g_velocity");
    settleOnTheCheckoutPage(first, true);
    // The first order's re-read is slow; a second checkout opens meanwhile.
    world.server.delay("/v1/commerce/orders/" + first, 600, 1);
    nextPoll();
    std::string const second = openCheckout("g_lanterns");
    ASSERT_NE(first, second);
    ASSERT_TRUE(world.until([&] { return world.toasted("Purchase complete"); }));
    EXPECT_EQ(shell->dialog, Shell::Dialog::Checkout);
    EXPECT_EQ(shell->checkoutOrder.id, second);
    EXPECT_EQ(shell->dialogTarget, "g_lanterns");
}

TEST_F(ShellPurchase, AFreeProductIsAddedAtOnceWithoutADialog) {
    shell->purchase(product("g_starter"), "g_starter");
    ASSERT_TRUE(world.until([&] { return world.toasted("Starter Sprint was added to your library"); }));
    EXPECT_EQ(shell->dialog, Shell::Dialog::None);
    EXPECT_TRUE(world.browser->opened.empty());
}

TEST_F(ShellPurchase, NoProductIdAndCheckoutFailuresAreToasted) {
    zg::model::Product nothing;
    shell->purchase(nothing, "g_x");
    EXPECT_TRUE(world.toasted("This product can't be purchased right now"));
    world.server.failNext("/v1/commerce/checkout", 1, 503, "unavailable", "Checkout is closed for maintenance.");
    shell->purchase(product("g_hollow"), "g_hollow");
    ASSERT_TRUE(world.until([&] { return world.toasted("Checkout failed"); }));
    EXPECT_EQ(world.lastToast().body, "Checkout is closed for maintenance.");
    EXPECT_EQ(shell->dialog, Shell::Dialog::None);
}

TEST_F(ShellPurchase, ASuccessfulCheckoutReplacesTheFailureOfTheSameProduct) {
    // No frame runs between the two checkouts, so no notice's time can end on the test's
    // clock: what is left is what the second answer left.
    auto notices = [&] {
        std::vector<std::string> titles;
        for (zui::Toast const& t : shell->toasts.toasts) titles.push_back(t.title);
        return titles;
    };
    auto buyUntilToasted = [&](std::string const& title) {
        shell->purchase(product("g_starter"), "g_starter");
        return zg::test::pumpUntil([&] { return std::ranges::count(notices(), title) > 0; });
    };
    world.server.failNext("/v1/commerce/checkout", 1, 503, "unavailable", "Checkout is closed for maintenance.");
    ASSERT_TRUE(buyUntilToasted("Checkout failed"));
    ASSERT_TRUE(buyUntilToasted("Starter Sprint was added to your library"));
    EXPECT_EQ(notices(), std::vector<std::string>{"Starter Sprint was added to your library"});
}

TEST_F(ShellPurchase, WaitingGivesUpAfterTheLastAttemptAndBrowserFailuresKeepWaiting) {
    world.browser->failOpen = true;
    std::string const orderId = openCheckout("g_skyforge");
    EXPECT_TRUE(world.toasted("Couldn't open the checkout page"));
    shell->pollOrder(orderId, "g_skyforge", 301);
    EXPECT_TRUE(world.toasted("Still waiting for payment confirmation"));
    EXPECT_EQ(shell->dialog, Shell::Dialog::Checkout);
    // Giving up ends the wait, dialog open or closed: no further re-reads.
    int const reads = world.server.requestCount("/v1/commerce/orders/" + orderId);
    world.press("overlay/purchase/panel/actions/close");
    nextPoll();
    world.frame();
    zg::test::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(world.server.requestCount("/v1/commerce/orders/" + orderId), reads);
}

// An order that stays open is read 301 times: the wait's last attempt (300) still reads it,
// and only the attempt after it gives up, reading nothing.
TEST_F(ShellPurchase, TheLastAttemptStillReadsTheOrderAndTheOneAfterItReadsNothing) {
    std::string const orderId = openCheckout("g_skyforge");
    std::string const path = "/v1/commerce/orders/" + orderId;
    auto reads = [&] { return world.server.requestCount(path); };
    for (int read = 1; read <= 300; ++read)
        ASSERT_TRUE(world.until([&] {
            if (reads() < read) nextPoll();
            return reads() >= read;
        })) << "read " << read;
    EXPECT_FALSE(world.toasted("Still waiting for payment confirmation"));
    ASSERT_TRUE(world.until([&] {
        if (!world.toasted("Still waiting for payment confirmation")) nextPoll();
        return world.toasted("Still waiting for payment confirmation");
    }));
    EXPECT_EQ(reads(), 301);
    EXPECT_EQ(shell->dialog, Shell::Dialog::Checkout);
    for (int i = 0; i < 3; ++i) nextPoll();
    zg::test::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(reads(), 301) << "no timer is left after giving up";
}

// A checkout whose dialog the player closed, perhaps having changed their mind, is waited for
// as long as one left open; when that wait gives up unsettled nothing is told: the notice
// would come ten minutes on, out of nowhere, also about a game bought meanwhile through
// another checkout. A dialog still open says it, as before.
TEST_F(ShellPurchase, AWaitThatGivesUpAfterItsDialogClosedTellsNothing) {
    std::string const abandoned = openCheckout("g_skyforge");
    world.press("overlay/purchase/panel/actions/close");
    ASSERT_EQ(shell->dialog, Shell::Dialog::None);
    std::string const paid = openCheckout("g_skyforge");
    ASSERT_NE(paid, abandoned);
    settleOnTheCheckoutPage(paid, true);
    std::string const path = "/v1/commerce/orders/" + abandoned;
    auto reads = [&] { return world.server.requestCount(path); };
    ASSERT_TRUE(world.until([&] {
        if (!world.toasted("Purchase complete")) nextPoll();
        return world.toasted("Purchase complete");
    }));
    for (int read = reads() + 1; read <= 301; ++read)
        ASSERT_TRUE(world.until([&] {
            if (reads() < read) nextPoll();
            return reads() >= read;
        })) << "read " << read;
    for (int i = 0; i < 3; ++i) nextPoll();
    ASSERT_TRUE(world.untilQuiet());
    EXPECT_FALSE(world.toasted("Still waiting for payment confirmation"));
    EXPECT_FALSE(shell->awaitedOrders.contains(abandoned)) << "the wait has ended";
    EXPECT_EQ(reads(), 301);
}

TEST_F(ShellPurchase, WishlistToggleIsUndoneWhenTheServerRefuses) {
    zg::model::GameSummary const g = game("g_skyforge");
    ASSERT_TRUE(g.price);
    std::string const productId = g.price->product_id;
    world.server.failNext("/v1/wishlist/" + productId, 1, 500, "internal", "The wishlist is unavailable.");
    showActions(g);
    ASSERT_TRUE(world.has("root/t/actions/buy"));
    world.press("root/t/actions/wish");
    auto& list = world.model->wishlist.value;
    EXPECT_NE(std::ranges::find(list, productId), list.end());
    EXPECT_TRUE(world.node("root/t/actions/wish")->disabled);
    ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't update wishlist"); }));
    EXPECT_EQ(std::ranges::find(world.model->wishlist.value, productId), world.model->wishlist.value.end());
    EXPECT_EQ(world.lastToast().body, "The wishlist is unavailable.");

    world.press("root/t/actions/wish");
    ASSERT_TRUE(world.until([&] { return world.toasted("Added to wishlist"); }));
    ASSERT_TRUE(world.until([&] { return !world.model->wishlist.loading; }));
    EXPECT_NE(std::ranges::find(world.model->wishlist.value, productId), world.model->wishlist.value.end());
}

TEST_F(ShellPurchase, FavouriteFailureIsToastedAndTheLibraryReloaded) {
    world.server.grantGame(buyerId, "g_skyforge");
    world.model->refreshLibrary();
    ASSERT_TRUE(world.until([&] { return world.model->libraryItem("g_skyforge") != nullptr; }));
    showActions(game("g_skyforge"));
    ASSERT_TRUE(world.has("root/t/actions/install"));
    world.server.failNext("/v1/library/g_skyforge/favorite", 1, 500, "internal", "Favourites are unavailable.");
    int const libraryReads = world.server.requestCount("/v1/library");
    world.press("root/t/actions/fav");
    ASSERT_TRUE(world.until([&] { return world.toasted("Couldn't update favorites"); }));
    // The reload is answered before the second press, so its older list can't overwrite it.
    ASSERT_TRUE(world.until([&] {
        return world.server.requestCount("/v1/library") > libraryReads && !world.model->library.loading;
    }));
    world.frame();
    world.press("root/t/actions/fav");
    ASSERT_TRUE(world.until([&] {
        auto const* item = world.model->libraryItem("g_skyforge");
        return item && item->favorite;
    }));
}

TEST_F(ShellPurchase, ActionRowFollowsTheGamesState) {
    zg::model::GameSummary free = game("g_starter");
    showActions(free);
    EXPECT_EQ(world.node("root/t/actions/buy/label")->text, "Get for free");
    EXPECT_FALSE(world.has("root/t/actions/wish"));

    zg::model::GameSummary noPrice = free;
    noPrice.price.reset();
    noPrice.id = "g_not_for_sale";
    showActions(noPrice);
    EXPECT_TRUE(world.node("root/t/actions/na")->disabled);

    zg::model::GameSummary ownedBySummary = game("g_hollow");
    ownedBySummary.owned = true;
    showActions(ownedBySummary);
    EXPECT_TRUE(world.has("root/t/actions/install"));
    EXPECT_EQ(world.node("root/t/actions/fav")->extrasOrEmpty().tooltip, "Add to favorites");

    zg::model::GameSummary priced = game("g_hollow");
    showActions(priced);
    EXPECT_EQ(world.node("root/t/actions/buy/label")->text, "Buy for \u20ac29.99");
}

} // namespace
