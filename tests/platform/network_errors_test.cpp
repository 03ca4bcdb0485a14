/*
 * Checks how failures reported by libcurl, by Boost.Asio, Beast and TLS sockets, and through errno
 * become `Error` values. The two mapping tests walk a table of library codes and compare the short
 * code and the start of the message; the others pin the cancel, timeout and system-text helpers.
 * Messages built from a failed step begin with that step's name, a colon and a space, while a
 * cancel has one fixed text whatever the step was.
 */
#include "platform/desktop/network_errors.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <cerrno>

#include "platform/desktop/error_text.h"

namespace zg::platform::desktop {
namespace {

TEST(ErrorFromCurl, MapsLibraryCodesToNetworkCodes) {
    struct Case {
        CURLcode curl;
        Error::Kind kind;
        const char* code;
    } cases[] = {
        {CURLE_OPERATION_TIMEDOUT, Error::Kind::Network, "timeout"},
        {CURLE_COULDNT_RESOLVE_HOST, Error::Kind::Network, "dns_failed"},
        {CURLE_COULDNT_RESOLVE_PROXY, Error::Kind::Network, "dns_failed"},
        {CURLE_COULDNT_CONNECT, Error::Kind::Network, "connect_failed"},
        {CURLE_RECV_ERROR, Error::Kind::Network, "connection_lost"},
        {CURLE_SEND_ERROR, Error::Kind::Network, "connection_lost"},
        {CURLE_GOT_NOTHING, Error::Kind::Network, "connection_lost"},
        {CURLE_PARTIAL_FILE, Error::Kind::Network, "connection_lost"},
        {CURLE_HTTP2_STREAM, Error::Kind::Network, "connection_lost"},
        {CURLE_SSL_CONNECT_ERROR, Error::Kind::Network, "tls_failed"},
        {CURLE_PEER_FAILED_VERIFICATION, Error::Kind::Network, "tls_failed"},
        {CURLE_SSL_CACERT_BADFILE, Error::Kind::Network, "tls_failed"},
        {CURLE_URL_MALFORMAT, Error::Kind::InvalidData, "invalid_url"},
        {CURLE_UNSUPPORTED_PROTOCOL, Error::Kind::InvalidData, "invalid_url"},
        {CURLE_TOO_MANY_REDIRECTS, Error::Kind::Network, "network_error"},
        {CURLE_OUT_OF_MEMORY, Error::Kind::Network, "network_error"},
    };
    // Stays unraised, so each row's result depends on its curl code alone.
    CancelToken quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Error e = errorFromCurl(c.curl, "receive headers", quiet);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.status, 0);
        // With position 0, `rfind` can only match at the very start, so this is a starts-with
        // test.
        EXPECT_EQ(e.message.rfind("receive headers: ", 0), 0u) << e.message;
        // The number is libcurl's own: CURLE_OPERATION_TIMEDOUT is 28, so its message must contain
        // " (error 28)".
        EXPECT_NE(e.message.find(" (error " + std::to_string(int(c.curl)) + ")"), std::string::npos) << e.message;
    }
}

TEST(ErrorFromCurl, RaisedTokenOrAbortedTransferIsACancel) {
    CancelToken raised;
    raised.cancel();
    // A raised token outranks the curl code: this would be a "timeout" with a quiet one.
    EXPECT_EQ(errorFromCurl(CURLE_OPERATION_TIMEDOUT, "send", raised), cancelledError());
    // Here the token is quiet, so the abort code alone has to make it a cancel.
    EXPECT_EQ(errorFromCurl(CURLE_ABORTED_BY_CALLBACK, "send", CancelToken()), cancelledError());
    EXPECT_EQ(cancelledError().message, "request cancelled");
    EXPECT_EQ(cancelledError().kind, Error::Kind::Cancelled);
    EXPECT_EQ(timeoutError("read body").message, "read body: timed out");
}

TEST(ErrorFromSocket, MapsAsioBeastAndTlsErrors) {
    namespace asio = boost::asio;
    // An error_code is a number plus a category, and these rows come from several categories,
    // where equal numbers mean different errors.
    struct Case {
        boost::system::error_code error;
        const char* code;
    } cases[] = {
        {boost::beast::error::timeout, "timeout"},
        {asio::error::host_not_found, "dns_failed"},
        {asio::error::connection_refused, "connect_failed"},
        {asio::error::network_unreachable, "connect_failed"},
        {asio::error::eof, "connection_lost"},
        {asio::error::connection_reset, "connection_lost"},
        {boost::system::error_code(167772294, asio::error::get_ssl_category()), "tls_failed"},
        {asio::ssl::error::stream_truncated, "tls_failed"},
        {boost::beast::websocket::error::bad_sec_key, "network_error"},
        {asio::error::operation_aborted, "cancelled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // No token is passed here; a cancel shows up as Asio's `operation_aborted`.
        Error e = errorFromSocket(c.error, "send");
        EXPECT_EQ(e.code, c.code) << e.message;
        if (std::string(c.code) != "cancelled") {
            EXPECT_EQ(e.message.rfind("send: ", 0), 0u) << e.message;
        }
    }
}

TEST(ErrorText, TrimsTheSystemTextAndEndsWithTheCode) {
    EXPECT_EQ(errorText(ENOENT), "No such file or directory (error 2)");
    // A number without system text leaves the text empty, and the space before the parenthesis
    // stays.
    EXPECT_EQ(errorText(99999), " (error 99999)");
    EXPECT_EQ(errorText(-1), " (error -1)");
}

TEST(LastError, KeepsTheErrnoOfTheFailedCall) {
    // `lastError` is given no number and reads errno itself, so no call that may change errno can
    // come between these two lines.
    errno = EACCES;
    Error e = lastError(Error::Kind::Io, "open_failed", "open");
    EXPECT_EQ(e.kind, Error::Kind::Io);
    EXPECT_EQ(e.code, "open_failed");
    EXPECT_EQ(e.message, "open: Permission denied (error 13)");
    EXPECT_EQ(e.status, 0);
}

} // namespace
} // namespace zg::platform::desktop
