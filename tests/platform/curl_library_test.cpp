// libcurl and its dependencies are opened when the first request or URL needs them, not at
// start-up: making the transport and the WebSocket factory maps none of it.
#include "platform/desktop/network.h"
#include "platform/desktop/request_rules.h"
#include "tests/support/mapped_library.h"

#include <gtest/gtest.h>

namespace {

bool curlMapped() { return zg::test::libraryMapped("libcurl"); }

// ctest runs each test in a process of its own, where this sees the start of it.
TEST(CurlLibrary, LibcurlIsMappedOnlyOnceAUrlNeedsIt) {
    if (curlMapped()) GTEST_SKIP() << "an earlier test in this process already sent a request";
    const auto transport = zg::platform::desktop::makeHttpTransport("zg-tests/1");
    const auto sockets = zg::platform::desktop::makeWebSocketFactory("zg-tests/1");
    EXPECT_FALSE(curlMapped()) << "made the transport and the factory, but sent nothing";
    const auto parts = zg::platform::desktop::crackUrl("https://api.example.test:8443/v1/me?x=1", false);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->port, 8443);
    EXPECT_TRUE(curlMapped());
}

} // namespace
