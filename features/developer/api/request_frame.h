#pragma once
// What every DevApi endpoint shares: request paths whose identifiers are checked and
// encoded as one segment each, the adapter from a JSON answer to a typed result, and the
// hand-off to the developer session.
#include "features/developer/api/dev_api.h"
#include "features/developer/session/dev_session.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zg::features::developer::detail {

// A path below "/v1" with its query, built piece by piece. The first refused
// identifier makes the whole path refused.
class RequestPath {
public:
    explicit RequestPath(std::string_view literal) : text_(literal) {}

    RequestPath& literal(std::string_view text);
    // One path segment, percent-encoded ("/" too), never trimmed. Refused only when it is
    // empty, "." or "..": the server would see another endpoint's path.
    RequestPath& segment(const std::string& id);
    // `nameAndSeparator` as is (such as "&q="), then the value percent-encoded.
    RequestPath& text(std::string_view nameAndSeparator, std::string_view value);
    RequestPath& number(std::string_view nameAndSeparator, long long value);

    const std::optional<Error>& refused() const { return refused_; }
    const std::string& str() const { return text_; }

private:
    std::string text_;
    std::optional<Error> refused_;
};

// A refused path answers the completion at once and sends nothing. No developer
// request carries an idempotency key.
void send(DevSession& session, const char* method, const RequestPath& path, nlohmann::json body,
          DevSession::JsonCallback completion);

// An error passes through unchanged; an answer goes through `parse`, which reads every
// JSON value (an empty body arrives as null) and has no error of its own.
template <class T>
DevSession::JsonCallback adapt(DevCallback<T> callback, std::function<T(const nlohmann::json&)> parse) {
    return [callback = std::move(callback), parse = std::move(parse)](Result<nlohmann::json> answer) {
        if (!answer) return callback(fail(std::move(answer.error())));
        callback(parse(*answer));
    };
}

// Removals and actions: any successful answer, an empty one included, is true.
inline DevSession::JsonCallback accepted(DevCallback<bool> callback) {
    return adapt<bool>(std::move(callback), [](const nlohmann::json&) { return true; });
}

} // namespace zg::features::developer::detail
