// The browse pages built headless from model data set by the test: their states, the rules
// that pick what they show, and the search pause. The real stack is driven by UI scripts.
#include "tests/features/shell_fixture.h"

#include "features/shell/browse_text.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using Page = Shell::Page;
using zg::test::ShellWorld;
namespace model = zg::model;

// Builds the catalog entry the tests share. The parameters are moved into the struct first, so the
// later lines read g.id and g.name and not the emptied arguments. For "g_1" and "Lanterns" the
// product id becomes "prod_g_1" and the short description "About Lanterns".
model::GameSummary game(std::string id, std::string name, std::vector<std::string> categories = {}) {
    model::GameSummary g;
    g.id = std::move(id);
    g.name = std::move(name);
    g.short_description = "About " + g.name;
    g.developer = "Studio";
    g.categories = std::move(categories);
    g.price = model::Price{1999, "EUR", "prod_" + g.id};
    return g;
}

// Starts each test signed out, with an empty catalog, no series and three known categories. A test
// then writes straight into world.model, rebuilds, and reads the resulting nodes by path.
// GoogleTest makes a new fixture for each test, so nothing set here carries over to the next.
class BrowsePages : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running, which is why the tests use shell
    // without checking it for null.
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
        world.auth->restore();
        ASSERT_TRUE(world.until([&] { return world.auth->state() == zg::services::AuthState::SignedOut; }));
        // What a signed-out start loads has arrived before the test sets its own data.
        auto& m = *world.model;
        ASSERT_TRUE(world.until([&] { return !m.catalog.loading && !m.categories.loading && !m.seriesList.loading; }));
        // Assigning a blank entry resets the flags and any error together with the value. A test
        // can therefore set just the flags that its state needs.
        m.catalog = {};
        m.seriesList = {};
        // Browsing without an account shows the frame and sends nothing on its own.
        shell->offlineBrowsing = true;
        // The third field sorts a category into genre or feature, and the pages treat the two
        // differently: genres become chips, features become marks. Ids missing from this list,
        // such as "unknown-tag", get their label from the id itself.
        world.model->categories.value = {{"puzzle", "Puzzle", "genre", "puzzle"}, {"racing", "Racing", "genre", "flag"},
                                         {"co-op", "Co-op", "feature", "handshake"}};
        world.model->categories.ready = true;
    }
    // Replaces the whole history with one route instead of navigating. A test that needs a page to
    // go back to has to call shell->navigate after this.
    void show(Page page, std::string param = {}) {
        shell->history = {Shell::Route{page, std::move(param)}};
        world.rebuild();
    }
    // Builds the path from the route on top of the history, so the same rest names a node of
    // another page once the shell has navigated. The number is the enumerator's value, and a
    // parameter adds at most its first 40 characters: "orbit" gives "page-N-orbit", N being the
    // value for Series.
    std::string page(std::string const& rest) const {
        Shell::Route const& r = shell->history.back();
        std::string id = "root/shell/main/page-" + std::to_string(static_cast<int>(r.page));
        if (!r.param.empty()) id += "-" + r.param.substr(0, 40);
        return id + "/" + rest;
    }
    bool has(std::string const& rest) const { return world.has(page(rest)); }
    // A missing node does not stop the test. The result is then "<no node PATH>", so a failed
    // comparison names the path it looked for.
    std::string text(std::string const& rest) const { return world.textOf(page(rest)); }

    ShellWorld world;
    // Borrowed from world, which hands it out by reference in makeShell; null until SetUp has run.
    Shell* shell = nullptr;
};

