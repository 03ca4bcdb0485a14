// Redirects followed by hand and TLS against certificates made for the test.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/desktop/network.h"
#include "tests/platform/loopback_server.h"

namespace zg::platform::desktop {
namespace {

using test::Conn;
using test::LoopbackServer;

// Trusts the test's own certificate authority. The TLS tests depend on this: a transport made
// without the file refuses the same server.
std::unique_ptr<HttpTransport> transport() {
    return makeHttpTransport("ZenvarGamesLauncher/test", NetworkOptions{test::testCertificates().caFile.string()});
}

// Records every request and answers from a table of target -> response text.
class Recorder {
public:
    using Answer = std::function<void(Conn&, const Conn::Request&)>;
    // The handler loops because one connection may carry several requests. Each request is stored
    // before it is answered, so a client that holds the answer can rely on finding its request in
    // requests(). The lock is released before answering, so a slow answer does not hold up other
    // connections or a reader of the list.
    explicit Recorder(Answer answer, LoopbackServer::Options options = {})
        : server_(
              [this, answer](Conn& conn) {
                  Conn::Request request;
                  while (conn.readRequest(request)) {
                      {
                          std::lock_guard lock(mutex_);
                          requests_.push_back(request);
                      }
                      answer(conn, request);
                  }
              },
              std::move(options)) {}
    LoopbackServer& server() { return server_; }
    // Returns a copy made under the lock, so the caller can walk it while the handler goes on
    // adding requests.
    std::vector<Conn::Request> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::vector<Conn::Request> requests_;
    // Declared last: it is built after the mutex and the list its handler uses, and destroyed
    // before them.
    LoopbackServer server_;
};

// The body is there to be dropped: a caller who streams must receive only the final answer's
// bytes.
void redirect(Conn& conn, int status, const std::string& location) {
    conn.respond(status, {{"Location", location}}, "redirect body that nobody reads");
}

// Covers three forms of Location. "/b?x=1" replaces path and query, the absolute URL replaces
// everything, and "d" is resolved against /c and gives /d. With the first request that makes four,
// the last of them for /d.
TEST(HttpRedirects, ChainsOfRelativeAndAbsoluteLocationsEndAtTheFinalAnswer) {
    // The handler captures the port by reference because it is known only once the server exists.
    // It must be set before the first request is sent.
    int port = 0;
    Recorder recorder([&](Conn& conn, const Conn::Request& request) {
        std::string target = request.target();
        if (target == "/a") redirect(conn, 302, "/b?x=1");
        else if (target == "/b?x=1") redirect(conn, 301, "http://127.0.0.1:" + std::to_string(port) + "/c");
        else if (target == "/c") redirect(conn, 308, "d");
        else conn.respond(200, {{"X-Final", "yes"}}, "done");
    });
    port = recorder.server().port();
    HttpRequest request;
    request.url = recorder.server().url("/a");
    std::string streamed;
    int headerCalls = 0;
    // The receiver must not see the 3xx answers on the way: one call, with status 200, for a chain
    // of four answers.
    request.onHeaders = [&](int status, const HttpHeaderMap&) {
        ++headerCalls;
        EXPECT_EQ(status, 200);
        return true;
    };
    request.onData = [&](const unsigned char* data, std::size_t size) {
        streamed.append(reinterpret_cast<const char*>(data), size);
        return true;
    };
    auto got = transport()->send(request);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->headers["x-final"], "yes");
    EXPECT_EQ(streamed, "done");
    EXPECT_EQ(headerCalls, 1);
    auto seen = recorder.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].target(), "/d");
}

