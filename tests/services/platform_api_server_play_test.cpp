// The facade against the local platform server with its demo builds: current
// releases for this host, manifest envelopes, and play sessions.
#include "tests/services/platform_api_server_fixture.h"

#include "model/release.h"

#include <algorithm>

namespace zg::services {
namespace {

// Starts from the quick options and turns the demo builds back on, since a release can only be
// read if the server has one.
zg::tools::ServerOptions withBuilds() {
    zg::tools::ServerOptions options = quickServer();
    options.buildDemoGames = true;
    return options;
}

class PlatformApiServerBuilds : public PlatformApiServer {
protected:
    PlatformApiServerBuilds() : PlatformApiServer(withBuilds()) {}
};

// An empty channel must resolve to "stable". The manifest path is handed to the client without its
// first three characters, because the client puts its own base URL in front.
TEST_F(PlatformApiServerBuilds, CurrentReleaseOfAnOwnedGameAndItsEnvelope) {
    auto release = call<model::Release>([&](auto cb) { api->currentRelease("g_skyforge", "", cb); });
    ASSERT_TRUE(release.has_value()) << release.error().message;
    EXPECT_EQ(release->platform, LocalPlatformServer::kHostPlatform);
    EXPECT_EQ(release->channel, "stable");
    EXPECT_FALSE(release->build_id.empty());
    EXPECT_GT(release->size_bytes, 0);

    // The installer reads the envelope with the same reader.
    auto envelope = client->requestSync("GET", release->manifest_url.substr(3), nullptr, RequestOptions{});
    ASSERT_TRUE(envelope.has_value()) << envelope.error().message;
    auto read = model::parseManifestEnvelope(*envelope);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_FALSE(read->chunk_token.empty());
    EXPECT_GT(read->token_expires_at, 0);

    // The two refusals must stay apart: an unknown channel of an owned game is a 404, a game the
    // player does not own is a 403.
    auto none = call<model::Release>([&](auto cb) { api->currentRelease("g_skyforge", "no-such-channel", cb); });
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().kind, Error::Kind::NotFound);
    EXPECT_EQ(none.error().status, 404);
    auto notOwned = call<model::Release>([&](auto cb) { api->currentRelease("g_velocity", "", cb); });
    ASSERT_FALSE(notOwned.has_value());
    EXPECT_EQ(notOwned.error().status, 403);
}

// The id from the start call feeds the next two, so the order is fixed: the heartbeat needs a
// session that has not ended.
TEST_F(PlatformApiServerBuilds, PlaySessionStartsBeatsAndEnds) {
    auto id = call<std::string>([&](auto cb) { api->startPlaySession("g_skyforge", cb); });
    ASSERT_TRUE(id.has_value()) << id.error().message;
    EXPECT_FALSE(id->empty());
    // value_or(false) makes an error fail in the same way as a false answer.
    EXPECT_TRUE(call<bool>([&](auto cb) { api->heartbeatPlaySession(*id, cb); }).value_or(false));
    EXPECT_TRUE(call<bool>([&](auto cb) { api->endPlaySession(*id, cb); }).value_or(false));
    auto notOwned = call<std::string>([&](auto cb) { api->startPlaySession("g_velocity", cb); });
    ASSERT_FALSE(notOwned.has_value());
    EXPECT_EQ(notOwned.error().status, 403);
}

} // namespace
} // namespace zg::services
