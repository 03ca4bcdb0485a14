// The game page's media gallery on the real Shell (headless window, real player and local
// platform server): its entries, pointer, keyboard and gamepad navigation, the lightbox and
// its focus, and the demo trailer playing on the stage.
#include "tests/features/shell_fixture.h"

#include "features/media/media_gallery.h"
#include "platform/desktop/video/video_player.h"

#include <gtest/gtest.h>

namespace {

using zg::features::MediaGallery;
using zg::features::Shell;
using zg::features::VideoState;
using zg::test::ShellWorld;
namespace model = zg::model;

model::Trailer trailer(std::string url, std::string thumb = {}, double duration = 0) {
    return model::Trailer{std::move(url), std::move(thumb), "video/mp4", duration};
}

class MediaGalleryPage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.started);
        ASSERT_TRUE(world.initError.empty()) << world.initError;
        Shell::Hooks hooks;
        hooks.apiBase = world.server.baseUrl();
        hooks.makeVideoPlayer = [this]() -> std::unique_ptr<zg::platform::VideoPlayer> {
            return withPlayer ? zg::platform::desktop::makeVideoPlayer() : nullptr;
        };
        shell = &world.makeShell(std::move(hooks));
        world.auth->restore();
        ASSERT_TRUE(world.until([&] { return world.auth->state() == zg::services::AuthState::SignedOut; }));
        auto& m = *world.model;
        ASSERT_TRUE(world.until([&] { return !m.catalog.loading && !m.categories.loading && !m.seriesList.loading; }));
        shell->offlineBrowsing = true;
    }
    // Shows the game page of a game with these media.
    void showGame(std::string id, std::vector<std::string> shots, std::vector<model::Trailer> trailers) {
        model::GameDetail d;
        d.id = id;
        d.name = "Skyforge Rising";
        d.hero_url = "/v1/media/games/" + id + "/hero.png";
        d.screenshots = std::move(shots);
        d.trailers = std::move(trailers);
        auto& entry = world.model->gameDetails[id];
        entry.value = d;
        entry.ready = true;
        shell->history = {Shell::Route{Shell::Page::Game, id}};
        shell->gameTab = 0;
        world.rebuild();
    }
    std::string media(std::string const& rest) const {
        return "root/shell/main/page-3-" + shell->history.back().param + "/body/main/media/" + rest;
    }
    std::string lightbox(std::string const& rest) const { return "overlay/media-lightbox/lb/" + rest; }
    void key(zui::Key k) {
        zui::InputEvent e;
        e.type = zui::EventType::KeyDown;
        e.key = k;
        world.app.ui->handle(e, world.now);
        world.rebuild();
    }
    void pad(zui::PadButton b) {
        zui::InputEvent e;
        e.type = zui::EventType::PadButtonDown;
        e.padButton = b;
        world.app.ui->handle(e, world.now);
        e.type = zui::EventType::PadButtonUp;
        world.app.ui->handle(e, world.now);
        world.rebuild();
    }
    // A left click in the middle of a node, the way the pointer gives it.
    void click(std::string const& id) {
        zui::Node* n = world.node(id);
        ASSERT_TRUE(n) << id;
        zui::Rect r = world.app.ui->screenRect(n);
        // Below the window: the page scrolls it into sight first, as a player would.
        if (r.y + r.h > world.app.ui->height) {
            world.app.ui->scrollLargestTo(r.y - 100);
            for (int i = 0; i < 60; ++i) world.rebuild();
            n = world.node(id);
            ASSERT_TRUE(n) << id;
            r = world.app.ui->screenRect(n);
            ASSERT_LE(r.y + r.h, world.app.ui->height) << id << " stays out of sight";
        }
        zui::InputEvent e;
        e.x = r.x + r.w / 2;
        e.y = r.y + r.h / 2;
        e.button = 1;
        for (auto type : {zui::EventType::MouseMove, zui::EventType::MouseDown, zui::EventType::MouseUp}) {
            e.type = type;
            world.app.ui->handle(e, world.now);
        }
        world.rebuild();
    }
    std::vector<std::string> shots(int n) {
        std::vector<std::string> out;
        for (int i = 1; i <= n; ++i) out.push_back("/v1/media/games/g/screenshot-" + std::to_string(i) + ".png");
        return out;
    }
    MediaGallery& gallery() { return *shell->gallery; }

    ShellWorld world;
    Shell* shell = nullptr;
    bool withPlayer = true;
};