// The final answer echoes method and body. A 303 turns the POST into a GET without a body, giving
// "GET:", while a 307 repeats the request unchanged, giving "POST:payload".
TEST(HttpRedirects, MethodAndBodyFollowTheStatus) {
    Recorder recorder([](Conn& conn, const Conn::Request& request) {
        std::string target = request.target();
        if (target == "/see-other") redirect(conn, 303, "/landing");
        else if (target == "/temporary") redirect(conn, 307, "/landing");
        else conn.respond(200, {}, request.method() + ":" + request.body);
    });
    auto http = transport();
    HttpRequest post;
    post.method = "POST";
    post.body = "payload";
    post.headers = {{"Content-Type", "text/plain"}};

    post.url = recorder.server().url("/see-other");
    auto seeOther = http->send(post);
    ASSERT_TRUE(seeOther) << seeOther.error().message;
    EXPECT_EQ(seeOther->body, "GET:");

    post.url = recorder.server().url("/temporary");
    auto temporary = http->send(post);
    ASSERT_TRUE(temporary) << temporary.error().message;
    EXPECT_EQ(temporary->body, "POST:payload");
}

TEST(HttpRedirects, AuthorizationStaysWithItsHost) {
    int port = 0;
    Recorder recorder([&](Conn& conn, const Conn::Request& request) {
        std::string target = request.target();
        if (target == "/same") redirect(conn, 302, "/same-landing");
        else if (target == "/other") redirect(conn, 302, "http://localhost:" + std::to_string(port) + "/other-landing");
        else conn.respond(200, {}, request.header("authorization"));
    });
    port = recorder.server().port();
    auto http = transport();
    HttpRequest request;
    request.headers = {{"Authorization", "Bearer secret-token"}, {"X-Keep", "1"}};

    request.url = recorder.server().url("/same");
    auto same = http->send(request);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(same->body, "Bearer secret-token");

    request.url = recorder.server().url("/other");
    auto other = http->send(request);
    ASSERT_TRUE(other) << other.error().message;
    EXPECT_EQ(other->body, "");
    auto seen = recorder.requests();
    // Two requests for each send, so index 3 is the landing on the other host.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].target(), "/other-landing");
    EXPECT_FALSE(seen[3].hasHeader("authorization"));
    EXPECT_EQ(seen[3].header("x-keep"), "1");
}

TEST(HttpRedirects, CredentialsStayWithTheirOriginNotJustTheirHost) {
    // Two servers on one loopback address, so only the port tells the origins apart: the
    // second may belong to anyone on this machine.
    Recorder other([](Conn& conn, const Conn::Request&) { conn.respond(200, {}, "elsewhere"); });
    // Holds a reference to the other recorder, which is therefore declared first and destroyed
    // last.
    Recorder first([&](Conn& conn, const Conn::Request& request) {
        if (request.target() == "/away") redirect(conn, 307, other.server().url("/landing"));
        else if (request.target() == "/here") redirect(conn, 302, "/landing");
        else conn.respond(200, {}, request.header("authorization") + "|" + request.header("cookie"));
    });
    auto http = transport();
    HttpRequest request;
    // Three headers carry credentials and must be dropped together when the origin changes. X-Keep
    // shows that ordinary headers still travel, so the transport does not simply clear the whole
    // list.
    request.headers = {{"Authorization", "Bearer secret-token"}, {"Cookie", "session=abc"},
                       {"Proxy-Authorization", "Basic cHJveHk="}, {"X-Keep", "1"}};

    request.url = first.server().url("/here");
    auto same = http->send(request);
    ASSERT_TRUE(same) << same.error().message;
    EXPECT_EQ(same->body, "Bearer secret-token|session=abc") << "the same origin keeps its credentials";

    request.url = first.server().url("/away");
    auto away = http->send(request);
    ASSERT_TRUE(away) << away.error().message;
    EXPECT_EQ(away->body, "elsewhere");
    auto seen = other.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target(), "/landing");
    for (const char* name : {"authorization", "cookie", "proxy-authorization"})
        EXPECT_FALSE(seen[0].hasHeader(name)) << name << " reached another port";
    EXPECT_EQ(seen[0].header("x-keep"), "1");
}

