// The current-release lookup across the host's candidate platforms.
#include "tests/services/platform_api_fixture.h"

#include <optional>

namespace zg::services {
namespace {

using zg::test::answer;
using zg::test::errorAnswer;
using zg::test::SentRequest;

// A host whose builds may fall back to a second platform.
class ReleaseLookup : public zg::test::PlatformApiTest {
protected:
    // This platform gives the lookup two candidates, asked in this order: windows-arm64, then
    // windows-x64. The fixture's default platform would give only one.
    ReleaseLookup() : PlatformApiTest("windows-arm64") {}

    // Answers per requested platform, in order of the requests.
    void script(std::function<Result<platform::HttpResponse>(const std::string& platform)> byPlatform) {
        // The platform is read back from the request's URL, so a script depends on what was really
        // asked and not on a count of calls.
        answerWith([byPlatform](const SentRequest& sent, const platform::HttpRequest&) {
            const std::string& url = sent.url;
            // The search text is 9 characters long, so the value starts at at + 9 and ends before
            // the next ampersand. For platform=windows-arm64&channel=stable that ampersand lies at
            // at + 22, and 22 - 9 gives the 13 characters of windows-arm64.
            auto at = url.find("platform=");
            std::string platform = url.substr(at + 9, url.find('&', at) - at - 9);
            return byPlatform(platform);
        });
    }

    // An empty channel is sent as stable, as the expected paths below show.
    Result<model::Release> lookup(const std::string& game = "g1", const std::string& channel = "") {
        return call<model::Release>([&](auto cb) { api.currentRelease(game, channel, cb); });
    }

    // Paths include the query and stand in the order sent, which is how the tests see the order of
    // candidates.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : transport.sent()) out.push_back(r.path());
        return out;
    }
};

// The platform named here need not match the one asked for: the encoding test gets this body for
// windows-arm64 and still succeeds.
const char* kRelease = R"({"build_id": "b1", "version": "1.0.0", "platform": "windows-x64"})";

TEST_F(ReleaseLookup, FallsBackAfterNotFound) {
    script([](const std::string& platform) {
        return platform == "windows-arm64" ? errorAnswer(404, "no_release", "first") : answer(200, kRelease);
    });
    auto release = lookup("g1", "");
    ASSERT_TRUE(release.has_value()) << release.error().message;
    EXPECT_EQ(release->build_id, "b1");
    EXPECT_EQ(paths(), (std::vector<std::string>{"/games/g1/releases/current?platform=windows-arm64&channel=stable",
                                                 "/games/g1/releases/current?platform=windows-x64&channel=stable"}));
}

// Each message names its platform, which shows that the first candidate's error is kept and not
// the last one's.
TEST_F(ReleaseLookup, NotFoundEverywhereReportsTheFirstNotFound) {
    script([](const std::string& platform) { return errorAnswer(404, "no_release", "none for " + platform); });
    auto release = lookup();
    EXPECT_EQ(release.error(), Error(Error::Kind::NotFound, "no_release", "none for windows-arm64", 404));
    EXPECT_EQ(transport.sent().size(), 2u);
}

// An earlier 404 must not hide a later failure of another kind, or an outage would look like a
// game without a release.
TEST_F(ReleaseLookup, LaterFailureIsReportedAsItself) {
    script([](const std::string& platform) -> Result<platform::HttpResponse> {
        if (platform == "windows-arm64") return errorAnswer(404, "no_release", "first");
        return fail(Error::Kind::Network, "connect_failed", "could not connect");
    });
    auto release = lookup();
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error().kind, Error::Kind::Network);
    EXPECT_EQ(release.error().status, 0);

    transport.setHandler({});
    // The same rule for a failure that does have an HTTP status: the 503 is reported, not the 404
    // before it.
    script([](const std::string& platform) {
        return platform == "windows-arm64" ? errorAnswer(404, "no_release", "first") : errorAnswer(503, "busy", "later");
    });
    EXPECT_EQ(lookup().error(), Error(Error::Kind::Server, "busy", "later", 503));
}

// Only a 404 leads on to the next candidate; a 500 ends the lookup after one request.
TEST_F(ReleaseLookup, FirstFailureOtherThanNotFoundEndsTheLookup) {
    script([](const std::string&) { return errorAnswer(500, "internal", "boom"); });
    EXPECT_EQ(lookup().error(), Error(Error::Kind::Server, "internal", "boom", 500));
    EXPECT_EQ(transport.sent().size(), 1u);
}

// A 200 that cannot be read counts as a failure, not as a missing release, so the second platform
// is not asked.
TEST_F(ReleaseLookup, MalformedReleaseEndsTheLookup) {
    script([](const std::string&) { return answer(200, R"({"build_id": "b1"})"); });
    EXPECT_EQ(lookup().error().message, "release.version: missing required field");
    EXPECT_EQ(transport.sent().size(), 1u);
}

// The slash becomes %2F, so the game id stays a single path segment, and the space in the channel
// becomes %20.
TEST_F(ReleaseLookup, EncodesGameAndChannel) {
    script([](const std::string&) { return answer(200, kRelease); });
    ASSERT_TRUE(lookup("g/1", "beta 2").has_value());
    EXPECT_EQ(paths(), (std::vector<std::string>{"/games/g%2F1/releases/current?platform=windows-arm64&channel=beta%202"}));
}

using SingleCandidateLookup = zg::test::PlatformApiTest;

// With one candidate its 404 is final and comes back unchanged.
TEST_F(SingleCandidateLookup, HostWithoutFallbackAsksOnce) {
    answerAll(errorAnswer(404, "not_found", "none"));
    auto release = call<model::Release>([&](auto cb) { api.currentRelease("g1", "stable", cb); });
    EXPECT_EQ(release.error(), Error(Error::Kind::NotFound, "not_found", "none", 404));
    ASSERT_EQ(transport.sent().size(), 1u);
    EXPECT_EQ(transport.sent()[0].path(), "/games/g1/releases/current?platform=linux-x64&channel=stable");
}

// The client goes away while a lookup is under way whose first answer, a 404, would normally lead
// to a second request. The callback must then not run at all.
TEST(ReleaseLookupLifetime, ClientGoneMeansNoAnswer) {
    // Held in an optional so that the test can end the pools itself before it looks at the result.
    std::optional<zg::test::Pools> pools(std::in_place);
    std::atomic<bool> release{false};
    // Holds the first request open until the test lets it go or the request is cancelled, so the
    // wait cannot outlast a cancelled request.
    zg::test::ScriptedTransport transport([&](const auto&, const auto& request) -> Result<platform::HttpResponse> {
        while (!release && !request.cancel.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return errorAnswer(404, "not_found");
    });
    bool called = false;
    {
        zg::test::FixedTokens tokens;
        ApiClient client(transport, zg::test::scriptedConfig("windows-arm64"));
        client.setTokenSource(&tokens);
        PlatformApi api(client);
        api.currentRelease("g1", "", [&](Result<model::Release>) { called = true; });
        // Waits until the first request has reached the transport; otherwise the client might be
        // gone before the lookup had begun.
        ASSERT_TRUE(zg::test::pumpUntil([&] { return transport.sent().size() == 1; }));
        release = true;
        client.setTokenSource(nullptr);
    }
    // Ended, the pools have run all the lookup still had to do, and what it posted has been
    // drained: no answer came.
    pools.reset();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace zg::services
