/*
 * Turns libcurl result codes and Boost error codes into zg::Error values. Both conversions test
 * for cancellation first, then take a kind and code word from a table and join the caller's step
 * word, the library's text and its number into the message. The two tables share their code words,
 * so a caller can branch on "timeout" or "tls_failed" without knowing which library failed.
 */
#include "platform/desktop/network_errors.h"

#include "platform/desktop/curl_library.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <cstdio>

namespace zg::platform::desktop {

namespace {

using Kind = zg::Error::Kind;

// Cuts only the end, so that the suffix follows the last word directly; a text made of nothing but
// these characters comes out empty.
std::string trimmed(std::string text) {
    while (!text.empty()) {
        char last = text.back();
        if (last != '\n' && last != '\r' && last != ' ' && last != '.') break;
        text.pop_back();
    }
    return text;
}

std::string withCode(std::string text, long code) {
    // Large enough for a 64-bit long: 8 characters before the number, up to 20 for it, the
    // parenthesis and the terminator make 30.
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, " (error %ld)", code);
    // Trimming has to come before the suffix is added: "Connection refused." with 111 becomes
    // "Connection refused (error 111)".
    return trimmed(std::move(text)) + suffix;
}

struct Mapping {
    Kind kind;
    // Points at a string literal, so a Mapping can be copied and returned freely.
    const char* code;
};

// Meant for failures only: CURLE_OK has no case and would come out as "network_error", like a code
// that is not listed.
Mapping mapCurl(int code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {Kind::Network, "timeout"};
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return {Kind::InvalidData, "invalid_url"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {Kind::Network, "dns_failed"};
    case CURLE_COULDNT_CONNECT:
        return {Kind::Network, "connect_failed"};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return {Kind::Network, "connection_lost"};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return {Kind::Network, "tls_failed"};
    default:
        return {Kind::Network, "network_error"};
    }
}

// Comparing with == matches category and value together, since the same number can mean different
// things in two categories. Resolver and TLS failures are recognised by category alone, whatever
// their value.
Mapping mapSocket(const boost::system::error_code& error) {
    namespace asio = boost::asio;
    namespace beast = boost::beast;
    if (error == beast::error::timeout || error == asio::error::timed_out) return {Kind::Network, "timeout"};
    if (error.category() == asio::error::get_netdb_category() ||
        error.category() == asio::error::get_addrinfo_category())
        return {Kind::Network, "dns_failed"};
    // The stream category includes a TLS stream cut off without its closing message, which
    // therefore reads "tls_failed" and not "connection_lost".
    if (error.category() == asio::error::get_ssl_category() || error.category() == asio::ssl::error::get_stream_category())
        return {Kind::Network, "tls_failed"};
    if (error == asio::error::connection_refused || error == asio::error::host_unreachable ||
        error == asio::error::network_unreachable || error == asio::error::address_family_not_supported)
        return {Kind::Network, "connect_failed"};
    if (error == asio::error::eof || error == asio::error::connection_reset ||
        error == asio::error::connection_aborted || error == asio::error::broken_pipe ||
        error == beast::websocket::error::closed)
        return {Kind::Network, "connection_lost"};
    return {Kind::Network, "network_error"};
}

} // namespace

zg::Error errorFromCurl(int curlCode, const std::string& what, const CancelToken& cancel) {
    // Tested ahead of the table, so a cancel that surfaces as a receive error is not reported as a
    // lost connection.
    if (cancel.cancelled() || curlCode == CURLE_ABORTED_BY_CALLBACK) return cancelledError();
    Mapping mapping = mapCurl(curlCode);
    // A result code comes only from a library that was loaded.
    const CurlLibrary* curl = loadCurlLibrary();
    // Without the library the number in the suffix still tells failures apart, as in "libcurl
    // error (error 28)".
    const char* described = curl ? curl->easy_strerror(static_cast<CURLcode>(curlCode)) : "libcurl error";
    std::string text = withCode(described, curlCode);
    return zg::Error(mapping.kind, mapping.code, what + ": " + text, 0);
}

std::string socketErrorText(const boost::system::error_code& error) {
    return withCode(error.message(), error.value());
}

zg::Error errorFromSocket(const boost::system::error_code& error, const std::string& what) {
    // Asio completes a pending operation with this code when it is cancelled or its socket is
    // closed.
    if (error == boost::asio::error::operation_aborted) return cancelledError();
    Mapping mapping = mapSocket(error);
    // The code is compared as text because == on the pointers would compare addresses. A timeout
    // gets the fixed wording here, without library text or number, while errorFromCurl keeps both.
    if (std::string(mapping.code) == "timeout") return timeoutError(what);
    return zg::Error(mapping.kind, mapping.code, what + ": " + socketErrorText(error), 0);
}

zg::Error cancelledError() { return zg::Error(Kind::Cancelled, "cancelled", "request cancelled", 0); }

zg::Error timeoutError(const std::string& what) { return zg::Error(Kind::Network, "timeout", what + ": timed out", 0); }

} // namespace zg::platform::desktop
