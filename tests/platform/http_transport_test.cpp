/*
 * Checks what the HTTP transport puts on the wire and what it hands back, by sending real requests
 * to small servers on loopback. In most tests a handler wrapped by eachRequest answers in the
 * server's thread while the test thread calls send and then compares the result with what the
 * server saw. The wrapper serves one connection for as long as the client keeps it, which the
 * connection reuse test depends on. Data the handler shares with the test is guarded by a mutex
 * and declared before the server, so it outlives the handler. Failures are compared by their code
 * or message, while an HTTP status such as 404 counts as a successful send.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/desktop/network.h"
#include "tests/platform/loopback_server.h"

namespace zg::platform::desktop {
namespace {

using test::Conn;
using test::LoopbackServer;
constexpr const char* kAgent = "ZenvarGamesLauncher/0.1.0-test";

std::unique_ptr<HttpTransport> transport() {
    return makeHttpTransport(kAgent, NetworkOptions{test::testCertificates().caFile.string()});
}

// Answers every request on a connection with the handler's response.
LoopbackServer::Handler eachRequest(std::function<void(Conn&, const Conn::Request&)> answer) {
    // Captures the answer by value, so the handler stays valid after this function returns.
    // Whatever that function itself captured by reference must still outlive the server.
    return [answer](Conn& conn) {
        Conn::Request request;
        while (conn.readRequest(request)) answer(conn, request);
    };
}

// libcurl adds headers of its own unless told not to: Accept on every request, and for a POST a
// form Content-Type and, with a large body, Expect. The checks below name each of these and
// require that it is absent.
TEST(HttpTransport, SendsOnlyTheCallersHeadersAndTheExactBody) {
    std::mutex mutex;
    std::vector<Conn::Request> seen;
    LoopbackServer server(eachRequest([&](Conn& conn, const Conn::Request& request) {
        {
            std::lock_guard lock(mutex);
            seen.push_back(request);
        }
        conn.respond(200, {{"Content-Type", "text/plain"}}, "hello");
    }));
    auto http = transport();

    HttpRequest get;
    get.url = server.url("/get?q=1");
    // The empty value is a special case: libcurl takes "Name:" with nothing after it as an order
    // to remove the header, so sending it empty needs another form.
    get.headers = {{"X-First", "1"}, {"X-Empty", ""}, {"X-Second", "2"}};
    auto got = http->send(get);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "hello");
    EXPECT_EQ(got->headers["content-type"], "text/plain");

    HttpRequest post;
    post.method = "POST";
    post.url = server.url("/upload");
    // 3145735 bytes: large enough to be sent in many pieces, and the odd 7 keeps it from ending on
    // a round buffer size. The zero byte set below would cut the body at 12345 bytes if its length
    // were ever taken as that of a C string.
    post.body.assign(3 * 1024 * 1024 + 7, 'x');
    post.body[12345] = '\0';
    auto posted = http->send(post);
    ASSERT_TRUE(posted) << posted.error().message;

    HttpRequest del;
    del.method = "DELETE";
    del.url = server.url("/thing");
    ASSERT_TRUE(http->send(del));

    // The handler appends from the server's thread, so the list is read under the same lock, after
    // all three sends have returned.
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 3u);
    const auto& first = seen[0];
    EXPECT_EQ(first.target(), "/get?q=1");
    EXPECT_EQ(first.header("user-agent"), kAgent);
    EXPECT_FALSE(first.hasHeader("accept"));
    EXPECT_FALSE(first.hasHeader("accept-encoding"));
    EXPECT_TRUE(first.hasHeader("x-empty"));
    // Compares positions in the raw head, because the order of the headers must be the caller's
    // and a lookup by name would not show it.
    EXPECT_LT(first.head.find("X-First"), first.head.find("X-Empty"));
    EXPECT_LT(first.head.find("X-Empty"), first.head.find("X-Second"));

    const auto& upload = seen[1];
    EXPECT_EQ(upload.method(), "POST");
    EXPECT_EQ(upload.body, post.body);
    EXPECT_FALSE(upload.hasHeader("expect"));
    EXPECT_FALSE(upload.hasHeader("content-type"));
    EXPECT_EQ(seen[2].method(), "DELETE");
    EXPECT_TRUE(seen[2].body.empty());
}

// All five sends go through the same transport, since it is the transport that keeps the
// connection open between them. A new one for each send would make the server accept five.
TEST(HttpTransport, ReusesOneConnectionForRepeatedRequests) {
    LoopbackServer server(eachRequest([](Conn& conn, const Conn::Request&) { conn.respond(200, {}, "ok"); }));
    auto http = transport();
    HttpRequest request;
    request.url = server.url("/");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(http->send(request));
    EXPECT_EQ(server.accepted(), 1);
}

// The /repeated answer spells one header in two ways. Names are matched without regard to case and
// stored in lower case, and the values are joined in order of arrival: "a" and "b" become "a, b".
TEST(HttpTransport, StatusesAreAnswersNotErrors) {
    LoopbackServer server(eachRequest([](Conn& conn, const Conn::Request& request) {
        if (request.target() == "/with-body")
            conn.respond(404, {{"Content-Type", "application/json"}},
                         R"({"error":{"code":"not_found","message":"no such game"}})");
        else if (request.target() == "/repeated")
            conn.write("HTTP/1.1 200 OK\r\nX-Tag: a\r\nx-tag: b\r\nContent-Length: 0\r\n\r\n");
        else
            conn.respond(404, {}, "");
    }));
    auto http = transport();
    HttpRequest request;
    request.url = server.url("/with-body");
    auto withBody = http->send(request);
    ASSERT_TRUE(withBody);
    EXPECT_EQ(withBody->status, 404);
    EXPECT_NE(withBody->body.find("no such game"), std::string::npos);

    request.url = server.url("/empty");
    auto empty = http->send(request);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 404);
    EXPECT_EQ(empty->body, "");

    request.url = server.url("/repeated");
    auto repeated = http->send(request);
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->headers["x-tag"], "a, b");
}

TEST(HttpTransport, DeliversEncodedBodiesUntouched) {
    // The length is given explicitly: 2 bytes from the escapes and 16 of text. The content is not
    // valid gzip, so any attempt to decode it would fail or change the bytes.
    const std::string raw("\x1f\x8b not really gzip", 18);
    LoopbackServer server(eachRequest([&](Conn& conn, const Conn::Request&) {
        conn.respond(200, {{"Content-Encoding", "gzip"}}, raw);
    }));
    HttpRequest request;
    request.url = server.url("/");
    auto got = transport()->send(request);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->body, raw);
}

// The limit is inclusive: a body of 100 bytes passes a limit of 100 and fails one of 99. The
// chunked answer declares no total length ("64" is the chunk size in hex, 100 bytes), so there the
// excess can be found only by counting what arrives.
TEST(HttpTransport, BufferedBodiesObeyTheSizeLimitStreamedOnesDoNot) {
    LoopbackServer server(eachRequest([](Conn& conn, const Conn::Request& request) {
        std::string body(100, 'b');
        if (request.target() == "/chunked")
            conn.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n" + body + "\r\n0\r\n\r\n");
        else if (request.target() == "/nonsense-length")
            conn.write("HTTP/1.1 200 OK\r\nContent-Length: lots\r\nConnection: close\r\n\r\n" + body);
        else
            conn.respond(200, {}, body);
    }));
    auto http = transport();
    struct Case {
        const char* path;
        std::uint64_t limit;
        bool ok;
    } cases[] = {
        {"/sized", 100, true}, {"/sized", 99, false}, {"/chunked", 100, true}, {"/chunked", 99, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        HttpRequest request;
        request.url = server.url(c.path);
        request.maxResponseBytes = c.limit;
        auto got = http->send(request);
        if (c.ok) {
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(got->body.size(), 100u);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().code, "response_too_large");
            EXPECT_EQ(got.error().message, "response exceeds the size limit");
        }
    }

    // With a receiver the limit of 10 does not apply: all 100 bytes are delivered and the
    // response's own body stays empty.
    HttpRequest streamed;
    streamed.url = server.url("/sized");
    streamed.maxResponseBytes = 10;
    std::string received;
    streamed.onData = [&](const unsigned char* data, std::size_t size) {
        received.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    auto got = http->send(streamed);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(received.size(), 100u);
    EXPECT_TRUE(got->body.empty());
}

// The declared 5000000000 is above 4294967295, so it would also not fit in 32 bits. The server
// sends no body after the head, so a client that waited for one would hang, and one that held the
// declared length against the limit of 1000 would refuse a valid answer.
TEST(HttpTransport, AnswersWithoutABodyAreNotHeldToTheBodyLimit) {
    // Each answer declares the size of a resource far over the limit.
    LoopbackServer server(eachRequest([](Conn& conn, const Conn::Request& request) {
        std::string target = request.target();
        // Any other target, such as /resource, gets 200. There it is the HEAD method, not the
        // status, that means no body follows.
        int status = target == "/no-content" ? 204 : target == "/not-modified" ? 304 : 200;
        conn.write("HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Length: 5000000000\r\n\r\n");
    }));
    auto http = transport();
    struct Case {
        const char* method;
        const char* path;
        int status;
    } cases[] = {{"HEAD", "/resource", 200}, {"GET", "/no-content", 204}, {"GET", "/not-modified", 304}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        HttpRequest request;
        request.method = c.method;
        request.url = server.url(c.path);
        request.maxResponseBytes = 1000;
        auto got = http->send(request);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->status, c.status);
        EXPECT_EQ(got->headers["content-length"], "5000000000");
        EXPECT_TRUE(got->body.empty());
    }
}

TEST(HttpTransport, ReceiverDecidesBetweenStreamingAndBuffering) {
    // More than four times 65536, so a streamed body must arrive in at least five pieces if none
    // may exceed that size.
    const std::string big(300000, 'z');
    LoopbackServer server(eachRequest([&](Conn& conn, const Conn::Request& request) {
        conn.respond(request.target() == "/missing" ? 404 : 200, {}, big);
    }));
    auto http = transport();

    // No onData: onHeaders is never asked.
    HttpRequest plain;
    plain.url = server.url("/");
    bool asked = false;
    // Sets the flag and returns true in one expression. The flag staying false shows that the
    // callback was not run.
    plain.onHeaders = [&](int, const HttpHeaderMap&) { return asked = true; };
    ASSERT_TRUE(http->send(plain));
    EXPECT_FALSE(asked);

    // An unexpected status is buffered so the caller can read the error body.
    HttpRequest download;
    download.url = server.url("/missing");
    std::size_t streamedBytes = 0, largest = 0, calls = 0;
    bool emptyPiece = false;
    download.onData = [&](const unsigned char*, std::size_t size) {
        streamedBytes += size;
        largest = std::max(largest, size);
        emptyPiece = emptyPiece || size == 0;
        return true;
    };
    // The return value chooses for this one answer: true streams it to onData, false collects it
    // in the body. Both sends below use the same request, so the counters run on: after the second
    // send calls is 2, while streamedBytes holds only the bytes of the /ok answer.
    download.onHeaders = [&](int status, const HttpHeaderMap& headers) {
        ++calls;
        EXPECT_EQ(headers.count("content-length"), 1u);
        return status == 200;
    };
    auto missing = http->send(download);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, big);
    EXPECT_EQ(streamedBytes, 0u);

    download.url = server.url("/ok");
    auto ok = http->send(download);
    ASSERT_TRUE(ok);
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(streamedBytes, big.size());
    EXPECT_LE(largest, 65536u);
    EXPECT_FALSE(emptyPiece);
    EXPECT_TRUE(ok->body.empty());

    HttpRequest refused;
    refused.url = server.url("/");
    // A receiver that returns false ends the send. The kind is Cancelled, as with a cancelled
    // token, and only the message tells the two apart.
    refused.onData = [](const unsigned char*, std::size_t) { return false; };
    auto aborted = http->send(refused);
    ASSERT_FALSE(aborted);
    EXPECT_EQ(aborted.error().kind, Error::Kind::Cancelled);
    EXPECT_EQ(aborted.error().message, "aborted by receiver");
}

// Each request fails a check made before any connection, which the count of 0 accepted connections
// at the end confirms. The line break in the first header value would otherwise start a header of
// its own on the wire.
TEST(HttpTransport, RefusesBadRequestsBeforeConnecting) {
    LoopbackServer server(eachRequest([](Conn& conn, const Conn::Request&) { conn.respond(200, {}, ""); }));
    auto http = transport();
    HttpRequest request;
    request.url = server.url("/");
    request.headers = {{"X-Bad", "a\r\nInjected: yes"}};
    auto bad = http->send(request);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, "invalid_header");

    HttpRequest insecure;
    insecure.url = "http://example.com/";
    EXPECT_EQ(http->send(insecure).error().code, "insecure_url");

    HttpRequest cancelled;
    cancelled.url = server.url("/");
    // Cancelled before the send begins: the token keeps its state, so a cancel that comes early is
    // not lost.
    cancelled.cancel.cancel();
    EXPECT_EQ(http->send(cancelled).error().message, "request cancelled");
    EXPECT_EQ(server.accepted(), 0);
}

TEST(HttpTransport, ReportsUnreachableHosts) {
    auto http = transport();
    HttpRequest dns;
    // The .invalid domain is reserved and never resolves, so the lookup fails whatever network the
    // test runs on.
    dns.url = "https://no-such-host.invalid/";
    auto unresolved = http->send(dns);
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.error().code, "dns_failed") << unresolved.error().message;
    EXPECT_EQ(unresolved.error().message.rfind("send: ", 0), 0u);

    // Finds a port with no listener. Binding with port 0 makes the kernel pick a free one,
    // getsockname reads it back, and the socket is closed without ever having listened, so a
    // connect there is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);  // nothing listens on that port now
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    auto closed = http->send(refused);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().code, "connect_failed") << closed.error().message;
}

// The variables are set before the transport is made, so it has every chance to pick them up. If
// the proxy were used, the answer "direct" could not come back.
TEST(HttpTransport, EnvironmentProxiesAreNotUsedForLoopback) {
    LoopbackServer server(eachRequest([](Conn& conn, const Conn::Request&) { conn.respond(200, {}, "direct"); }));
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        ::setenv(name, "http://127.0.0.1:9/", 1);
    HttpRequest request;
    request.url = server.url("/");
    auto got = transport()->send(request);
    // Removed before the assertions, because a failed ASSERT leaves the test at once and the
    // variables would stay set for the rest of the process.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"}) ::unsetenv(name);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->body, "direct");
}

// Eight threads send ten requests each through one transport. The server echoes the target, and
// each target is unique, so an answer handed to the wrong sender would not be counted and the
// total would fall below 80.
TEST(HttpTransport, ManySendersAtOnceAreIndependent) {
    LoopbackServer server(eachRequest([](Conn& conn, const Conn::Request& request) {
        conn.respond(200, {}, request.target());
    }));
    auto http = transport();
    // Atomic because all eight threads add to it.
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                HttpRequest request;
                request.url = server.url("/" + std::to_string(t) + "/" + std::to_string(i));
                auto got = http->send(request);
                if (got && got->body == "/" + std::to_string(t) + "/" + std::to_string(i)) ++good;
            }
        });
    // Joined before the count is read, and before the transport and server the threads refer to
    // are destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 80);
}

} // namespace
} // namespace zg::platform::desktop
