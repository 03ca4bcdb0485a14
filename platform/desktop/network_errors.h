#pragma once
// How failures of libcurl, Asio and OpenSSL become the network error codes that
// callers branch on ("timeout", "dns_failed", "connect_failed", "tls_failed",
// "connection_lost", "cancelled", "invalid_url", "network_error").
#include <string>

#include <boost/system/error_code.hpp>

#include "core/cancel_token.h"
#include "core/error.h"

namespace zg::platform::desktop {

// Kind and code for a libcurl result code (CURLcode as int); the message is what,
// ": " and the library's text with " (error N)". A raised token or an aborted
// transfer gives "request cancelled" whatever the code.
zg::Error errorFromCurl(int curlCode, const std::string& what, const CancelToken& cancel);

// The same table for socket, resolver, TLS and WebSocket library errors.
zg::Error errorFromSocket(const boost::system::error_code& error, const std::string& what);

// The library's text of an Asio/OpenSSL/Beast error, by the errorText trimming
// rule, with " (error N)".
std::string socketErrorText(const boost::system::error_code& error);

zg::Error cancelledError();
// Kind 1 "timeout", the step word followed by ": timed out".
zg::Error timeoutError(const std::string& what);

} // namespace zg::platform::desktop
