// The trailer controller over a scripted player: what it asks of the player, and how it
// folds the player's states and failures into what the gallery shows.
#include "features/media/video_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zg::features {
namespace {

using platform::PlaybackState;

// Records every call; its state is set by the test.
struct ScriptedPlayer final : platform::VideoPlayer {
    // Holds a reference, so a replaced player and its successor write to one log in true order.
    explicit ScriptedPlayer(std::vector<std::string>& log) : log(log) {}
    // Tells whether the controller took its callback back before letting the player go.
    ~ScriptedPlayer() override { log.push_back(listener ? "destroyed with listener" : "destroyed"); }
    void setListener(std::function<void()> l) override { listener = std::move(l); }
    std::expected<void, zg::Error> open(std::string const& url) override {
        // Logged before the error check, so a failed open leaves its mark too.
        log.push_back("open " + url);
        if (openError) return std::unexpected(*openError);
        // Only a successful open changes the state. play() and pause() merely log, so a player
        // stays in Opening until the test sets another state.
        st = PlaybackState::Opening;
        return {};
    }
    void play() override { log.push_back("play"); }
    void pause() override { log.push_back("pause"); }
    void seek(double s) override {
        char text[32];
        // Two decimals are enough to show the 0.05 s margin the controller keeps before the end.
        std::snprintf(text, sizeof text, "seek %.2f", s);
        log.push_back(text);
    }
    void setMuted(bool m) override { log.push_back(m ? "muted" : "unmuted"); }
    // Not logged, so the exact log comparisons do not depend on volume calls.
    void setVolume(float) override {}
    PlaybackState state() const override { return st; }
    double position() const override { return pos; }
    // The duration is read from the field on each call, so a test can change it after opening.
    platform::VideoInfo info() const override { return {640, 360, duration, true}; }
    bool muted() const override { return false; }
    std::string errorText() const override { return "player says no"; }
    void setOutputSize(int w, int h) override { log.push_back("size " + std::to_string(w) + "x" + std::to_string(h)); }
    bool takeFrame(std::vector<std::uint8_t>&, int&, int&) override { return false; }

