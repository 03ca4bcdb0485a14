// The FFmpeg trailer player against real clips: the demo trailers served by the local
// platform server (with byte ranges), and broken or refused sources from a loopback server.
#include "platform/desktop/video/media_decoder.h"
#include "platform/desktop/video/video_player.h"
#include "tests/platform/loopback_server.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>

namespace zg::platform::desktop {
namespace {

using namespace std::chrono_literals;
using S = PlaybackState;

// Limits for waits on the player's own thread: generous, since the machine is shared.
constexpr auto kPatience = 60s;

// A player whose listener wakes the test, plus the frames it delivered.
struct WatchedPlayer {
    explicit WatchedPlayer(NetworkOptions network = {}, MediaLimits limits = {})
        : player(makeVideoPlayer(std::move(network), limits)) {
        player->setListener([this] {
            std::lock_guard lock(mutex);
            ++events;
            changed.notify_all();
        });
    }
    ~WatchedPlayer() { player->setListener({}); }

    // Waits until `done` holds (checked after every listener call); takes frames on the way.
    bool until(std::function<bool()> const& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] {
            takeFrames();
            return done();
        });
    }
    bool untilState(S s) {
        return until([&] { return player->state() == s; });
    }
    void takeFrames() {
        int w = 0, h = 0;
        if (player->takeFrame(pixels, w, h)) {
            ++frames;
            width = w, height = h;
        }
    }

    std::mutex mutex;
    std::condition_variable changed;
    int events = 0;
    std::unique_ptr<VideoPlayer> player;
    std::vector<std::uint8_t> pixels;
    int frames = 0, width = 0, height = 0;
};

tools::ServerOptions quietServer() {
    tools::ServerOptions options;
    options.logRequests = false;
    options.buildDemoGames = false;
    options.passwordHashIterations = 2000;
    return options;
}

std::string clipBytes(const char* name) {
    std::ifstream in(test::binaryDir() / "tools" / "platform-server" / "trailers" / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Serves `body` for every request, whole, with the given type.
test::LoopbackServer serveBytes(std::string body, std::string type) {
    return test::LoopbackServer([body, type](test::Conn& conn) {
        test::Conn::Request request;
        while (conn.readRequest(request))
            if (!conn.respond(200, {{"Content-Type", type}}, body)) return;
    });
}

class VideoPlayerServed : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    std::string trailer(const char* game, const char* file) {
        return server.baseUrl() + "/v1/media/games/" + game + "/" + file;
    }
    tools::LocalPlatformServer server{quietServer()};
};

TEST_F(VideoPlayerServed, OpensPlaysPausesSeeksAndEndsTheDemoTrailer) {
    WatchedPlayer w;
    w.player->setOutputSize(160, 160);
    ASSERT_TRUE(w.player->open(trailer("g_skyforge", "trailer.mp4")));
    EXPECT_EQ(w.player->state(), S::Opening);

    // Opened: paused, the snapshot known, and one first picture at the requested size.
    ASSERT_TRUE(w.until([&] { return w.player->state() == S::Paused && w.frames >= 1; })) << w.player->errorText();
    VideoInfo info = w.player->info();
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 360);
    EXPECT_NEAR(info.duration, 120.0, 0.2);
    EXPECT_TRUE(info.seekable);
    EXPECT_EQ(w.width, 160);
    EXPECT_EQ(w.height, 90);
    ASSERT_EQ(w.pixels.size(), 160u * 90u * 4u);
    bool opaque = true, varied = false;
    for (std::size_t i = 0; i < w.pixels.size(); i += 4) {
        opaque = opaque && w.pixels[i + 3] == 255;
        varied = varied || w.pixels[i] != w.pixels[0] || w.pixels[i + 1] != w.pixels[1];
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(varied) << "the test pattern has colours";

    // Playing moves the position on and keeps frames coming.
    w.player->play();
    ASSERT_TRUE(w.untilState(S::Playing));
    int before = w.frames;
    ASSERT_TRUE(w.until([&] { return w.player->position() > 0.3 && w.frames >= before + 3; }));

    // Paused, the position stays where it is.
    w.player->pause();
    EXPECT_EQ(w.player->state(), S::Paused);
    ASSERT_TRUE(w.until([&] { return w.events > 0; }));
    double held = w.player->position();
    EXPECT_GT(held, 0.3);

    // A seek while paused shows one picture at the target.
    int beforeSeek = w.frames;
    w.player->seek(info.duration - 0.4);
    EXPECT_DOUBLE_EQ(w.player->position(), info.duration - 0.4);
    ASSERT_TRUE(w.until([&] { return w.frames > beforeSeek; }));
    EXPECT_EQ(w.player->state(), S::Paused);

    // Played from there it ends, at the clip's end; a seek after the end pauses it again.
    w.player->setMuted(true);
    EXPECT_TRUE(w.player->muted());
    w.player->play();
    ASSERT_TRUE(w.untilState(S::Ended));
    EXPECT_DOUBLE_EQ(w.player->position(), info.duration);
    w.player->seek(-4);
    EXPECT_EQ(w.player->state(), S::Paused);
    EXPECT_EQ(w.player->position(), 0);
    w.player->setMuted(false);
    EXPECT_FALSE(w.player->muted());
}

TEST_F(VideoPlayerServed, PlaysTheWebmTrailerAndReusesThePlayerForANewClip) {
    WatchedPlayer w;
    ASSERT_TRUE(w.player->open(trailer("g_lanterns", "trailer.webm")));
    ASSERT_TRUE(w.until([&] { return w.player->state() == S::Paused && w.frames >= 1; })) << w.player->errorText();
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 360);
    EXPECT_NEAR(w.player->info().duration, 60.0, 0.2);

    // A play requested before a new open carries over: the new clip opens buffering.
    w.player->play();
    ASSERT_TRUE(w.untilState(S::Playing));
    ASSERT_TRUE(w.player->open(trailer("g_skyforge", "trailer.mp4")));
    EXPECT_EQ(w.player->state(), S::Opening);
    EXPECT_EQ(w.player->position(), 0);
    ASSERT_TRUE(w.until([&] { return w.player->info().width == 640 && w.player->state() != S::Opening; }));
    EXPECT_EQ(w.player->state(), S::Buffering);
    w.player->play();
    ASSERT_TRUE(w.untilState(S::Playing));
}

