// The release lookup's platform fallbacks and refusals, and where chunks are fetched from.
#include "services/detail/download_impl.h"
#include "tests/services/download_fixture.h"

#include <gtest/gtest.h>

namespace {

using zg::test::answerJson;
using zg::test::errorAnswer;

// Each case starts a fresh world, answers the lookup from a table and then compares both the
// result and the exact list of platforms asked, in order. An extra request after a refusal
// therefore fails the case just as a missing fallback does.
TEST(DownloadRelease, FallsBackByPlatformAndRefusesAReleaseForAnotherOne) {
    struct Case {
        const char* name;
        std::map<std::string, zg::platform::HttpResponse> byPlatform; // unlisted: 404 "not_found"
        std::string channel;
        const char* code;  // empty: found
        const char* platform;
        std::vector<std::string> asked;
    };
    // An empty argument still sends the platform key, with an empty value. The channel sent back
    // is "stable" even in the "beta" case, which must still be found.
    auto release = [](const char* platform) {
        return answerJson(200, {{"build_id", "b1"}, {"version", "1"}, {"channel", "stable"}, {"platform", platform}});
    };
    const Case cases[] = {
        {"host build", {{"windows-arm64", release("windows-arm64")}}, "", "", "windows-arm64", {"windows-arm64"}},
        {"emulated build when the host has none", {{"windows-x64", release("windows-x64")}}, "beta", "", "windows-x64",
         {"windows-arm64", "windows-x64"}},
        {"no build at all: the first not-found answer",
         {{"windows-arm64", errorAnswer(404, "no_arm_build")}, {"windows-x64", errorAnswer(404, "no_x64_build")}}, "",
         "no_arm_build", "", {"windows-arm64", "windows-x64"}},
        {"a release without platform counts for the one asked", {{"windows-arm64", release("")}}, "", "", "windows-arm64",
         {"windows-arm64"}},
        {"a release for another platform stops the lookup", {{"windows-arm64", release("windows-x64")}}, "",
         "release_mismatch", "", {"windows-arm64"}},
        {"a server failure stops the lookup", {{"windows-arm64", errorAnswer(503, "unavailable")}}, "", "unavailable", "",
         {"windows-arm64"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zg::test::DownloadWorld world;
        // A fixed host gives the arm64 then x64 order on whatever machine runs the test.
        world.system.host = "windows-arm64";
        std::vector<std::string> asked;
        world.transport.setHandler([&](const zg::test::SentRequest& sent, const zg::platform::HttpRequest&)
                                       -> zg::Result<zg::platform::HttpResponse> {
            const std::string path = sent.path();
            // The 9 is the length of "platform=". For "...?platform=windows-arm64&channel=stable"
            // the cut starts at "windows" and stops before the '&', giving "windows-arm64".
            const auto at = path.find("platform=") + 9;
            const std::string platform = path.substr(at, path.find('&', at) - at);
            asked.push_back(platform);
            // The slash in the id "g/1" has to arrive escaped, or it would split the id into two
            // path segments.
            EXPECT_TRUE(path.starts_with("/games/g%2F1/releases/current?")) << path;
            // The channel must be the last parameter, and an empty one is sent as "stable".
            EXPECT_TRUE(path.ends_with("&channel=" + (c.channel.empty() ? std::string("stable") : c.channel))) << path;
            auto it = c.byPlatform.find(platform);
            return it != c.byPlatform.end() ? it->second : errorAnswer(404, "not_found");
        });
        zg::services::DownloadManager::Impl impl(world.api, *world.db, world.system, {}, {});
        const auto found = impl.resolveRelease("g/1", c.channel);
        EXPECT_EQ(asked, c.asked);
        if (*c.code) {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().code, c.code);
        } else {
            ASSERT_TRUE(found) << found.error().code;
            // When the release names no platform, this expects the one that was asked for to be
            // filled in.
            EXPECT_EQ(found->platform, c.platform);
        }
    }
}

TEST(DownloadRelease, ChunkBaseUrlFromTheEnvelope) {
    zg::test::DownloadWorld world; // API base "http://127.0.0.1:9"
    zg::services::DownloadManager::Impl impl(world.api, *world.db, world.system, {}, {});
    // An empty value gives the default path on the API base, a value starting with a slash is put
    // on that base, and a full URL stays as given. All trailing slashes go, so "c//" ends as "c".
    const std::pair<const char*, const char*> cases[] = {
        {"", "http://127.0.0.1:9/v1/content/chunks"},
        {"/cdn/chunks/", "http://127.0.0.1:9/cdn/chunks"},
        {"/v1/content/chunks", "http://127.0.0.1:9/v1/content/chunks"},
        {"https://cdn.example/c//", "https://cdn.example/c"},
        {"https://cdn.example/c", "https://cdn.example/c"},
    };
    for (const auto& [given, expected] : cases) {
        zg::model::ManifestEnvelope envelope;
        envelope.chunk_base_url = given;
        EXPECT_EQ(impl.makeChunkBaseUrl(envelope), expected) << "given " << given;
    }
}

} // namespace