// Walks one page through its states in turn: nothing loaded, failed, retrying, filled, empty, and
// filtered by a category.
TEST_F(BrowsePages, StoreStatesCountAndFeaturedGame) {
    auto& catalog = world.model->catalog;
    show(Page::Store);
    // The entry is neither loading, failed nor ready here, and that alone is enough for the
    // placeholder.
    EXPECT_TRUE(has("skel/s4"));
    // The page shows the last text, the one meant for the user; the code "busy" and the status 503
    // stay out of the body.
    catalog.error = zg::Error(zg::Error::Kind::Server, "busy", "The store is resting.", 503);
    world.rebuild();
    EXPECT_EQ(text("err/body"), "The store is resting.");
    EXPECT_EQ(text("err/title"), "Couldn't load this page");
    catalog.loading = true;  // a retry on the way shows the placeholder again
    world.rebuild();
    EXPECT_TRUE(has("skel"));

    catalog.loading = false;
    catalog.error.reset();
    catalog.ready = true;
    // One game with one genre and one feature. Puzzle becomes chip c0, Co-op gets no chip because
    // it is a feature, and Racing gets none because no listed game has it, so c1 must not exist.
    catalog.value = {game("g_1", "Lanterns", {"puzzle", "co-op"})};
    world.rebuild();
    EXPECT_EQ(text("count"), "1 game");
    EXPECT_EQ(text("featured/text/name"), "Lanterns");
    EXPECT_EQ(text("filters/chips/c0/l"), "Puzzle");  // only genres found on the page
    EXPECT_FALSE(has("filters/chips/c1"));
    EXPECT_TRUE(has("grid"));

    catalog.value.clear();
    world.rebuild();
    EXPECT_EQ(text("none/body"), "The catalog is empty.");
    // With a search set, the empty list blames the search instead of the catalog. The query is
    // shown as typed, its inner quotes left as they are.
    world.model->catalogQuery.q = "zz \"top\"";
    world.rebuild();
    EXPECT_EQ(text("none/body"), "No games match \"zz \"top\"\".");
    world.model->catalogQuery.q.clear();

    // A category the chips do not offer is shown selected, and clears the filter.
    catalog.value = {game("g_1", "Lanterns", {"puzzle"})};
    // The label is made from the id: dashes and underscores turn into spaces and the first letter
    // is raised, so "roguelike-deck_builder" reads "Roguelike deck builder".
    world.model->catalogQuery.category = "roguelike-deck_builder";
    world.rebuild();
    // The catalog still holds Lanterns, but a filter is set, so the game is not featured.
    EXPECT_FALSE(has("featured"));
    // Proves that the empty message is absent by expecting the text that stands for a missing
    // node.
    EXPECT_EQ(text("none/body"), "<no node " + page("none/body") + ">");
    ASSERT_TRUE(has("filters/chips/cur"));
    EXPECT_EQ(text("filters/chips/cur/l"), "Roguelike deck builder");
    EXPECT_EQ(world.node(page("filters/chips/cur"))->extrasOrEmpty().tooltip, "Show all games");
    world.press(page("filters/chips/cur"));
    EXPECT_TRUE(world.model->catalogQuery.category.empty());
}

// Uses the world's frames as the clock, so the pause is measured without real waiting.
TEST_F(BrowsePages, StoreSearchWaitsForAPauseAndEnterSearchesAtOnce) {
    world.model->catalog.ready = true;
    world.model->catalog.value = {game("g_1", "Lanterns")};
    show(Page::Store);
    zui::Node* field = world.node(page("head/search/field"));
    // Stops the test before a missing node or an empty handler is called.
    ASSERT_TRUE(field && field->extrasOrEmpty().onChange);
    // Does what a key press does, in the same order: the text is stored first, then the handler
    // runs, then 100 ms pass. The node is looked up anew on each call, so no pointer is held
    // across a frame.
    auto typed = [&](std::string text) {
        shell->storeSearch = std::move(text);
        world.node(page("head/search/field"))->extrasOrEmpty().onChange();
        world.frame(100);
    };
    // The keys fall at 0, 100 and 200 ms. The first check comes at 450 ms, long enough after the
    // first key but not after the last, so an empty query shows that each key restarts the pause.
    // The second check comes at 550 ms, 350 ms after the last key, and the search has run.
    typed("l");
    typed("la");
    typed("lan");
    world.frame(150);  // 250 ms after the last key
    EXPECT_EQ(world.model->catalogQuery.q, "");
    world.frame(100);
    EXPECT_EQ(world.model->catalogQuery.q, "lan");
    // Zero means that no search is pending.
    EXPECT_EQ(shell->storeSearchTimer, 0);

    typed("lant");
    // The text changes without onChange, so Enter has to take what the field holds now and not the
    // "lant" the pending pause was started for.
    shell->storeSearch = "lanterns";
    world.node(page("head/search/field"))->extrasOrEmpty().onSubmit();
    EXPECT_EQ(world.model->catalogQuery.q, "lanterns");
    world.frame(400);  // the pending pause finds nothing left to do
    EXPECT_EQ(world.model->catalogQuery.q, "lanterns");
}