TEST(VideoPlayer, BrokenAndRefusedSourcesEndInTheErrorState) {
    std::string mp4 = clipBytes("trailer.mp4");
    ASSERT_GT(mp4.size(), 10000u);
    // Cut off half way: the index promises more than arrives.
    std::string truncated = mp4.substr(0, mp4.size() / 2);
    // The header survives, the rest is noise.
    std::string corrupt = mp4;
    for (std::size_t i = 2000; i < corrupt.size(); ++i) corrupt[i] = static_cast<char>((i * 2654435761u) >> 13);
    // Not a video at all.
    std::string png = "\x89PNG\r\n\x1a\n" + std::string(4000, 'x');

    struct Case {
        const char* name;
        std::string body;
        const char* textStart;
    } const cases[] = {
        {"truncated", truncated, ""},
        {"corrupt", corrupt, ""},
        {"not a video", png, "This video format is not supported on this system (0x"},
    };
    for (auto const& c : cases) {
        test::LoopbackServer source = serveBytes(c.body, "video/mp4");
        WatchedPlayer w;
        ASSERT_TRUE(w.player->open(source.url("/clip.mp4")));
        w.player->play();
        ASSERT_TRUE(w.untilState(S::Error)) << c.name << " ended in state " << static_cast<int>(w.player->state());
        EXPECT_TRUE(w.player->errorText().starts_with(c.textStart)) << c.name << ": " << w.player->errorText();
        EXPECT_TRUE(w.player->errorText().ends_with(")")) << c.name << ": " << w.player->errorText();
    }

    struct Refused {
        std::string url;
    } const refused[] = {{"file:///etc/hostname"}, {"http://example.com/t.mp4"}, {"concat:a.mp4|b.mp4"}, {"data:video/mp4;base64,AAAA"}, {""}};
    for (auto const& r : refused) {
        WatchedPlayer w;
        ASSERT_TRUE(w.player->open(r.url));
        ASSERT_TRUE(w.untilState(S::Error)) << r.url;
        EXPECT_TRUE(w.player->errorText().starts_with("could not open trailer")) << r.url << ": " << w.player->errorText();
    }
}

