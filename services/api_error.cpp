/*
 * Turns a failing HTTP answer into an Error, taking code and message independently from the body's
 * "error" object and filling whichever is missing or empty from the status.
 */
#include "services/api_client.h"
#include "core/json_reader.h"

namespace zg::services {

namespace {

std::string codeForStatus(int status) {
    switch (status) {
    case 400: return "invalid_request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not_found";
    case 409: return "conflict";
    case 412: return "precondition_failed";
    case 413: return "payload_too_large";
    case 426: return "upgrade_required";
    case 429: return "rate_limited";
    default: break;
    }
    // Statuses from 500 up share one code; others outside the table keep their number, so 418
    // gives "http_418".
    if (status >= 500) return "internal";
    return "http_" + std::to_string(status);
}

} // namespace

Error ApiClient::errorFromResponse(int status, const std::string& body) {
    std::string code;
    std::string message;
    const auto parsed = parseJson(body);
    // A body that is not a JSON object, such as a proxy's HTML page, leaves both strings empty for
    // the fallbacks below.
    if (parsed.is_object()) {
        const auto error = parsed.find("error");
        if (error != parsed.end() && error->is_object()) {
            const auto c = error->find("code");
            if (c != error->end() && c->is_string()) code = c->get<std::string>();
            const auto m = error->find("message");
            if (m != error->end() && m->is_string()) message = m->get<std::string>();
        }
    }
    if (code.empty()) code = codeForStatus(status);
    if (message.empty()) message = "Server returned HTTP " + std::to_string(status);
    // The kind follows the status alone: a 404 is NotFound whatever code the body carries.
    const Error::Kind kind = status == 401   ? Error::Kind::Unauthorized
                             : status == 404 ? Error::Kind::NotFound
                                             : Error::Kind::Server;
    return Error(kind, std::move(code), std::move(message), status);
}

} // namespace zg::services