TEST_F(BrowsePages, LibraryHeaderTabsAndEmptyStates) {
    auto& library = world.model->library;
    library.loading = true;
    show(Page::Library);
    // The counts are written even while loading, and zero takes the plural "games"; with one item
    // the same line reads "1 game".
    EXPECT_EQ(text("head/t/sub"), "0 games · 0 installed · 0 B on disk");
    EXPECT_TRUE(has("head/busy"));
    EXPECT_TRUE(has("skel/s0"));

    library.loading = false;
    world.rebuild();
    // The library is still not marked ready. No items and nothing loading is enough for the empty
    // state.
    ASSERT_TRUE(has("empty"));
    EXPECT_FALSE(has("empty/action"));  // offline: no store to go to

    model::LibraryItem item;
    item.game = game("g_1", "Lanterns");
    library.value = {item};
    library.ready = true;
    world.rebuild();
    EXPECT_EQ(text("head/t/sub"), "1 game · 0 installed · 0 B on disk");
    EXPECT_TRUE(has("grid"));
    // The one game is not installed, so this tab has no match. A tab without matches shows "none";
    // "empty" is kept for a library without games.
    shell->libraryTab = 1;  // installed
    world.rebuild();
    EXPECT_TRUE(has("none"));
    EXPECT_FALSE(has("empty"));
}

TEST_F(BrowsePages, GamePageStatesDetailsAndTabs) {
    // Indexing creates a blank entry, so the page starts with details that are neither ready nor
    // failed and shows its header over a placeholder.
    auto& entry = world.model->gameDetails["g_1"];
    show(Page::Game, "g_1");
    EXPECT_TRUE(has("skel"));
    EXPECT_TRUE(has("hdr"));
    entry.error = zg::Error(zg::Error::Kind::Network, "offline", "No connection.");
    world.rebuild();
    EXPECT_EQ(text("err/body"), "No connection.");

    model::GameDetail d;
    // Assigns the summary part of the detail alone; the fields that GameDetail adds keep their
    // defaults until they are set below.
    static_cast<model::GameSummary&>(d) = game("g_1", "Lanterns", {"puzzle", "co-op", "unknown-tag"});
    d.publisher = "Studio";
    d.release_date = "2021-11-30";
    d.min_client_version = "1.4.0";
    // No mode records are set, so the marks come from these words. "online_coop" becomes mode0,
    // and "4p", which names no mode, becomes mode1 with the name "Online" and four players.
    d.multiplayer = {"online_coop", "4p"};
    d.reviews_enabled = false;
    entry.value = d;
    entry.ready = true;
    world.rebuild();
    EXPECT_EQ(text("body/main/titles/meta"), "Studio · 30 November 2021");
    EXPECT_EQ(text("body/side/info/inst/v"), "Not installed");
    // Rows without data are handled in two ways: size and achievements are left out, while install
    // state and play time stay and say "Not installed" and "Never played".
    EXPECT_FALSE(has("body/side/info/size"));
    EXPECT_FALSE(has("body/side/verify"));
    EXPECT_EQ(text("body/side/info/pt/v"), "Never played");
    EXPECT_FALSE(has("body/side/info/ach"));
    EXPECT_EQ(text("body/side/info/minv/v"), "v1.4.0 or newer");
    EXPECT_EQ(text("body/side/info/rel/v"), "30 November 2021");
    // Modes from the multiplayer words, features apart from genres.
    EXPECT_EQ(world.node(page("body/main/titles/marks/mode1"))->extrasOrEmpty().tooltip, "Online — 4 players");
    EXPECT_TRUE(has("body/main/titles/marks/feat0"));
    // Of the three categories, puzzle is c0, co-op goes to the feature marks without using up a
    // number, and the unknown id counts as a genre and becomes c1.
    EXPECT_EQ(text("body/main/titles/cats/c1/t"), "Unknown tag");
    EXPECT_FALSE(has("body/main/titles/cats/c2"));
    EXPECT_TRUE(has("body/main/tabs/t2"));
    EXPECT_FALSE(has("body/main/tabs/t3"));  // no reviews tab

    // A genre chip opens the store filtered by it.
    world.press(page("body/main/titles/cats/c0"));
    EXPECT_EQ(world.model->catalogQuery.category, "puzzle");
    EXPECT_EQ(shell->history.back().page, Page::Store);
}