TEST(VideoPlayer, TrailerConnectionsCheckCertificatesAndEveryRedirectHop) {
    std::string mp4 = clipBytes("trailer.mp4");
    auto const& certs = test::testCertificates();
    // A plain-http peer on this computer, named by an address the rule does not count as
    // this computer's: any request reaching it came through a refused hop.
    std::atomic<int> plainHits{0};
    test::LoopbackServer plain([&](test::Conn& conn) {
        test::Conn::Request request;
        while (conn.readRequest(request)) {
            ++plainHits;
            if (!conn.respond(200, {{"Content-Type", "video/mp4"}}, mp4)) return;
        }
    });
    std::string remoteHttp = "http://0x7f000001:" + std::to_string(plain.port()) + "/clip.mp4";

    struct Case {
        const char* name;
        bool otherName;     // the certificate is made for another host
        bool trustTestCa;   // the player is given the test's CA file
        const char* path;   // what the player asks for
        bool plays;
    } const cases[] = {
        {"self-signed against the system store", false, false, "/clip.mp4", false},
        {"made by the CA passed in", false, true, "/clip.mp4", true},
        {"made for another host name", true, true, "/clip.mp4", false},
        {"redirected to plain http elsewhere", false, true, "/to-remote-http.mp4", false},
        {"redirected to https on this computer", false, true, "/to-https.mp4", true},
    };
    for (auto const& c : cases) {
        test::LoopbackServer::Options tls;
        tls.certFile = c.otherName ? certs.otherCertFile : certs.certFile;
        tls.keyFile = c.otherName ? certs.otherKeyFile : certs.keyFile;
        std::atomic<int> port{0};
        test::LoopbackServer source(
            [&](test::Conn& conn) {
                test::Conn::Request request;
                while (conn.readRequest(request)) {
                    bool sent = request.target() == "/to-remote-http.mp4" ? conn.respond(302, {{"Location", remoteHttp}}, "")
                                : request.target() == "/to-https.mp4"
                                    ? conn.respond(302, {{"Location", "https://localhost:" + std::to_string(port.load()) + "/clip.mp4"}}, "")
                                    : conn.respond(200, {{"Content-Type", "video/mp4"}}, mp4);
                    if (!sent) return;
                }
            },
            tls);
        port = source.port();
        NetworkOptions network;
        if (c.trustTestCa) network.caFile = certs.caFile.string();
        WatchedPlayer w(network);
        ASSERT_TRUE(w.player->open(source.url(c.path, "https")));
        if (c.plays) {
            ASSERT_TRUE(w.until([&] { return w.player->state() == S::Paused && w.frames >= 1; }))
                << c.name << ": " << w.player->errorText();
        } else {
            ASSERT_TRUE(w.untilState(S::Error)) << c.name << " ended in state " << static_cast<int>(w.player->state());
            EXPECT_EQ(w.frames, 0) << c.name;
        }
    }
    EXPECT_EQ(plainHits.load(), 0);
}

TEST(VideoPlayer, AFrameLargerThanTheLimitStopsPlaybackWhateverTheHeaderSaid) {
    // The header says 320x240; the second half of each clip decodes larger.
    struct Case {
        const char* clip;
        const char* why;
    } const cases[] = {
        {"lying-size.webm", "4608x64: decoded, and refused for its width"},
        {"huge-frames.webm", "8192x2080: past the decoder's pixel limit, refused before it is decoded"},
    };
    for (auto const& c : cases) {
        std::ifstream in(test::binaryDir() / "tests" / "clips" / c.clip, std::ios::binary);
        std::ostringstream clip;
        clip << in.rdbuf();
        ASSERT_GT(clip.str().size(), 1000u) << c.clip;
        test::LoopbackServer source = serveBytes(clip.str(), "video/webm");
        WatchedPlayer w;
        ASSERT_TRUE(w.player->open(source.url("/lying.webm")));
        ASSERT_TRUE(w.until([&] { return w.player->state() == S::Paused || w.player->state() == S::Error; })) << c.why;
        EXPECT_EQ(w.player->info().width, 320) << c.why;
        w.player->play();
        ASSERT_TRUE(w.until([&] { return w.player->state() == S::Error || w.player->state() == S::Ended; })) << c.why;
        EXPECT_EQ(w.player->state(), S::Error) << c.why;
        EXPECT_TRUE(w.player->errorText().starts_with("This video format is not supported on this system"))
            << c.why << ": " << w.player->errorText();
        EXPECT_LE(w.width, 4096) << c.why;
    }
}

