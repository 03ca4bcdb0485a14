/*
 * Builds request paths piece by piece and hands them to the session. A bad identifier does not
 * stop the chain; it is remembered in the path, and send() turns it into an error for the
 * completion.
 */
#include "features/developer/api/request_frame.h"

#include "services/api_client.h"

namespace zg::features::developer::detail {

RequestPath& RequestPath::literal(std::string_view text) {
    text_ += text;
    return *this;
}

RequestPath& RequestPath::segment(const std::string& id) {
    if (id.empty() || id == "." || id == "..") {
        // Keeps the first refusal; later pieces may still be appended, but send() never uses that
        // text.
        if (!refused_) refused_ = Error(Error::Kind::InvalidData, "invalid_id", "The item's identifier is missing or not valid.");
        return *this;
    }
    text_ += services::urlEncode(id);
    return *this;
}

RequestPath& RequestPath::text(std::string_view nameAndSeparator, std::string_view value) {
    text_ += nameAndSeparator;
    text_ += services::urlEncode(value);
    return *this;
}

RequestPath& RequestPath::number(std::string_view nameAndSeparator, long long value) {
    text_ += nameAndSeparator;
    text_ += std::to_string(value);
    return *this;
}

void send(DevSession& session, const char* method, const RequestPath& path, nlohmann::json body,
          DevSession::JsonCallback completion) {
    // Runs the completion before send() returns, so callers must be ready for that.
    if (path.refused()) return completion(fail(*path.refused()));
    session.call(method, path.str(), std::move(body), std::move(completion), {});
}

} // namespace zg::features::developer::detail