// Back keeps the tab the player left; a game without reviews has one tab fewer, so the
// tab left on Reviews lands on the last tab it has and no review box is built.
TEST_F(BrowsePages, BackToAGameWithoutReviewsSelectsATabItHas) {
    // Both games are owned and differ in reviews_enabled, so the missing review box on g_1 can't
    // be put down to ownership.
    for (auto const& [id, reviews] : {std::pair{"g_1", false}, std::pair{"g_2", true}}) {
        model::GameDetail d;
        static_cast<model::GameSummary&>(d) = game(id, id);
        d.reviews_enabled = reviews;
        d.owned = true;  // an owner is offered the review box
        world.model->gameDetails[id].value = d;
        world.model->gameDetails[id].ready = true;
    }
    show(Page::Game, "g_1");
    // Navigates instead of calling show, because g_1 has to stay in the history for back() to
    // return to it.
    shell->navigate(Page::Game, "g_2");
    world.rebuild();
    // Index 3 is valid for g_2, which has tabs t0 to t3, but lies past the end for g_1, which
    // stops at t2.
    shell->gameTab = 3;
    world.rebuild();
    ASSERT_TRUE(has("body/main/write/body")) << "the review box of the game with reviews";

    ASSERT_TRUE(shell->back());
    world.rebuild();
    ASSERT_EQ(shell->history.back().param, "g_1");
    EXPECT_FALSE(has("body/main/tabs/t3"));
    int selected = 0;
    // Checking t2 alone would miss a second selected tab, so the selected ones are counted first.
    for (int i = 0; i < 3; ++i) selected += world.node(page("body/main/tabs/t" + std::to_string(i)))->selected ? 1 : 0;
    EXPECT_EQ(selected, 1) << "one tab of the three is selected";
    EXPECT_TRUE(world.node(page("body/main/tabs/t2"))->selected);
    EXPECT_FALSE(has("body/main/write"));
    EXPECT_FALSE(has("body/main/none"));
    // Either node will do, since which one shows depends on whether the leaderboards have loaded.
    EXPECT_TRUE(has("body/main/lb-load") || has("body/main/lb-none")) << "the leaderboards section is what shows";
}

TEST_F(BrowsePages, AchievementsKeepHiddenOnesSecret) {
    model::GameDetail d;
    static_cast<model::GameSummary&>(d) = game("g_1", "Lanterns");
    world.model->gameDetails["g_1"].value = d;
    world.model->gameDetails["g_1"].ready = true;
    show(Page::Game, "g_1");
    shell->gameTab = 1;
    world.rebuild();
    EXPECT_TRUE(has("body/main/ach-load"));

    auto& list = world.model->achievements["g_1"];
    // Three kinds: one unlocked, one hidden and still locked, one locked with a progress target.
    // The hidden one counts in the total, which gives "1 of 3 unlocked".
    model::Achievement open, secret, counted;
    open.name = "First Light";
    open.unlocked_at = 1000;
    open.rarity_percent = 12.5;
    secret.name = "The Ending";
    secret.description = "Spoilers.";
    secret.hidden = true;
    counted.name = "Collector";
    counted.progress_target = 10;
    list.value = {open, secret, counted};
    list.ready = true;
    world.rebuild();
    EXPECT_EQ(text("body/main/ach/sum/n"), "1 of 3 unlocked");
    EXPECT_EQ(text("body/main/ach/a0/meta/rar"), "12.5% of players");
    EXPECT_TRUE(has("body/main/ach/a0/meta/when"));
    // Both the name and the description are replaced, so neither "The Ending" nor "Spoilers."
    // reaches these nodes.
    EXPECT_EQ(text("body/main/ach/a1/t/name"), "Hidden achievement");
    EXPECT_EQ(text("body/main/ach/a1/t/desc"), "Keep playing to discover it.");
    EXPECT_FALSE(has("body/main/ach/a1/ib/lock"));
    EXPECT_TRUE(has("body/main/ach/a2/ib/lock"));
    // No progress was set, which reads as zero of the target.
    EXPECT_EQ(text("body/main/ach/a2/t/pr/v"), "0 / 10");
}

