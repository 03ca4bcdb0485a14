// Route texts, image fetching through the API client, screenshot names and the sign-in
// password's life in the environment.
#include "app/image_fetch.h"
#include "app/route.h"
#include "app/run_modes.h"
#include "app/screenshot_hotkey.h"
#include "platform/desktop/network.h"
#include "services/api_client.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using zg::app::RoutePage;

// A route text splits at its first colon only: "game:a:b" opens Game with "a:b" as the parameter.
// Page names match case-sensitively and in full, so "Store" and ":game" both fall back to Home
// instead of failing.
TEST(Route, NamesArgumentsAndEverythingElseOpensHome) {
    struct Case {
        const char* text;
        RoutePage page;
        const char* parameter;
    };
    // The text after the colon can also choose the page: "series:s_1" opens Series, while "series"
    // and "series:" open SeriesList. Pages that take no argument drop it, as "library:anything"
    // and "settings:x" show.
    const Case cases[] = {
        {"game", RoutePage::Game, ""},
        {"game:g_skyforge", RoutePage::Game, "g_skyforge"},
        {"game:a:b", RoutePage::Game, "a:b"},
        {"developer", RoutePage::Developer, ""},
        {"developer:builds", RoutePage::Developer, "builds"},
        {"series", RoutePage::SeriesList, ""},
        {"series:", RoutePage::SeriesList, ""},
        {"series:s_1", RoutePage::Series, "s_1"},
        {"profile", RoutePage::Profile, ""},
        {"profile:", RoutePage::Profile, ""},
        {"profile:nova", RoutePage::Profile, "nova"},
        {"library", RoutePage::Library, ""},
        {"library:anything", RoutePage::Library, ""},
        {"store", RoutePage::Store, ""},
        {"friends", RoutePage::Friends, ""},
        {"downloads", RoutePage::Downloads, ""},
        {"settings:x", RoutePage::Settings, ""},
        {"Store", RoutePage::Home, ""},
        {"", RoutePage::Home, ""},
        {"--fullscreen", RoutePage::Home, ""},
        {":game", RoutePage::Home, ""},
    };
    for (const Case& c : cases) {
        const auto route = zg::app::parseRoute(c.text);
        EXPECT_EQ(route.page, c.page) << c.text;
        EXPECT_EQ(route.parameter, c.parameter) << c.text;
    }
}

// Members are destroyed in reverse order of declaration, so the client goes before the transport
// it was built on, and the server goes last. Keep that order when adding members.
class ImageFetch : public ::testing::Test {
protected:
    void SetUp() override {
        zg::tools::ServerOptions options;
        options.logRequests = false;
        server = std::make_unique<zg::tools::LocalPlatformServer>(options);
        // A fatal failure here leaves SetUp early and the test body is then not run, so no test
        // dereferences an api that was never created.
        ASSERT_TRUE(server->start());
        transport = zg::platform::desktop::makeHttpTransport("test");
        zg::services::ApiConfig config;
        config.baseUrl = server->baseUrl();
        api = std::make_unique<zg::services::ApiClient>(*transport, config);
    }
    std::unique_ptr<zg::tools::LocalPlatformServer> server;
    std::unique_ptr<zg::platform::HttpTransport> transport;
    std::unique_ptr<zg::services::ApiClient> api;
};

TEST_F(ImageFetch, ApiPathsAndWebAddressesOnlyA200Counts) {
    const std::string path = "/v1/media/games/g_skyforge/cover.png";
    auto byPath = zg::app::fetchImageOverHttp(*api, path);
    ASSERT_TRUE(byPath) << byPath.error().message;
    // Fatal on purpose, because the next check indexes into the bytes.
    ASSERT_GT(byPath->size(), 8u);
    EXPECT_EQ((*byPath)[1], 'P'); // a PNG signature
    // The fetcher accepts a full address as well as a path; both forms of the same picture must
    // yield identical bytes.
    auto byUrl = zg::app::makeImageFetcher(*api, {})(server->baseUrl() + path);
    ASSERT_TRUE(byUrl);
    EXPECT_EQ(*byUrl, *byPath);

    auto missing = zg::app::fetchImageOverHttp(*api, "/v1/media/games/nothing/cover.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, "image_http");
    EXPECT_EQ(missing.error().status, 404);
    EXPECT_EQ(missing.error().kind, zg::Error::Kind::Server);
    EXPECT_EQ(missing.error().message, "image request failed");

    // Plain HTTP leaves this machine only for loopback hosts.
    auto remote = zg::app::fetchImageOverHttp(*api, "http://example.invalid/cover.png");
    // Here only the failure and its code are checked: any code but image_http shows that the error
    // was not the one a bad status such as the 404 above produces.
    ASSERT_FALSE(remote);
    EXPECT_NE(remote.error().code, "image_http");

    // This has to stay the last step: afterwards even the path that loaded at the top of the test
    // is refused.
    api->cancelAll();
    auto late = zg::app::fetchImageOverHttp(*api, path);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().code, "shutting_down");
}

TEST_F(ImageFetch, StopEndsATransferInFlight) {
    // A loopback listener that takes the connection and never answers.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The zeroed port lets the kernel pick a free one on bind; getsockname then reads it back for
    // the address.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/cover.png";
    const zg::CancelToken stop;
    int accepted = -1;
    // accept returns only once the fetch has connected, so the cancel reaches a transfer already
    // under way and not one still to begin.
    std::thread canceller([&] {
        accepted = accept(listener, nullptr, nullptr);
        stop.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    auto fetched = zg::app::fetchImageOverHttp(*api, url, stop);
    // The join makes the thread's write to accepted visible here. It also precedes the fatal
    // check, since leaving the test with a joinable thread would terminate the process.
    canceller.join();
    if (accepted >= 0) close(accepted);
    close(listener);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error().kind, zg::Error::Kind::Cancelled);
    // Well before the transfer's own 20 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST(ScreenshotHotkey, FileNameCarriesTheSecond) {
    EXPECT_EQ(zg::app::screenshotPath("/d", 1700000000), std::filesystem::path("/d/screenshots/launcher-1700000000.png"));
}

TEST(SignInPassword, ReadOnceThenGoneFromTheEnvironment) {
    ::setenv("ZG_SIGNIN_PASSWORD", "zenvar-demo", 1);
    EXPECT_EQ(zg::app::takeSignInPassword(), "zenvar-demo");
    // A null result means the variable is removed, not just emptied, so processes started later
    // don't inherit it.
    EXPECT_EQ(std::getenv("ZG_SIGNIN_PASSWORD"), nullptr);
    EXPECT_EQ(zg::app::takeSignInPassword(), "");
}

} // namespace
