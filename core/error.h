#pragma once
// The one error value of the program and the result convention built on it.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace zg {

struct Error {
    enum class Kind : std::int32_t {
        Network = 1,
        Server = 2,
        Unauthorized = 3,
        Cancelled = 4,
        Io = 5,
        Integrity = 6,
        InvalidData = 7,
        NotFound = 8,
        NoSpace = 9,
        Unsupported = 10,
        Internal = 11,
    };

    Kind kind = Kind::Internal;
    std::string code;
    std::string message;
    int status = 0;

    Error() = default;
    Error(Kind kind, std::string code, std::string message, int status = 0)
        : kind(kind), code(std::move(code)), message(std::move(message)), status(status) {}

    friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for the failing side of a result: `return zg::fail(Error::Kind::Io, "io_error", "...")`.
inline std::unexpected<Error> fail(Error::Kind kind, std::string code, std::string message, int status = 0) {
    return std::unexpected<Error>(Error(kind, std::move(code), std::move(message), status));
}
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

} // namespace zg