TEST_F(MediaGalleryPage, EntriesCaptionsAndSourceFollowTheGameDetail) {
    // One trailer without a thumbnail and nothing else: the hero stands for it, no strip.
    showGame("g_a", {}, {trailer("/v1/t.mp4", "", 95)});
    ASSERT_TRUE(shell->gallery);
    ASSERT_EQ(gallery().items.size(), 1u);
    EXPECT_EQ(gallery().items[0].image, "/v1/media/games/g_a/hero.png");
    EXPECT_FALSE(world.has(media("strip")));
    EXPECT_EQ(world.textOf(media("caption/t")), "Trailer  \xC2\xB7  1:35");
    EXPECT_EQ(world.textOf(media("stage/tag/t")), "Watch trailer  \xC2\xB7  1:35");
    // A relative trailer URL is played from the API base.
    EXPECT_EQ(gallery().video->source(), world.server.baseUrl() + "/v1/t.mp4");

    struct Case {
        int screenshots;
        std::vector<model::Trailer> trailers;
        std::size_t entries;
        std::string source;
    } const cases[] = {
        {3, {trailer("https://cdn.example/a.mp4", "a.png"), trailer("/b.mp4")}, 4, "https://cdn.example/a.mp4"},
        {15, {}, 11, ""},
        {15, {trailer("/t.mp4")}, 11, world.server.baseUrl() + "/t.mp4"},
        {2, {trailer("")}, 3, ""},
    };
    int game = 0;
    for (auto const& c : cases) {
        showGame("g_" + std::to_string(game++), shots(c.screenshots), c.trailers);
        EXPECT_EQ(gallery().items.size(), c.entries) << c.screenshots;
        EXPECT_EQ(gallery().video->source(), c.source) << c.screenshots;
        EXPECT_EQ(gallery().frameTexture, 0u);
    }

    // A trailer and four screenshots: captions, labels and the trailer's thumbnail.
    showGame("g_caps", shots(4), {trailer("/t.mp4", "/thumb.png")});
    std::vector<std::string> captions, labels;
    for (int i = 0; i < 5; ++i) {
        captions.push_back(gallery().caption(i));
        labels.push_back(world.node(media("strip/t" + std::to_string(i)))->extrasOrEmpty().label);
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"Trailer", "Screenshot 1 of 4", "Screenshot 2 of 4", "Screenshot 3 of 4",
                                                  "Screenshot 4 of 4"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Trailer", "Screenshot 1", "Screenshot 2", "Screenshot 3", "Screenshot 4"}));
    EXPECT_EQ(gallery().items[0].image, "/thumb.png");
    EXPECT_EQ(gallery().caption(5), "");
    EXPECT_EQ(gallery().caption(-1), "");

    // A refresh with one screenshot fewer keeps the gallery and clamps the selection; a
    // change in a trailer that is never shown still counts as a change.
    gallery().select(4);
    MediaGallery* same = shell->gallery.get();
    showGame("g_caps", shots(3), {trailer("/t.mp4", "/thumb.png"), trailer("/second.mp4", "/x.png")});
    EXPECT_EQ(shell->gallery.get(), same);
    EXPECT_EQ(gallery().selected, 3);
    EXPECT_EQ(gallery().items.size(), 4u);
    std::string key = gallery().itemsKey;
    showGame("g_caps", shots(3), {trailer("/t.mp4", "/thumb.png"), trailer("/second.mp4", "/y.png")});
    EXPECT_NE(gallery().itemsKey, key);

    // No media at all: no section.
    showGame("g_none", {}, {});
    EXPECT_FALSE(world.has(media("stage")));
    // Leaving the game page drops the gallery.
    shell->history = {Shell::Route{Shell::Page::Store, ""}};
    world.rebuild();
    EXPECT_FALSE(shell->gallery);
}

TEST_F(MediaGalleryPage, KeyboardGamepadAndPointerMoveThroughTheEntries) {
    showGame("g_nav", shots(3), {trailer("/v1/media/games/g_skyforge/trailer.mp4")});
    ASSERT_EQ(gallery().items.size(), 4u);
    world.app.ui->focus(media("stage/view"));
    world.rebuild();
    ASSERT_EQ(world.app.ui->focusId, media("stage/view"));

    // Left from the first entry wraps to the last, Right from the last back to the first;
    // the stage keeps the focus throughout.
    key(zui::Key::Left);
    EXPECT_EQ(gallery().selected, 3);
    key(zui::Key::Right);
    EXPECT_EQ(gallery().selected, 0);
    key(zui::Key::Right);
    EXPECT_EQ(gallery().selected, 1);
    EXPECT_EQ(world.app.ui->focusId, media("stage/view"));
    EXPECT_EQ(world.textOf(media("caption/t")), "Screenshot 1 of 3");

    // LB and RB step through the entries instead of switching the Shell's section, and so
    // does the D-pad.
    pad(zui::PadButton::RB);
    EXPECT_EQ(gallery().selected, 2);
    pad(zui::PadButton::LB);
    pad(zui::PadButton::DpadLeft);
    EXPECT_EQ(gallery().selected, 0);
    pad(zui::PadButton::DpadRight);
    EXPECT_EQ(gallery().selected, 1);
    EXPECT_EQ(shell->history.back().page, Shell::Page::Game);

    // Focus moving along the strip selects; activating the focused thumbnail opens the lightbox.
    world.app.ui->focus(media("strip/t3"));
    world.rebuild();
    EXPECT_EQ(gallery().selected, 3);
    EXPECT_FALSE(gallery().lightboxOpen);
    pad(zui::PadButton::A);
    EXPECT_TRUE(gallery().lightboxOpen);
    gallery().closeLightbox();
    world.rebuild();

    // A click on a thumbnail that is not selected selects it and opens the lightbox on it.
    click(media("strip/t1"));
    EXPECT_EQ(gallery().selected, 1);
    EXPECT_TRUE(gallery().lightboxOpen);
    gallery().closeLightbox();
    world.rebuild();
    // A click on the inline stage showing a screenshot opens the lightbox too.
    click(media("stage/view"));
    EXPECT_TRUE(gallery().lightboxOpen);

    // With a single entry Left and Right are used up and change nothing.
    showGame("g_one", shots(1), {});
    world.app.ui->focus(media("stage/view"));
    world.rebuild();
    key(zui::Key::Right);
    EXPECT_EQ(gallery().selected, 0);
    EXPECT_EQ(world.app.ui->focusId, media("stage/view"));
}

TEST_F(MediaGalleryPage, LightboxCoversTheWindowAndGivesTheFocusBack) {
    showGame("g_lb", shots(7), {trailer("/v1/media/games/g_skyforge/trailer.mp4")});
    world.app.ui->focus(media("stage/view"));
    world.rebuild();
    gallery().select(2);
    world.press(media("caption/full"));
    world.rebuild();
    ASSERT_TRUE(world.has(lightbox("top")));
    EXPECT_EQ(world.textOf(lightbox("top/l/title")), "Skyforge Rising");
    EXPECT_EQ(world.textOf(lightbox("top/l/what")), "Screenshot 2 of 7");
    EXPECT_EQ(world.textOf(lightbox("top/count")), "3 / 8");
    EXPECT_EQ(world.node(lightbox("dots/d2"))->style.width, 26);
    EXPECT_EQ(world.node(lightbox("dots/d0"))->style.width, 8);
    EXPECT_EQ(world.node("overlay/media-lightbox/lb")->extrasOrEmpty().label, "Skyforge Rising media");
    // The lightbox's stage takes the focus; keys step from anywhere inside.
    EXPECT_EQ(world.app.ui->focusId, lightbox("mid/stage/view"));
    key(zui::Key::Right);
    EXPECT_EQ(world.textOf(lightbox("top/count")), "4 / 8");
    world.press(lightbox("mid/next"));
    world.press(lightbox("mid/next"));
    world.press(lightbox("mid/next"));
    world.press(lightbox("mid/next"));
    world.rebuild();
    EXPECT_EQ(world.textOf(lightbox("top/count")), "8 / 8");
    world.press(lightbox("mid/next"));
    world.rebuild();
    EXPECT_EQ(world.textOf(lightbox("top/count")), "1 / 8");
    world.press(lightbox("mid/prev"));
    world.rebuild();
    EXPECT_EQ(world.textOf(lightbox("top/count")), "8 / 8");
    // A click on the lightbox stage showing a screenshot changes nothing.
    click(lightbox("mid/stage/view"));
    EXPECT_TRUE(gallery().lightboxOpen);
    EXPECT_EQ(gallery().selected, 7);

    // Back (Escape, the focus on Close, or gamepad B) closes it and the inline stage has the focus again.
    struct Way {
        const char* name;
        std::function<void()> back;
    } const ways[] = {
        {"escape", [&] { key(zui::Key::Escape); }},
        {"gamepad B on Close", [&] {
             world.app.ui->focus(lightbox("top/r/close"));
             world.rebuild();
             pad(zui::PadButton::B);
         }},
        {"close button", [&] { world.press(lightbox("top/r/close")); }},
    };
    for (auto const& way : ways) {
        gallery().openLightbox(gallery().selected);
        world.rebuild();
        world.rebuild();
        ASSERT_TRUE(world.has(lightbox("top"))) << way.name;
        way.back();
        world.rebuild();
        EXPECT_FALSE(gallery().lightboxOpen) << way.name;
        EXPECT_FALSE(world.has(lightbox("top"))) << way.name;
        EXPECT_EQ(world.app.ui->focusId, media("stage/view")) << way.name;
    }

    // One entry: no previous and next, one wide dot.
    showGame("g_single", shots(1), {});
    gallery().openLightbox(0);
    world.rebuild();
    EXPECT_EQ(world.textOf(lightbox("top/count")), "1 / 1");
    EXPECT_FALSE(world.has(lightbox("mid/prev")));
    EXPECT_FALSE(world.has(lightbox("mid/next")));
    EXPECT_EQ(world.node(lightbox("dots/d0"))->style.width, 26);
}

TEST_F(MediaGalleryPage, TheServedTrailerPlaysPausesAndStopsWhenLeft) {
    showGame("g_play", shots(2), {trailer("/v1/media/games/g_skyforge/trailer.mp4", "", 120)});
    EXPECT_EQ(world.node(media("stage/view"))->extrasOrEmpty().label, "Play trailer");
    EXPECT_TRUE(world.has(media("stage/center/play")));
    EXPECT_FALSE(world.has(media("stage/transport")));
    world.press(media("stage/view"));
    ASSERT_TRUE(world.until([&] { return gallery().video->state() == VideoState::Playing && gallery().frameTexture != 0; }))
        << zg::features::videoStateName(gallery().video->state()) << " " << gallery().video->errorText();
    EXPECT_EQ(world.node(media("stage/view"))->extrasOrEmpty().label, "Pause trailer");
    EXPECT_TRUE(world.has(media("stage/video")));
    EXPECT_TRUE(world.has(media("stage/transport/seek")));
    EXPECT_EQ(world.node(media("stage/transport/pp"))->extrasOrEmpty().tooltip, "Pause");
    ASSERT_TRUE(world.until([&] { return world.textOf(media("stage/transport/time")).starts_with("0:01 / 2:00"); }))
        << world.textOf(media("stage/transport/time"));

    world.press(media("stage/transport/mute"));
    EXPECT_TRUE(gallery().video->isMuted());
    EXPECT_EQ(world.node(media("stage/transport/mute"))->extrasOrEmpty().tooltip, "Unmute");
    world.press(media("stage/transport/pp"));
    ASSERT_TRUE(world.until([&] { return gallery().video->state() == VideoState::Paused; }));
    EXPECT_TRUE(world.has(media("stage/center/play")));

    // Playing again, then stepping to a screenshot pauses it; coming back does not resume.
    world.press(media("stage/transport/pp"));
    ASSERT_TRUE(world.until([&] { return gallery().video->state() == VideoState::Playing; }));
    gallery().step(1);
    EXPECT_EQ(gallery().video->state(), VideoState::Paused);
    gallery().step(-1);
    world.rebuild();
    EXPECT_EQ(gallery().video->state(), VideoState::Paused);

    // The lightbox plays the same trailer: its stage draws the picture, the inline one not.
    gallery().openLightbox(0);
    world.rebuild();
    EXPECT_TRUE(world.has(lightbox("mid/stage/transport/fs")));
    EXPECT_EQ(world.node(lightbox("mid/stage/transport/fs"))->extrasOrEmpty().tooltip, "Exit full screen");
    world.press(lightbox("mid/stage/transport/fs"));
    EXPECT_FALSE(gallery().lightboxOpen);

    // Another game's page replaces the gallery and stops the trailer.
    showGame("g_other", shots(2), {});
    EXPECT_EQ(gallery().gameId, "g_other");
    EXPECT_EQ(gallery().selected, 0);
    EXPECT_FALSE(gallery().video->hasPlayer());
}

TEST_F(MediaGalleryPage, ANarrowStagesBarGivesUpTheTimeBeforeTheVolume) {
    // The playing trailer's bar on the game page, the window narrowed step by step: the
    // seek bar keeps its least width; the time goes first, and the volume only where the
    // time's going leaves the seek bar too short. Both a stage that drops the time alone and
    // one that keeps both are met on the way.
    showGame("g_bar", shots(2), {trailer("/v1/media/games/g_skyforge/trailer.mp4", "", 120)});
    world.press(media("stage/view"));
    ASSERT_TRUE(world.until([&] { return gallery().video->state() == VideoState::Playing; }))
        << zg::features::videoStateName(gallery().video->state()) << " " << gallery().video->errorText();
    world.press(media("stage/transport/pp"));
    ASSERT_TRUE(world.until([&] { return gallery().video->state() == VideoState::Paused; }));
    constexpr float kLeastSeek = 120, kButtonAndGap = 38 + 10;
    bool metTimeAlone = false, metBoth = false;
    for (int width = 600; width >= 420; width -= 10) {
        world.win->width = width;
        world.app.updateViewport();
        // One layout at the new width, then the build that reads the stage's width from it.
        for (int i = 0; i < 3; ++i) world.rebuild();
        float const stage = gallery().inlineStageWidth;
        SCOPED_TRACE("window " + std::to_string(width) + ", stage " + std::to_string(stage));
        zui::Node* seek = world.node(media("stage/transport/seek"));
        ASSERT_TRUE(seek);
        float const seekWidth = seek->rect.w / world.app.ui->scale;
        bool const time = world.has(media("stage/transport/time")), mute = world.has(media("stage/transport/mute"));
        EXPECT_GE(seekWidth + 0.5f, kLeastSeek);
        EXPECT_TRUE(mute || !time) << "the volume went while the time stayed";
        if (!mute) EXPECT_LT(seekWidth - kButtonAndGap, kLeastSeek) << "the volume went with room for it";
        metTimeAlone |= !time && mute;
        metBoth |= !time && !mute;
    }
    EXPECT_TRUE(metTimeAlone);
    EXPECT_TRUE(metBoth);
}

TEST_F(MediaGalleryPage, UnplayableTrailersSayWhyAndOfferAWayOut) {
    // A source that is no video: the player's own error under the fixed heading, with retry.
    showGame("g_bad", shots(1), {trailer("/v1/media/games/g_skyforge/hero.png")});
    world.press(media("stage/view"));
    ASSERT_TRUE(world.until([&] { return gallery().video->state() == VideoState::Error; }));
    EXPECT_EQ(world.textOf(media("stage/msg/t")), "The trailer couldn't be played");
    EXPECT_TRUE(world.textOf(media("stage/msg/d")).starts_with("This video format is not supported on this system (0x"))
        << world.textOf(media("stage/msg/d"));
    EXPECT_TRUE(world.has(media("stage/ext/retry")));
    EXPECT_TRUE(world.has(media("stage/ext/open")));
    EXPECT_FALSE(world.has(media("stage/transport")));
    world.press(media("stage/ext/open"));
    ASSERT_FALSE(world.browser->opened.empty());
    EXPECT_EQ(world.browser->opened.back(), world.server.baseUrl() + "/v1/media/games/g_skyforge/hero.png");
    world.press(media("stage/ext/retry"));
    ASSERT_TRUE(world.until([&] { return gallery().video->state() == VideoState::Error; }));

    // No player on this system: the unsupported message, and the stage opens the player.
    withPlayer = false;
    showGame("g_none", shots(1), {trailer("/v1/media/games/g_skyforge/trailer.mp4")});
    world.press(media("stage/view"));
    EXPECT_EQ(world.textOf(media("stage/msg/t")), "Trailer playback isn't available on this system yet");
    EXPECT_FALSE(world.has(media("stage/msg/d")));
    EXPECT_FALSE(world.has(media("stage/ext/retry")));
    EXPECT_EQ(world.node(media("stage/view"))->extrasOrEmpty().tooltip, "Open in your media player");
    std::size_t opened = world.browser->opened.size();
    world.press(media("stage/view"));
    EXPECT_EQ(world.browser->opened.size(), opened + 1);

    // Opening fails: the toast names the trailer.
    world.browser->failOpen = true;
    world.press(media("stage/ext/open"));
    EXPECT_TRUE(world.toasted("Couldn't open the trailer"));
}

} // namespace