    std::vector<std::string>& log;
    std::function<void()> listener;
    std::optional<zg::Error> openError;
    PlaybackState st = PlaybackState::Idle;
    double pos = 0, duration = 0;
};

// A controller with a factory that builds scripted players. The switches are read when the factory
// runs, not when the Rig is made, so a test can set them up to the first press.
struct Rig {
    Rig() {
        // The factory captures this, so a Rig has to stay where it was built.
        controller = std::make_unique<VideoController>([this]() -> std::unique_ptr<platform::VideoPlayer> {
            // Counted before the noPlayer check, so an attempt that yields nothing counts as well.
            ++made;
            if (noPlayer) return nullptr;
            auto p = std::make_unique<ScriptedPlayer>(log);
            // Copied into each new player, so clearing the Rig's error affects the next player,
            // not the present one.
            p->openError = openError;
            current = p.get();
            return p;
        }, [] {});
    }
    // Declared before the controller and so destroyed after it: the player's destructor still
    // writes here.
    std::vector<std::string> log;
    std::unique_ptr<VideoController> controller;
    // Not owned. It points at the newest player and is valid only while the controller keeps that
    // player.
    ScriptedPlayer* current = nullptr;
    std::optional<zg::Error> openError;
    bool noPlayer = false;
    int made = 0;
};

TEST(VideoController, FirstPlayMakesAndOpensAPlayerWithTheCurrentSettings) {
    Rig r;
    r.controller->setSource("http://127.0.0.1:1/t.mp4");
    EXPECT_EQ(r.controller->state(), VideoState::Poster);
    // Mute and size are given before there is a player. The controller remembers them and passes
    // them on ahead of open, as the log below shows.
    r.controller->toggleMute();
    r.controller->setOutputSize(320, 180);
    EXPECT_EQ(r.made, 0) << "no player before playback is asked for";
    r.controller->togglePlay();
    ASSERT_TRUE(r.current);
    EXPECT_EQ(r.log, (std::vector<std::string>{"muted", "size 320x180", "open http://127.0.0.1:1/t.mp4", "play"}));
    EXPECT_TRUE(r.current->listener) << "the controller's event callback is the player's listener";
    EXPECT_EQ(r.controller->state(), VideoState::Loading);
    EXPECT_TRUE(r.controller->isActive());

    // The same source changes nothing; another closes the player, listener first.
    r.controller->setSource("http://127.0.0.1:1/t.mp4");
    EXPECT_TRUE(r.controller->hasPlayer());
    r.controller->setSource("http://127.0.0.1:1/other.mp4");
    EXPECT_FALSE(r.controller->hasPlayer());
    // The plain word is logged only if the listener was already empty when the player was
    // destroyed.
    EXPECT_EQ(r.log.back(), "destroyed");
}

// Opening and Buffering both show as Loading. Active covers those two and Playing, so a paused or
// ended trailer is not active.
TEST(VideoController, PlayerStatesFoldIntoWhatTheScreenShows) {
    struct Case {
        PlaybackState player;
        VideoState shown;
        bool active;
    } const cases[] = {
        {PlaybackState::Idle, VideoState::Poster, false},      {PlaybackState::Opening, VideoState::Loading, true},
        {PlaybackState::Paused, VideoState::Paused, false},    {PlaybackState::Playing, VideoState::Playing, true},
        {PlaybackState::Buffering, VideoState::Loading, true}, {PlaybackState::Ended, VideoState::Ended, false},
        {PlaybackState::Error, VideoState::Error, false},
    };
    for (auto const& c : cases) {
        Rig r;
        r.controller->setSource("u");
        r.controller->togglePlay();
        // Set without calling the listener: the controller has to ask the player each time instead
        // of relying on a stored state.
        r.current->st = c.player;
        EXPECT_EQ(r.controller->state(), c.shown) << static_cast<int>(c.player);
        EXPECT_EQ(r.controller->isActive(), c.active) << static_cast<int>(c.player);
        // The scripted player returns its text in every state, so the controller must hold it back
        // unless the state is Error.
        EXPECT_EQ(r.controller->errorText(), c.player == PlaybackState::Error ? "player says no" : "");
    }
}

// A press pauses whatever is running or about to run, resumes a paused trailer and rewinds an
// ended one. In Error or Idle the player is thrown away and a new one is opened, with the mute
// setting sent again; no size is sent because none was set.
TEST(VideoController, TogglePlayActsOnThePlayersState) {
    struct Case {
        PlaybackState player;
        std::vector<std::string> calls;
        bool replaced;
    } const cases[] = {
        {PlaybackState::Opening, {"pause"}, false},
        {PlaybackState::Playing, {"pause"}, false},
        {PlaybackState::Buffering, {"pause"}, false},
        {PlaybackState::Paused, {"play"}, false},
        {PlaybackState::Ended, {"seek 0.00", "play"}, false},
        {PlaybackState::Error, {"destroyed", "unmuted", "open u", "play"}, true},
        {PlaybackState::Idle, {"destroyed", "unmuted", "open u", "play"}, true},
    };
    for (auto const& c : cases) {
        Rig r;
        r.controller->setSource("u");
        r.controller->togglePlay();
        r.current->st = c.player;
        // Drops the calls of the first press, so only those of the second are compared.
        r.log.clear();
        r.controller->togglePlay();
        EXPECT_EQ(r.log, c.calls) << static_cast<int>(c.player);
        // One player comes from the first press, and a second only where the state forces a
        // replacement.
        EXPECT_EQ(r.made, c.replaced ? 2 : 1) << static_cast<int>(c.player);
    }
    // play() on an ended trailer restarts it; on a paused one it resumes.
    Rig r;
    r.controller->setSource("u");
    // With no player yet, play() opens one just as togglePlay() does.
    r.controller->play();
    r.current->st = PlaybackState::Ended;
    r.log.clear();
    r.controller->play();
    r.current->st = PlaybackState::Paused;
    r.controller->play();
    // The ended trailer gives the seek and the first play; the paused one adds only the last play.
    EXPECT_EQ(r.log, (std::vector<std::string>{"seek 0.00", "play", "play"}));
}

TEST(VideoController, FailuresShowAsErrorOrUnsupported) {
    {
        Rig r;  // no trailer URL
        r.controller->togglePlay();
        EXPECT_EQ(r.controller->state(), VideoState::Error);
        EXPECT_EQ(r.controller->errorText(), "No trailer available");
        // Without a URL the press fails before the factory is asked.
        EXPECT_EQ(r.made, 0);
    }
    {
        VideoController none({}, [] {});  // no factory
        none.setSource("u");
        none.togglePlay();
        EXPECT_EQ(none.state(), VideoState::Unsupported);
    }
    {
        Rig r;  // a factory that makes nothing; the mark holds until another trailer is set
        r.noPlayer = true;
        r.controller->setSource("u");
        r.controller->togglePlay();
        EXPECT_EQ(r.controller->state(), VideoState::Unsupported);
        r.controller->togglePlay();
        EXPECT_EQ(r.made, 1) << "further presses change nothing";
        r.controller->setSource("v");
        EXPECT_EQ(r.controller->state(), VideoState::Poster);
    }
    {
        Rig r;  // the decoder is not available here
        // The error's kind decides what is shown: Unsupported ends in the Unsupported state, while
        // another kind such as Network gives Error with its message.
        r.openError = zg::Error(zg::Error::Kind::Unsupported, "decoder", "no decoder");
        r.controller->setSource("u");
        r.controller->togglePlay();
        EXPECT_EQ(r.controller->state(), VideoState::Unsupported);
        // A player whose open failed is not kept.
        EXPECT_FALSE(r.controller->hasPlayer());
    }
    {
        Rig r;  // any other open failure: its message, and the next press starts over
        r.openError = zg::Error(zg::Error::Kind::Network, "net", "The network is down.");
        r.controller->setSource("u");
        r.controller->togglePlay();
        EXPECT_EQ(r.controller->state(), VideoState::Error);
        EXPECT_EQ(r.controller->errorText(), "The network is down.");
        EXPECT_FALSE(r.controller->hasPlayer());
        r.openError.reset();
        // The press makes a new player, which opens this time, and the old message is gone.
        r.controller->togglePlay();
        EXPECT_EQ(r.controller->state(), VideoState::Loading);
        EXPECT_EQ(r.controller->errorText(), "");
    }
}

// A target is kept between 0 and 0.05 s before the end: 120 of 100 becomes 99.95. With a duration
// of 0 the end is unknown, so 42 passes and only the lower limit holds. For a trailer of 0.04 s
// the upper limit would be negative, and 0 wins.
TEST(VideoController, SeeksAndSkipsAreClampedToTheTrailer) {
    struct Case {
        double duration, asked;
        const char* sent;
    } const cases[] = {{100, 120, "seek 99.95"}, {100, -3, "seek 0.00"}, {100, 50, "seek 50.00"},
                       {0, 42, "seek 42.00"},    {0, -1, "seek 0.00"},   {0.04, 3, "seek 0.00"}};
    for (auto const& c : cases) {
        Rig r;
        r.controller->seek(5);  // without a player: nothing
        r.controller->setSource("u");
        r.controller->togglePlay();
        r.current->duration = c.duration;
        r.log.clear();
        r.controller->seek(c.asked);
        EXPECT_EQ(r.log, std::vector<std::string>{c.sent}) << c.duration << " " << c.asked;
    }
    Rig r;
    r.controller->setSource("u");
    r.controller->togglePlay();
    r.current->duration = 100;
    r.current->pos = 97;
    r.log.clear();
    // A skip is added to the player's own position and then limited like a seek: 97 + 5 = 102
    // becomes 99.95, 3 - 5 = -2 becomes 0, and 40 + 5 = 45 stays.
    r.controller->skip(5);
    r.current->pos = 3;
    r.controller->skip(-5);
    r.current->pos = 40;
    r.controller->skip(5);
    EXPECT_EQ(r.log, (std::vector<std::string>{"seek 99.95", "seek 0.00", "seek 45.00"}));
}

// Fractions are cut off, so 65.9 reads 1:05, and hours appear from 3600 s on. Negative, NaN and
// infinite times read 0:00. Larger finite values stop at 2147483647 s, which is 596523 h and 847
// s, or 14:07.
TEST(MediaTime, FormatsMinutesAndHours) {
    struct Case {
        double seconds;
        const char* text;
    } const cases[] = {
        {0, "0:00"},
        {65.9, "1:05"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {-1, "0:00"},
        {std::nan(""), "0:00"},
        {std::numeric_limits<double>::infinity(), "0:00"},
        {-std::numeric_limits<double>::infinity(), "0:00"},
        // Beyond 32 bits of seconds: the largest time, never a negative or garbage text.
        {2147483647.0, "596523:14:07"},
        {1e10, "596523:14:07"},
        {std::numeric_limits<double>::max(), "596523:14:07"},
    };
    for (auto const& c : cases) EXPECT_EQ(formatMediaTime(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(videoStateName(VideoState::Unsupported), "unsupported");
    EXPECT_EQ(videoStateName(VideoState::Poster), "poster");
    // A value with no name of its own gives "?" rather than failing.
    EXPECT_EQ(videoStateName(static_cast<VideoState>(9)), "?");
}

} // namespace
} // namespace zg::features
