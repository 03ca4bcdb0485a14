// Game tiles, tile rows, icons, logo lookup and platform badges.
#include "tests/features/shell_fixture.h"

#include <gtest/gtest.h>

namespace {

using zg::features::Shell;
using zg::model::GameSummary;
using zg::test::ShellWorld;

// Draws shell widgets into a real UI tree and checks the nodes by path, so what is tested is what
// a frame builds. A test hands show() a body, which becomes the UI's build hook inside an 800-wide
// column named "t"; its widgets are then found under "root/t/". Every later show() replaces that
// hook and the tree read after it. The model, database and navigation history live in the world
// for the whole test, so steps build on what earlier ones left there.
class ShellTiles : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use shell without
    // a null check.
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        shell = &world.makeShell();
    }
    // The hook stays installed after this returns, so whatever a body captures by reference has to
    // outlive any frame that may still run it.
    void show(std::function<void(zui::Ui&)> body) {
        world.app.ui->buildHook = [body = std::move(body)](zui::Ui& ui) {
            ui.begin("t", zui::Style{}.column().w(800));
            body(ui);
            ui.end();
        };
        world.app.ui->rebuildRequested = true;
        world.frame();
    }
    // Cover and hero differ so that a test can tell which one was drawn. The price stays unset,
    // which leaves the developer as the caption.
    static GameSummary summary(std::string id) {
        GameSummary g;
        g.id = std::move(id);
        g.name = "Tile Game";
        g.developer = "Quiet Studio";
        g.cover_url = "https://cdn.zenvar.test/cover.png";
        g.hero_url = "https://cdn.zenvar.test/hero.png";
        return g;
    }
    // A missing caption node gives an empty string, so the comparison fails instead of
    // dereferencing null.
    std::string caption(GameSummary const& g) {
        show([&](zui::Ui& ui) { shell->gameTile(ui, "tile", g, 0.75f); });
        zui::Node const* sub = world.node("root/t/tile/caption/sub");
        return sub ? sub->text : std::string();
    }
    ShellWorld world;
    Shell* shell = nullptr;
};

// Facts are added to the same game and none is taken back, so each new text proves that its rule
// outranks those before it.
TEST_F(ShellTiles, CaptionByTheFirstRuleThatHolds) {
    GameSummary g = summary("g_tile");
    EXPECT_EQ(caption(g), "Quiet Studio");
    // An amount of 0 is still a price: it reads "Free" and hides the developer.
    g.price = zg::model::Price{0, "EUR", "prod_tile"};
    EXPECT_EQ(caption(g), "Free");
    // Amounts are in hundredths, so 1999 becomes 19.99.
    g.price->amount = 1999;
    EXPECT_EQ(caption(g), "\u20ac19.99");
    g.owned = true;
    world.model->gameDetails["g_tile"].value.id = "g_tile";
    world.model->gameDetails["g_tile"].value.owned = true;
    world.model->gameDetails["g_tile"].ready = true;
    EXPECT_EQ(caption(g), "In your library");
    zg::services::InstallRecord record;
    record.game_id = "g_tile";
    record.name = "Tile Game";
    ASSERT_TRUE(world.db->saveInstall(record));
    EXPECT_EQ(caption(g), "Installed");
    world.model->updates.insert("g_tile");
    // The call is made only to redraw. The update shows as a badge on the art, so the returned
    // caption is not looked at.
    caption(g);
    EXPECT_EQ(world.textOf("root/t/tile/art/badge/t"), "UPDATE");
}

TEST_F(ShellTiles, ArtFollowsTheAspectAndTheTileOpensTheGame) {
    GameSummary g = summary("g_art");
    // Both pictures are set, so the aspect alone decides: 1.0 takes the hero, 0.75 the cover.
    show([&](zui::Ui& ui) { shell->gameTile(ui, "tile", g, 1.0f); });
    EXPECT_EQ(world.node("root/t/tile/art")->extrasOrEmpty().imageSource, "https://cdn.zenvar.test/hero.png");
    show([&](zui::Ui& ui) { shell->gameTile(ui, "tile", g, 0.75f); });
    EXPECT_EQ(world.node("root/t/tile/art")->extrasOrEmpty().imageSource, "https://cdn.zenvar.test/cover.png");
    // A plain-http address of another host is never fetched; the logo stands in.
    g.cover_url = "http://tracker.example.net/cover.png";
    // With the hero gone too, the logo is the only https picture left.
    g.hero_url.clear();
    g.logo_url = "https://cdn.zenvar.test/logo.png";
    show([&](zui::Ui& ui) { shell->gameTile(ui, "tile", g, 0.75f); });
    EXPECT_TRUE(world.node("root/t/tile/art")->extrasOrEmpty().imageSource.empty());
    EXPECT_EQ(world.node("root/t/tile/art/ph")->extrasOrEmpty().imageSource, "https://cdn.zenvar.test/logo.png");
    world.press("root/t/tile/art");
    EXPECT_EQ(shell->history.back().page, Shell::Page::Game);
    EXPECT_EQ(shell->history.back().param, "g_art");
}