TEST_F(BrowsePages, LeaderboardChipsOrDropdownRanksAndOwnRank) {
    model::GameDetail d;
    static_cast<model::GameSummary&>(d) = game("g_1", "Lanterns");
    world.model->gameDetails["g_1"].value = d;
    world.model->gameDetails["g_1"].ready = true;
    auto& defs = world.model->leaderboards["g_1"];
    for (int i = 0; i < 6; ++i) {
        model::LeaderboardDef b;
        // A key with a slash, a space and a hash. The chips are named by index, so the slash does
        // not split a node path, and the shell keeps the key unchanged.
        b.key = i == 1 ? "night/run #2" : "k" + std::to_string(i);
        b.name = "Board " + std::to_string(i);
        b.format = "time_ms";
        defs.value.push_back(b);
    }
    defs.ready = true;
    show(Page::Game, "g_1");
    shell->gameTab = 2;
    world.rebuild();
    // Six boards still fit as chips; the seventh, added further down, turns them into a dropdown.
    EXPECT_TRUE(has("body/main/boards/b5"));
    EXPECT_FALSE(has("body/main/lbctl/dd"));
    EXPECT_EQ(shell->leaderboardKey, "k0");
    EXPECT_TRUE(has("body/main/lbp"));  // the first page is on its way

    // Pages are stored by game, board and scope together. The key is built with the model's own
    // function so that the page finds this entry.
    auto& page0 = world.model->leaderboardPages[zg::features::AppModel::leaderboardKey("g_1", "k0", "global")];
    model::LeaderboardEntry first, fourth;
    first.rank = 1;
    // In milliseconds: 83456 is one minute of 60000 and 23456 left over, shown as "1:23.456".
    first.value = 83456;
    first.user.id = "u_a";
    first.user.display_name = "Ann";
    fourth.rank = 4;
    fourth.user.display_name = "Bo";
    page0.value.items = {first, fourth};
    // The player's own entry is kept apart from the items, so rank 120 shows although the list
    // holds just ranks 1 and 4.
    page0.value.me = model::LeaderboardEntry{120, {}, 1500, 0};
    page0.ready = true;
    world.rebuild();
    EXPECT_EQ(text("body/main/table/e0/val"), "1:23.456");
    EXPECT_EQ(world.node(page("body/main/table/e0/rank"))->textColor, zui::theme().accent);
    // The colour follows the rank in the entry: this is the second row, but it holds rank 4.
    EXPECT_EQ(world.node(page("body/main/table/e1/rank"))->textColor, zui::theme().textMuted);
    EXPECT_EQ(text("body/main/table/me"), "Your rank: #120 · 0:01.500");

    world.press(page("body/main/boards/b1"));
    EXPECT_EQ(shell->leaderboardKey, "night/run #2");
    shell->leaderboardScope = 1;
    world.rebuild();
    EXPECT_TRUE(has("body/main/lbp"));  // each board and scope has a page of its own

    model::LeaderboardDef seventh;
    seventh.key = "k6";
    seventh.name = "Board 6";
    defs.value.push_back(seventh);
    world.rebuild();
    EXPECT_FALSE(has("body/main/boards"));
    EXPECT_TRUE(has("body/main/lbctl/dd/board"));
    // Index 1 is the board picked as a chip before, so the choice survives the change to a
    // dropdown.
    EXPECT_EQ(shell->leaderboardPick, 1);
}