// The first URL is valid in each case, so the error comes from a redirect target. An http URL
// outside loopback and a scheme other than http or https get different codes; /loop passes the
// rule every time and ends at the redirect cap instead.
TEST(HttpRedirects, EveryHopMustPassTheUrlRule) {
    Recorder recorder([](Conn& conn, const Conn::Request& request) {
        std::string target = request.target();
        if (target == "/away") redirect(conn, 302, "http://example.com/");
        else if (target == "/ftp") redirect(conn, 302, "ftp://127.0.0.1/file");
        else redirect(conn, 302, "/loop");
    });
    auto http = transport();
    struct Case {
        const char* path;
        const char* code;
    } cases[] = {{"/away", "insecure_url"}, {"/ftp", "invalid_url"}, {"/loop", "network_error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request;
        request.url = recorder.server().url(c.path);
        auto got = http->send(request);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, c.code) << got.error().message;
    }
    // The first request and ten redirects followed, then the loop was cut.
    int loops = 0;
    // A comparison adds 0 or 1. The list also holds the /away and /ftp requests, which must not be
    // counted.
    for (const auto& r : recorder.requests()) loops += r.target() == "/loop";
    EXPECT_EQ(loops, 11);
}

// Certificate and key are switched together, since a TLS server cannot use a key that does not
// match its certificate.
LoopbackServer::Options tlsOptions(bool otherHost = false) {
    const auto& certificates = test::testCertificates();
    LoopbackServer::Options options;
    options.certFile = otherHost ? certificates.otherCertFile : certificates.certFile;
    options.keyFile = otherHost ? certificates.otherKeyFile : certificates.keyFile;
    return options;
}

TEST(HttpTls, TrustedCertificateForTheHostConnects) {
    Recorder recorder([](Conn& conn, const Conn::Request&) { conn.respond(200, {}, "secure"); }, tlsOptions());
    auto http = transport();
    // The URL is built by hand so that the same server is reached once by address and once by
    // name. The certificate has to cover both.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        HttpRequest request;
        request.url = "https://" + host + ":" + std::to_string(recorder.server().port()) + "/";
        auto got = http->send(request);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->body, "secure");
    }
}

// Separates two causes of refusal. The first transport has no CA file, so the issuer is unknown to
// it; the second has the file, but the server shows the certificate made for another host. Both
// must end in tls_failed.
TEST(HttpTls, UntrustedOrMisnamedCertificatesAreRefused) {
    Recorder trusted([](Conn& conn, const Conn::Request&) { conn.respond(200, {}, "x"); }, tlsOptions());
    Recorder misnamed([](Conn& conn, const Conn::Request&) { conn.respond(200, {}, "x"); }, tlsOptions(true));

    HttpRequest request;
    request.url = trusted.server().url("/", "https");
    auto systemStore = makeHttpTransport("ZenvarGamesLauncher/test")->send(request);
    ASSERT_FALSE(systemStore);
    EXPECT_EQ(systemStore.error().code, "tls_failed") << systemStore.error().message;
    EXPECT_EQ(systemStore.error().message.rfind("send: ", 0), 0u);

    request.url = misnamed.server().url("/", "https");
    auto wrongName = transport()->send(request);
    ASSERT_FALSE(wrongName);
    EXPECT_EQ(wrongName.error().code, "tls_failed") << wrongName.error().message;
    // The handshake fails before any request is sent, so neither server has read one, and no
    // header or path has left the client.
    EXPECT_TRUE(trusted.requests().empty());
    EXPECT_TRUE(misnamed.requests().empty());
}

// Here the 302 is handed back as an ordinary answer, not as an error as with a refused hop from
// http. The target is a loopback URL that would be accepted from an http page, so it is the step
// down from https that stops it.
TEST(HttpTls, ARedirectFromHttpsToHttpIsNotFollowed) {
    LoopbackServer plain([](Conn& conn) {
        Conn::Request request;
        while (conn.readRequest(request)) conn.respond(200, {}, "plain");
    });
    Recorder secure(
        [&](Conn& conn, const Conn::Request&) { redirect(conn, 302, plain.url("/")); }, tlsOptions());
    HttpRequest request;
    request.url = secure.server().url("/", "https");
    auto got = transport()->send(request);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->status, 302);
    // Counts connections, not requests: the client must not even connect to the plain server.
    EXPECT_EQ(plain.accepted(), 0);
}

} // namespace
} // namespace zg::platform::desktop