TEST(VideoPlayer, PlaylistsNeverReachFurtherSources) {
    // A playlist that names a local file: its container is not one a trailer comes in.
    test::LoopbackServer source = serveBytes("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:///etc/hostname\n#EXT-X-ENDLIST\n",
                                             "application/vnd.apple.mpegurl");
    WatchedPlayer w;
    ASSERT_TRUE(w.player->open(source.url("/list.m3u8")));
    ASSERT_TRUE(w.untilState(S::Error));
    EXPECT_TRUE(w.player->errorText().starts_with("This video format is not supported on this system")) << w.player->errorText();
}

TEST(VideoPlayer, ASourceThatTricklesInFailsOnceTheFirstPictureIsOverdue) {
    // The answer starts at once and then sends one byte at a time for as long as anyone
    // reads: the connection is never idle, and the trailer never arrives.
    std::string mp4 = clipBytes("trailer.mp4");
    ASSERT_GT(mp4.size(), 10000u);
    test::LoopbackServer source([mp4](test::Conn& conn) {
        test::Conn::Request request;
        if (!conn.readRequest(request)) return;
        std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + std::to_string(mp4.size()) + "\r\n\r\n";
        if (!conn.write(head)) return;
        for (std::size_t at = 0; at < mp4.size(); ++at)
            if (!conn.write(mp4.substr(at, 1)) || !conn.pause(50)) return;
    });
    MediaLimits limits;
    limits.firstPicture = 1500ms;
    WatchedPlayer w({}, limits);
    ASSERT_TRUE(w.player->open(source.url("/trickle.mp4")));
    w.player->play();
    ASSERT_TRUE(w.until([&] { return w.player->state() != S::Opening; })) << "the trickle keeps the trailer opening";
    EXPECT_EQ(w.player->state(), S::Error);
    EXPECT_TRUE(w.player->errorText().starts_with("The trailer could not be downloaded (0x")) << w.player->errorText();
    EXPECT_EQ(w.frames, 0);
}

TEST(VideoPlayer, ATrailerThatShowedItsFirstPicturePlaysOnPastTheBoundToItsEnd) {
    // The bound is a second; the clip plays for four, reading from its source all the while.
    std::ifstream in(test::binaryDir() / "tests" / "clips" / "dense.mp4", std::ios::binary);
    std::ostringstream clip;
    clip << in.rdbuf();
    ASSERT_GT(clip.str().size(), 1000000u);
    test::LoopbackServer source = serveBytes(clip.str(), "video/mp4");
    MediaLimits limits;
    limits.firstPicture = 1s;
    WatchedPlayer w({}, limits);
    ASSERT_TRUE(w.player->open(source.url("/dense.mp4")));
    w.player->play();
    ASSERT_TRUE(w.until([&] { return w.player->state() == S::Ended || w.player->state() == S::Error; }));
    EXPECT_EQ(w.player->state(), S::Ended) << "cut at " << w.player->position() << " s: " << w.player->errorText();
    EXPECT_NEAR(w.player->info().duration, 4.0, 0.1);
    EXPECT_DOUBLE_EQ(w.player->position(), w.player->info().duration);
    EXPECT_GT(w.frames, 1);
}

TEST(VideoPlayer, DestroyedWhileASourceStallsReturns) {
    // The source accepts and then says nothing: destroying the player gives up the wait.
    test::LoopbackServer source([](test::Conn& conn) {
        test::Conn::Request request;
        conn.readRequest(request);
        conn.pause(120000);
    });
    auto player = makeVideoPlayer();
    ASSERT_TRUE(player->open(source.url("/stall.mp4")));
    player->play();
    player.reset();
    SUCCEED();
}

} // namespace
} // namespace zg::platform::desktop