TEST_F(ShellTiles, RowsBuildNothingWhenEmptyAndSizeTheirCells) {
    // No games means no node at all, not even a heading, although an action was given.
    show([&](zui::Ui& ui) { shell->gameTileRow(ui, "row", "Popular", {}, 0.75f, [] {}); });
    EXPECT_FALSE(world.has("root/t/row"));
    bool seeAll = false;
    std::vector<GameSummary> games{summary("a"), summary("b"), summary("c")};
    show([&](zui::Ui& ui) { shell->gameTileRow(ui, "row", "Popular", games, 0.75f, [&] { seeAll = true; }); });
    EXPECT_TRUE(world.has("root/t/row/row/c2/tile"));
    EXPECT_FLOAT_EQ(world.node("root/t/row/row/c0")->rect.w, 196.0f);
    world.press("root/t/row/h/action");
    EXPECT_TRUE(seeAll);
    // The wider aspect widens the cell from 196 to 340, and an empty action leaves the heading
    // without its button.
    show([&](zui::Ui& ui) { shell->gameTileRow(ui, "row", "Popular", games, 1.0f, {}); });
    EXPECT_FLOAT_EQ(world.node("root/t/row/row/c0")->rect.w, 340.0f);
    EXPECT_FALSE(world.has("root/t/row/h/action"));
}

TEST_F(ShellTiles, IconPlaceholderGlyphScalesWithTheBox) {
    show([&](zui::Ui& ui) {
        shell->gameIcon(ui, "i40", "", 40, "Tile Game");
        shell->gameIcon(ui, "i45", "", 45, "Tile Game");
        shell->gameIcon(ui, "img", "https://cdn.zenvar.test/icon.png", 64, "Tile Game");
    });
    EXPECT_FLOAT_EQ(world.node("root/t/i40/i")->fontSize, 18.0f);
    // Not plain proportion: 18 for a box of 40 would make 20.25 for 45, yet the glyph is 21.
    EXPECT_FLOAT_EQ(world.node("root/t/i45/i")->fontSize, 21.0f);
    EXPECT_EQ(world.node("root/t/img")->role, zui::Role::Image);
    EXPECT_EQ(world.node("root/t/img")->extrasOrEmpty().label, "Tile Game");
    EXPECT_FLOAT_EQ(world.node("root/t/img")->radius, 0.22f * 64);
}

TEST_F(ShellTiles, LogoLookupSkipsDetailsThatNeverLoaded) {
    // Indexing creates the entry without marking it ready, so its logo must not be used yet.
    world.model->gameDetails["g_logo"].value.logo_url = "https://cdn.zenvar.test/unloaded.png";
    EXPECT_EQ(shell->gameLogoUrl("g_logo"), "");
    GameSummary listed = summary("g_logo");
    GameSummary blank = listed;
    listed.logo_url = "https://cdn.zenvar.test/listed.png";
    // Both listings share the id. The blank one comes first, so the lookup has to go on past an
    // empty logo.
    world.model->catalog.value = {blank, listed};
    EXPECT_EQ(shell->gameLogoUrl("g_logo"), "https://cdn.zenvar.test/listed.png");
    world.model->gameDetails["g_logo"].ready = true;
    // Once the details are ready they win over the catalog.
    EXPECT_EQ(shell->gameLogoUrl("g_logo"), "https://cdn.zenvar.test/unloaded.png");
    EXPECT_EQ(shell->gameLogoUrl("g_nobody_knows"), "");
}

TEST_F(ShellTiles, PlatformBadgesParseKeysAndArchitectures) {
    // The two windows keys merge into one badge that names both architectures.
    std::vector<std::string> both{"windows-x64", "windows-arm64", "linux-x64"};
    show([&](zui::Ui& ui) { shell->platformBadges(ui, "p", both, 32, false); });
    EXPECT_EQ(world.node("root/t/p/windows")->extrasOrEmpty().tooltip, "Windows (x64 \u00b7 ARM64)");
    EXPECT_EQ(world.node("root/t/p/windows")->extrasOrEmpty().label, "Windows: x64 \u00b7 ARM64");
    EXPECT_EQ(world.node("root/t/p/windows")->extrasOrEmpty().imageSource, "res:platforms/platform-windows-64.png");
    EXPECT_EQ(world.node("root/t/p/linux")->extrasOrEmpty().tooltip, "Linux (x64)");
    EXPECT_FALSE(world.has("root/t/p/macos"));

    // With the last argument true the architectures become nodes of their own, and the label joins
    // them with commas. Size 48 also moves to the 128 file.
    show([&](zui::Ui& ui) { shell->platformBadges(ui, "p", both, 48, true); });
    EXPECT_EQ(world.node("root/t/p/windows")->extrasOrEmpty().label, "Windows: x64, ARM64");
    EXPECT_TRUE(world.has("root/t/p/windows/x64"));
    EXPECT_TRUE(world.has("root/t/p/windows/arm"));
    EXPECT_EQ(world.node("root/t/p/windows/i")->extrasOrEmpty().imageSource, "res:platforms/platform-windows-128.png");

    // A known platform with an architecture that gets no badge leaves an empty row.
    show([&](zui::Ui& ui) { shell->platformBadges(ui, "p", {"windows-x86"}, 32, false); });
    ASSERT_TRUE(world.has("root/t/p"));
    EXPECT_TRUE(world.node("root/t/p")->children.empty());
    // Here no platform is recognised, because names match by exact case and "win" is no short
    // form, so even the row is absent.
    show([&](zui::Ui& ui) { shell->platformBadges(ui, "p", {"Windows-x64", "win-x64"}, 32, false); });
    EXPECT_FALSE(world.has("root/t/p"));

    // 32 at 1.25 is exactly 40: still the small file.
    world.app.ui->setViewport(1440, 900, 1.25f);
    show([&](zui::Ui& ui) { shell->platformBadges(ui, "p", {"macos-arm64"}, 32, false); });
    EXPECT_EQ(world.node("root/t/p/macos")->extrasOrEmpty().imageSource, "res:platforms/platform-macos-64.png");
}

} // namespace