TEST_F(BrowsePages, SeriesEntriesInReleaseOrderWithTheirRelations) {
    model::Series s;
    s.id = "s_1";
    s.name = "Orbit Stories";
    // The name is made from the order, so g_2 and g_x are both "Game 2" and their badges tell them
    // apart.
    auto entry = [](std::string id, int order, std::string relation) {
        model::SeriesEntry e;
        e.game = game(std::move(id), "Game " + std::to_string(order));
        e.order = order;
        e.relation = std::move(relation);
        return e;
    };
    // Given out of order on purpose. Sorting yields -1, 1, 2, 2, 3, and the two entries of order 2
    // keep the sequence they have here, REMASTER before ADD-ON.
    s.entries = {entry("g_3", 3, "spinoff"), entry("g_1", 1, "main"), entry("g_2", 2, "remaster"), entry("g_x", 2, ""),
                 entry("g_m", -1, "soundtrack")};
    // The details are found by the route's parameter "orbit", not by the series' own id "s_1".
    world.model->seriesDetails["orbit"].value = s;
    world.model->seriesDetails["orbit"].ready = true;
    show(Page::Series, "orbit");
    std::vector<std::string> orders, badges;
    for (int i = 0; i < 5; ++i) {
        orders.push_back(text("entries/e" + std::to_string(i) + "/ord"));
        std::string rel = "entries/e" + std::to_string(i) + "/t/n/rel/t";
        // A main entry has no badge node, which is recorded as an empty text.
        badges.push_back(has(rel) ? text(rel) : "");
    }
    EXPECT_EQ(orders, (std::vector<std::string>{"-1", "1", "2", "2", "3"}));
    // An empty relation and the unlisted "soundtrack" both fall back to ADD-ON.
    EXPECT_EQ(badges, (std::vector<std::string>{"ADD-ON", "", "REMASTER", "ADD-ON", "SPIN-OFF"}));
    EXPECT_EQ(text("entries/e2/t/n/name"), "Game 2");
    EXPECT_TRUE(has("back"));
    EXPECT_FALSE(has("related"));
}

TEST_F(BrowsePages, HomeHeroWelcomeAndFriends) {
    show(Page::Home);
    EXPECT_TRUE(has("welcome"));
    world.model->library.loading = true;
    world.rebuild();
    EXPECT_TRUE(has("hero-skel"));
    world.model->library.loading = false;

    // Setting the value is enough for the hero; the ready flag is left alone.
    world.model->catalog.value = {game("g_1", "Lanterns")};
    for (int i = 0; i < 9; ++i) {
        model::Friend f;
        f.user.id = "u" + std::to_string(i);
        f.user.display_name = "Friend " + std::to_string(i);
        // Friend 0 plays, friend 1 has "Offline" with a capital, friend 2 is away, and the rest
        // are online.
        f.presence.state = i == 0 ? "in_game" : i == 1 ? "Offline" : i == 2 ? "away" : "online";
        // No game has this id, so the line for friend 0 falls back to the word "Game".
        f.presence.game_id = "g_unknown";
        if (i == 2) f.presence.status = "Brewing tea";
        world.model->friends.value.push_back(f);
    }
    model::Friend gone;
    gone.presence.state = "invisible";
    world.model->friends.value.push_back(gone);
    world.rebuild();
    EXPECT_EQ(text("hero/text/kind/t"), "FEATURED");
    EXPECT_EQ(text("hero/text/namerow/title"), "Lanterns");
    EXPECT_EQ(text("friends/grid/i0/f/text/sub"), "Playing Game");
    EXPECT_EQ(text("friends/grid/i1/f/text/sub"), "Online");  // only the exact word is offline
    // A status the friend wrote takes the place of the word for the state.
    EXPECT_EQ(text("friends/grid/i2/f/text/sub"), "Brewing tea");
    // The nine friends before the invisible one would already fill more than this, so 8 is the
    // grid's limit.
    EXPECT_EQ(world.node(page("friends/grid"))->extrasOrEmpty().itemCount, 8);
}

} // namespace
