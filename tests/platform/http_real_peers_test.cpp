// The HTTP transport against nginx over HTTP/1.1 and over TLS with HTTP/2:
// answers without a body are not held to the body limit, and a stream the
// server refuses ends the request at once, even when it sets no time-out.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>

#include "platform/desktop/network.h"
#include "tests/platform/loopback_server.h"
#include "tests/support/nginx_peer.h"

namespace zg::platform::desktop {
namespace {

using test::NginxPeer;

std::unique_ptr<HttpTransport> transport() {
    return makeHttpTransport("ZenvarGamesLauncher/test", NetworkOptions{test::testCertificates().caFile.string()});
}

class HttpAgainstNginx : public ::testing::Test {
protected:
    void SetUp() override {
        if (NginxPeer::program().empty()) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
        const auto& certificates = test::testCertificates();
        NginxPeer::Options options;
        options.certFile = certificates.certFile;
        options.keyFile = certificates.keyFile;
        options.serverConfig = "    location = /nothing { return 204; }\n";
        peer_ = std::make_unique<NginxPeer>(std::move(options));
        ASSERT_TRUE(peer_->started()) << peer_->error();
        std::ofstream(peer_->root() / "large.bin") << std::string(100000, 'x');
        std::ofstream(peer_->root() / "small.txt") << "small";
    }
    void TearDown() override {
        if (HasFailure() && peer_) std::cerr << "nginx error log:\n" << peer_->errorLog();
    }

    std::unique_ptr<NginxPeer> peer_;
};

TEST_F(HttpAgainstNginx, AnswersWithoutABodyAreNotHeldToTheBodyLimit) {
    auto http = transport();
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "https (HTTP/2)" : "http (HTTP/1.1)");
        HttpRequest head;
        head.method = "HEAD";
        head.url = peer_->url("/large.bin", tls);
        head.maxResponseBytes = 1000;
        auto headed = http->send(head);
        ASSERT_TRUE(headed) << headed.error().message;
        EXPECT_EQ(headed->status, 200);
        EXPECT_EQ(headed->headers["content-length"], "100000");
        EXPECT_EQ(headed->body, "");

        // The same answer to a GET carries the body, and the limit holds.
        HttpRequest get = head;
        get.method = "GET";
        auto got = http->send(get);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, "response_too_large");

        // A revalidation that matches answers 304, and an empty answer 204.
        HttpRequest revalidate = get;
        revalidate.headers = {{"If-None-Match", headed->headers["etag"]}};
        auto unchanged = http->send(revalidate);
        ASSERT_TRUE(unchanged) << unchanged.error().message;
        EXPECT_EQ(unchanged->status, 304);
        HttpRequest nothing = get;
        nothing.url = peer_->url("/nothing", tls);
        auto empty = http->send(nothing);
        ASSERT_TRUE(empty) << empty.error().message;
        EXPECT_EQ(empty->status, 204);
    }
}

TEST_F(HttpAgainstNginx, RefusedStreamsEndTheRequestAtOnce) {
    // A stall would show as a time-out, long before the test's own limit.
    NetworkOptions options{test::testCertificates().caFile.string()};
    options.idleLimitMs = 60000;
    auto http = makeHttpTransport("ZenvarGamesLauncher/test", options);
    for (int timeoutMs : {20000, 0}) {
        SCOPED_TRACE(timeoutMs);
        HttpRequest small;
        small.url = peer_->url("/small.txt", true);
        small.timeoutMs = timeoutMs;
        auto first = http->send(small);
        ASSERT_TRUE(first) << first.error().message;
        EXPECT_EQ(first->body, "small");

        // A header block near 64 KiB, on the HTTP/2 connection the first request left
        // open, goes over HTTP/1.1 instead, where nginx answers it.
        HttpRequest huge = small;
        huge.headers = {{"X-Large", std::string(90000, 'h')}};
        auto answered = http->send(huge);
        ASSERT_TRUE(answered) << answered.error().message;
        EXPECT_EQ(answered->status, 400);

        // A header over nginx's buffer: the server resets the stream.
        HttpRequest refused = small;
        refused.headers = {{"X-Large", std::string(20000, 'h')}};
        auto reset = http->send(refused);
        ASSERT_FALSE(reset);
        EXPECT_EQ(reset.error().code, "connection_lost") << reset.error().message;

        auto after = http->send(small);
        ASSERT_TRUE(after) << after.error().message;
        EXPECT_EQ(after->body, "small");
    }
}

} // namespace
} // namespace zg::platform::desktop
