#pragma once
// Field-by-field reading of one JSON object into a record. A reader never throws
// and never stops early: every field is read, the first problem is kept as a
// diagnostic text ("user.privacy: privacy.show_game_activity: expected a
// boolean") and the record reader turns it into one InvalidData error at the end.
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zg::model {

class FieldReader {
public:
    // A value that is not an object records "<context>: expected an object";
    // every key then reads as absent.
    FieldReader(const nlohmann::json& value, const char* context);
    FieldReader(const FieldReader&) = delete;
    FieldReader& operator=(const FieldReader&) = delete;

    // The value of `key`, whatever its type; null when the key is missing or null.
    const nlohmann::json* find(const char* key) const;
    bool has(const char* key) const { return find(key) != nullptr; }

    void require(const char* key);
    std::string string(const char* key);
    // Keeps `field` (its default) unless the key holds a non-empty string.
    void stringOr(const char* key, std::string& field);
    bool boolean(const char* key, bool fallback);
    std::int64_t int64(const char* key);
    std::int32_t int32(const char* key);
    // Unix seconds from an integer, or from date-time text.
    std::int64_t time(const char* key);
    // Any JSON number as a double; anything else records "expected a number".
    double number(const char* key);
    // int64, then a value below zero records "expected a non-negative integer" and reads 0.
    std::int64_t nonNegative(const char* key);
    const nlohmann::json* object(const char* key);
    const nlohmann::json* array(const char* key);
    // Strings, or objects that carry a string "slug" (else "name").
    std::vector<std::string> strings(const char* key);

    // Reads the object under `key` with another record's reader; a failure is
    // recorded under `key` with the inner message. Returns whether `out` was set.
    template <class T, class Reader>
    bool nested(const char* key, Reader&& reader, T& out) {
        const nlohmann::json* inner = object(key);
        if (!inner) return false;
        auto result = reader(*inner);
        if (!result) {
            fail(key, result.error().message);
            return false;
        }
        out = std::move(*result);
        return true;
    }

    // Reads the array under `key` element by element; the first failing element
    // is recorded under `key` and ends the walk (the elements before it stay).
    template <class T, class Reader>
    std::vector<T> list(const char* key, Reader&& readElement) {
        std::vector<T> out;
        const nlohmann::json* items = array(key);
        if (!items) return out;
        out.reserve(items->size());
        for (const auto& element : *items) {
            auto result = readElement(element);
            if (!result) {
                fail(key, result.error().message);
                break;
            }
            out.push_back(std::move(*result));
        }
        return out;
    }

    // Records a problem unless one is already recorded. `key` may be empty.
    void fail(std::string_view key, std::string_view problem);
    bool failed() const { return !error_.empty(); }
    // InvalidData, "invalid_data", the recorded text, status 0.
    Error error() const;
    const std::string& message() const { return error_; }

private:
    const nlohmann::json& value_;
    const char* context_;
    std::string error_;
};

// The error a record reader returns for a recorded problem.
inline std::unexpected<Error> invalidData(std::string message) {
    return fail(Error::Kind::InvalidData, "invalid_data", std::move(message));
}

} // namespace zg::model
