// The trailer decoder against servers that answer byte ranges in every way but the expected
// one: the whole body, a whole body after a part, parts that stop short of what they announce.
// The decoder runs on the test's thread, so every step is taken in order and nothing waits.
#include "platform/desktop/video/media_decoder.h"
#include "platform/desktop/video/playback_machine.h"
#include "tests/platform/loopback_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

namespace zg::platform::desktop {
namespace {

using Step = MediaDecoder::Step;

std::string trailerBytes() {
    std::ifstream in(test::binaryDir() / "tools" / "platform-server" / "trailers" / "trailer.mp4", std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The first byte a "Range: bytes=N-" asks for; 0 without one.
std::size_t rangeStart(const test::Conn::Request& request) {
    const std::string range = request.header("range");
    std::size_t first = 0;
    if (range.starts_with("bytes=")) std::from_chars(range.data() + 6, range.data() + range.size(), first);
    return first;
}

bool respondPart(test::Conn& conn, const std::string& body, std::size_t first, std::size_t length) {
    length = std::min(length, body.size() - first);
    const std::string range = "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" +
                              std::to_string(body.size());
    return conn.respond(206, {{"Content-Type", "video/mp4"}, {"Content-Range", range}}, body.substr(first, length));
}

// Serves `body`; `answer` says for the n-th request (0 first) whether it gets a part (206)
// from the wanted byte, of at most `part` bytes, or the whole body (200).
struct RangeServer {
    RangeServer(std::string body, std::function<bool(int)> partFor, std::size_t part = std::string::npos)
        : body(std::move(body)), server([this, partFor = std::move(partFor), part](test::Conn& conn) {
              test::Conn::Request request;
              while (conn.readRequest(request)) {
                  const int n = requests++;
                  const std::size_t first = rangeStart(request);
                  const bool sent = partFor(n) ? respondPart(conn, this->body, first, part)
                                               : conn.respond(200, {{"Content-Type", "video/mp4"}}, this->body);
                  if (!sent) return;
              }
          }) {}
    std::string url() const { return server.url("/trailer.mp4"); }

    const std::string body;
    std::atomic<int> requests{0};
    test::LoopbackServer server;
};

// A picture's identity: its time and a sum over its luma plane.
struct Picture {
    double time = -1;
    std::uint64_t sum = 0;
};

Picture pictureOf(MediaDecoder& decoder) {
    const AVFrame* frame = decoder.picture();
    Picture p{decoder.pictureTime(), 0};
    for (int y = 0; y < frame->height; ++y) {
        const std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < frame->width; ++x) p.sum = p.sum * 31 + row[x];
    }
    return p;
}

// Steps until the next picture; the step that ended the wait otherwise.
Step nextPicture(MediaDecoder& decoder, DecodeFailure& failure) {
    for (;;) {
        Step step = decoder.next(failure);
        if (step != Step::Audio) return step;
    }
}

std::string failureText(const DecodeFailure& failure) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(static_cast<int>(failure.code), text, sizeof text);
    return "reason " + std::to_string(failure.reason) + ": " + text;
}

TEST(VideoSource, AServerThatNeverSendsAPartIsReadFromTheWantedByteAfterASeek) {
    const std::string clip = trailerBytes();
    ASSERT_GT(clip.size(), 100000u);
    RangeServer whole(clip, [](int) { return false; });

    // The pictures of the first seconds as a plain reading from the start gives them.
    std::map<long, std::uint64_t> expected;
    {
        MediaDecoder decoder([] { return false; });
        ASSERT_TRUE(decoder.open(whole.url()));
        DecodeFailure failure;
        while (nextPicture(decoder, failure) == Step::Video && decoder.pictureTime() < 9.5) {
            Picture p = pictureOf(decoder);
            expected[std::lround(p.time * 10)] = p.sum;
        }
        ASSERT_GE(decoder.pictureTime(), 9.5) << failureText(failure);
    }

    MediaDecoder decoder([] { return false; });
    ASSERT_TRUE(decoder.open(whole.url()));
    DecodeFailure failure;
    // Forward to 9 s, then back to earlier key frames: each backward seek is a new request
    // that the server answers with the whole body.
    ASSERT_TRUE(decoder.seek(9.0));
    ASSERT_EQ(nextPicture(decoder, failure), Step::Video) << failureText(failure);
    for (double target : {6.0, 3.0, 6.0}) {
        if (target < decoder.pictureTime()) {
            const int before = whole.requests;
            ASSERT_TRUE(decoder.seek(target));
            ASSERT_EQ(nextPicture(decoder, failure), Step::Video) << target << ": " << failureText(failure);
            EXPECT_GT(whole.requests, before) << target;
        } else {
            ASSERT_TRUE(decoder.seek(target));
            ASSERT_EQ(nextPicture(decoder, failure), Step::Video) << target << ": " << failureText(failure);
        }
        for (int i = 0; i < 5; ++i) {
            Picture p = pictureOf(decoder);
            EXPECT_NEAR(p.time, target + i * 0.1, 0.001);
            EXPECT_EQ(p.sum, expected[std::lround(p.time * 10)]) << "the picture at " << p.time << " after a seek to " << target;
            ASSERT_EQ(nextPicture(decoder, failure), Step::Video) << failureText(failure);
        }
    }
}

TEST(VideoSource, BytesDroppedBeforeTheWantedOneCountTowardTheLimit) {
    const std::string clip = trailerBytes();
    RangeServer whole(clip, [](int) { return false; });
    MediaLimits limits;
    limits.maxBytes = static_cast<std::int64_t>(clip.size()) * 3;
    MediaDecoder decoder([] { return false; }, limits);
    ASSERT_TRUE(decoder.open(whole.url()));
    // Back and forth near the end: the decoder itself reads a few seconds each time, while
    // every backward seek receives nearly the whole clip again to reach its byte.
    DecodeFailure failure;
    Step step = Step::Video;
    for (int round = 0; round < 8 && step == Step::Video; ++round) {
        for (double target : {110.0, 105.0}) {
            if (step != Step::Video || !decoder.seek(target)) break;
            step = nextPicture(decoder, failure);
        }
    }
    ASSERT_EQ(step, Step::Failed) << "the limit of " << limits.maxBytes << " bytes never stopped it";
    EXPECT_EQ(failure.reason, static_cast<int>(EngineError::Network)) << failureText(failure);
    EXPECT_EQ(static_cast<int>(failure.code), AVERROR(EFBIG)) << failureText(failure);
}

TEST(VideoSource, AWholeBodyAfterAPartEndsInAnError) {
    const std::string clip = trailerBytes();
    // Parts until the seek back, the whole body from then on. Whether the seek forward reads
    // on through the first answer or asks again depends on how much the socket had delivered.
    std::atomic<bool> wholeFromNow{false};
    std::atomic<int> wholeBodies{0};
    RangeServer changing(clip, [&](int) {
        if (!wholeFromNow) return true;
        ++wholeBodies;
        return false;
    });
    MediaDecoder decoder([] { return false; });
    ASSERT_TRUE(decoder.open(changing.url()));
    ASSERT_TRUE(decoder.info().seekable);
    DecodeFailure failure;
    ASSERT_TRUE(decoder.seek(9.0));
    ASSERT_EQ(nextPicture(decoder, failure), Step::Video) << failureText(failure);
    wholeFromNow = true;
    ASSERT_TRUE(decoder.seek(3.0));
    EXPECT_EQ(nextPicture(decoder, failure), Step::Failed);
    EXPECT_EQ(failure.reason, static_cast<int>(EngineError::Network)) << failureText(failure);
    EXPECT_EQ(wholeBodies, 1) << "the seek back asked once";
}

TEST(VideoSource, PartsThatStopShortAreAskedForAgainOnlyAFewTimes) {
    const std::string clip = trailerBytes();
    // Every answer announces the whole clip and stops after 256 KiB of it.
    RangeServer shortParts(clip, [](int) { return true; }, 256 * 1024);
    ASSERT_GT(clip.size(), 8u * 256 * 1024);
    MediaDecoder decoder([] { return false; });
    ASSERT_TRUE(decoder.open(shortParts.url()));
    DecodeFailure failure;
    Step step;
    while ((step = decoder.next(failure)) == Step::Video || step == Step::Audio) {}
    EXPECT_EQ(step, Step::Failed) << "ended at " << decoder.pictureTime() << " s";
    EXPECT_EQ(failure.reason, static_cast<int>(EngineError::Network)) << failureText(failure);
    EXPECT_EQ(shortParts.requests, 4) << "the first answer and three more";
}

} // namespace
} // namespace zg::platform::desktop
