#include "platform/desktop/request_rules.h"

#include <gtest/gtest.h>

namespace zg::platform::desktop {
namespace {

struct UrlCase {
    const char* url;
    bool forWebSocket;
    const char* code;  // "" when the URL passes
    const char* message;
};

TEST(CrackUrl, AcceptsSecureUrlsAndPlainHttpOnlyToLoopback) {
    const UrlCase cases[] = {
        {"http://LOCALHOST:8080/x", false, "", ""},
        {"http://127.0.0.1/", false, "", ""},
        {"http://127.5.6.7:1/", false, "", ""},
        {"http://[::1]/", false, "", ""},
        {"http://[::1]:9000/a", false, "", ""},
        {"https://example.com/", false, "", ""},
        {"http://10.0.0.1/", false, "insecure_url", "plain http is only allowed for localhost"},
        {"http://127.0.0.evil/", false, "insecure_url", "plain http is only allowed for localhost"},
        {"http://example.com/", false, "insecure_url", "plain http is only allowed for localhost"},
        {"http://localhost.example.com/", false, "insecure_url", "plain http is only allowed for localhost"},
        {"", false, "invalid_url", "malformed URL"},
        {"not a url", false, "invalid_url", "malformed URL"},
        {"ftp://example.com/", false, "invalid_url", "only http(s) URLs are supported"},
        {"ws://localhost/", false, "invalid_url", "only http(s) URLs are supported"},
        {"wss://example.com/events", true, "", ""},
        {"ws://localhost:1234/events", true, "", ""},
        {"https://example.com/events", true, "", ""},
        {"WS://localhost/events", true, "invalid_url", "only http(s) URLs are supported"},
        {"ws://example.com/events", true, "insecure_url", "plain http is only allowed for localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto parts = crackUrl(c.url, c.forWebSocket);
        if (*c.code == 0) {
            EXPECT_TRUE(parts.has_value()) << parts.error().message;
            continue;
        }
        ASSERT_FALSE(parts.has_value());
        EXPECT_EQ(parts.error().code, c.code);
        EXPECT_EQ(parts.error().message, c.message);
        EXPECT_EQ(parts.error().kind, std::string(c.code) == "insecure_url" ? Error::Kind::Unsupported
                                                                             : Error::Kind::InvalidData);
    }
}

TEST(CrackUrl, SplitsHostPortAndPathWithQuery) {
    auto bare = crackUrl("https://example.com", false);
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->secure);
    EXPECT_EQ(bare->host, "example.com");
    EXPECT_EQ(bare->port, 443);
    EXPECT_EQ(bare->path, "/");

    auto query = crackUrl("https://user:secret@Example.com:8443/a?b=1#frag", false);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->port, 8443);
    EXPECT_EQ(query->path, "/a?b=1");
    EXPECT_EQ(query->url.find("secret"), std::string::npos);
    EXPECT_EQ(query->url.find("frag"), std::string::npos);

    auto ws = crackUrl("ws://localhost/events?x=1", true);
    ASSERT_TRUE(ws);
    EXPECT_FALSE(ws->secure);
    EXPECT_EQ(ws->port, 80);
    EXPECT_EQ(ws->path, "/events?x=1");
}

TEST(BuildHeaderBlock, RefusesControlBytesAndColonsWithoutTruncating) {
    using std::string_literals::operator""s;
    const std::pair<std::string, std::string> bad[] = {
        {"", "v"},
        {"Na:me", "v"},
        {"Name", "line\r\nInjected: 1"},
        {"Name", "a\nb"},
        {"Na\rme", "v"},
        {"Name", "before\0after"s},
        {"Na\0me"s, "v"},
    };
    for (const auto& header : bad) {
        auto block = buildHeaderBlock({{"Good", "1"}, header});
        ASSERT_FALSE(block.has_value());
        EXPECT_EQ(block.error().code, "invalid_header");
        EXPECT_EQ(block.error().message, "header contains forbidden characters");
    }
    auto good = buildHeaderBlock({{"X Spaced", "v"}, {"X-\xC3\xA9t\xC3\xA9", "caf\xC3\xA9"}, {"Empty", ""}});
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, (std::vector<std::string>{"X Spaced: v", "X-\xC3\xA9t\xC3\xA9: caf\xC3\xA9", "Empty: "}));
}

TEST(ParseResponseHeaders, LowerCasesTrimsAndJoinsRepeats) {
    auto map = parseResponseHeaders("HTTP/1.1 200 OK\r\n"
                                    "Set-Cookie: a=1\r\n"
                                    "Content-Type: \t text/plain \t\r\n"
                                    "set-cookie: b=2\r\n"
                                    "no colon here\r\n"
                                    ": starts with colon\r\n"
                                    "X-Empty:   \r\n"
                                    "\r\n");
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map["set-cookie"], "a=1, b=2");
    EXPECT_EQ(map["content-type"], "text/plain");
    EXPECT_EQ(map["x-empty"], "");
}

} // namespace
} // namespace zg::platform::desktop
