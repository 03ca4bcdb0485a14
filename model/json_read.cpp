/*
 * Gives the model parsers typed access to the fields of one JSON object without exceptions for bad
 * input. Each typed read goes through find, which treats null like an absent key, and yields a
 * default when there is nothing usable. A problem is recorded by fail, which keeps the first one,
 * so a parser can read all its fields and check once at the end.
 */
#include "model/json_read.h"

#include "core/format.h"

#include <limits>

namespace zg::model {

namespace {

// Fixed texts, so readInt64 can return one as a plain pointer, with null meaning success.
constexpr const char* kExpectedInteger = "expected an integer";
constexpr const char* kOutOfRange = "integer out of range";

// The signed 64-bit value of a JSON number, or the problem that refuses it.
// Unsigned values above INT64_MAX are refused rather than wrapped, and a double is
// range-checked before it is converted.
const char* readInt64(const nlohmann::json& v, std::int64_t& out) {
    // Comes first because is_number_integer is true for unsigned values too and would read large
    // ones as negative.
    if (v.is_number_unsigned()) {
        auto u = v.get<nlohmann::json::number_unsigned_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kOutOfRange;
        out = static_cast<std::int64_t>(u);
        return nullptr;
    }
    if (v.is_number_integer()) {
        out = v.get<nlohmann::json::number_integer_t>();
        return nullptr;
    }
    if (v.is_number_float()) {
        double x = v.get<double>();
        // [-2^63, 2^63): the doubles whose truncation fits; NaN fails both tests.
        if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return kExpectedInteger;
        auto t = static_cast<std::int64_t>(x);
        // Converting back shows whether a fraction was cut off: 3.0 gives 3 and is accepted, 3.5
        // also gives 3 but differs and is refused.
        if (static_cast<double>(t) != x) return kExpectedInteger;
        out = t;
        return nullptr;
    }
    return kExpectedInteger;
}

} // namespace

// A value that is not an object fails at once, yet the reader stays usable: find then returns null
// for every key, so the reads give defaults.
FieldReader::FieldReader(const nlohmann::json& value, const char* context) : value_(value), context_(context) {
    if (!value_.is_object()) fail("", "expected an object");
}

const nlohmann::json* FieldReader::find(const char* key) const {
    if (!value_.is_object()) return nullptr;
    auto it = value_.find(std::string_view(key));
    if (it == value_.end() || it->is_null()) return nullptr;
    // Points into value_, so it must not be used after that JSON is gone or changed.
    return &*it;
}

void FieldReader::fail(std::string_view key, std::string_view problem) {
    // Later problems are dropped. A recorded message is never empty, as it contains at least ": ",
    // so this test is reliable.
    if (!error_.empty()) return;
    // The 3 is room for '.' and ": ", as in "game.id: missing required field"; with an empty key
    // the dot is left out.
    error_.reserve(std::char_traits<char>::length(context_) + key.size() + problem.size() + 3);
    error_ += context_;
    if (!key.empty()) {
        error_ += '.';
        error_ += key;
    }
    error_ += ": ";
    error_ += problem;
}

Error FieldReader::error() const { return Error(Error::Kind::InvalidData, "invalid_data", error_, 0); }

void FieldReader::require(const char* key) {
    // Presence only; the type is left to the typed read of the same key.
    if (!find(key)) fail(key, "missing required field");
}

std::string FieldReader::string(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return {};
    if (!v->is_string()) {
        fail(key, "expected a string");
        return {};
    }
    return v->get_ref<const std::string&>();
}

void FieldReader::stringOr(const char* key, std::string& field) {
    std::string text = string(key);
    // A wrong type also arrives as empty text, so the field stays as it was while the error is
    // kept.
    if (!text.empty()) field = std::move(text);
}

bool FieldReader::boolean(const char* key, bool fallback) {
    const nlohmann::json* v = find(key);
    if (!v) return fallback;
    // Nothing is converted: 0, 1 and "true" are errors.
    if (!v->is_boolean()) {
        fail(key, "expected a boolean");
        return fallback;
    }
    return v->get<bool>();
}

std::int64_t FieldReader::int64(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return 0;
    std::int64_t out = 0;
    if (const char* problem = readInt64(*v, out)) {
        fail(key, problem);
        return 0;
    }
    return out;
}

std::int32_t FieldReader::int32(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return 0;
    std::int64_t out = 0;
    if (const char* problem = readInt64(*v, out)) {
        fail(key, problem);
        return 0;
    }
    // Checked at 64 bits before narrowing: 2147483648 passes readInt64 but is refused here, where
    // the cast would change its value.
    if (out < std::numeric_limits<std::int32_t>::min() || out > std::numeric_limits<std::int32_t>::max()) {
        fail(key, kOutOfRange);
        return 0;
    }
    return static_cast<std::int32_t>(out);
}

std::int64_t FieldReader::time(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return 0;
    // Integers are taken as they are, and text goes through parseIsoTime. Floats match neither
    // branch, so 5.0 is refused here although int64 accepts it.
    if (v->is_number_integer()) {
        std::int64_t out = 0;
        if (const char* problem = readInt64(*v, out)) {
            fail(key, problem);
            return 0;
        }
        return out;
    }
    if (v->is_string()) {
        if (auto parsed = parseIsoTime(v->get_ref<const std::string&>())) return *parsed;
        fail(key, "malformed RFC 3339 timestamp");
        return 0;
    }
    fail(key, "expected an RFC 3339 timestamp");
    return 0;
}

double FieldReader::number(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return 0.0;
    if (!v->is_number()) {
        fail(key, "expected a number");
        return 0.0;
    }
    // Integers are accepted too, but beyond 2^53 a double may round them.
    return v->get<double>();
}

std::int64_t FieldReader::nonNegative(const char* key) {
    std::int64_t value = int64(key);
    // Absent and failed reads arrive as 0, so only a value really sent below zero fails here.
    if (value < 0) {
        fail(key, "expected a non-negative integer");
        return 0;
    }
    return value;
}

// Null means either absent or of the wrong type; only the second leaves an error.
const nlohmann::json* FieldReader::object(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return nullptr;
    if (!v->is_object()) {
        fail(key, "expected an object");
        return nullptr;
    }
    return v;
}

const nlohmann::json* FieldReader::array(const char* key) {
    const nlohmann::json* v = find(key);
    if (!v) return nullptr;
    if (!v->is_array()) {
        fail(key, "expected an array");
        return nullptr;
    }
    return v;
}

std::vector<std::string> FieldReader::strings(const char* key) {
    std::vector<std::string> out;
    const nlohmann::json* items = array(key);
    if (!items) return out;
    out.reserve(items->size());
    for (const auto& element : *items) {
        if (element.is_string()) {
            out.push_back(element.get_ref<const std::string&>());
            continue;
        }
        // Objects may stand in for strings, slug before name: ["rpg", {"slug": "indie"}, {"name":
        // "Action"}] gives rpg, indie, Action.
        if (element.is_object()) {
            auto slug = element.find("slug");
            if (slug != element.end() && slug->is_string()) {
                out.push_back(slug->get_ref<const std::string&>());
                continue;
            }
            auto name = element.find("name");
            if (name != element.end() && name->is_string()) {
                out.push_back(name->get_ref<const std::string&>());
                continue;
            }
        }
        // The loop goes on after a bad element, so the returned list may lack entries and counts
        // only if the reader has not failed.
        fail(key, "expected strings");
    }
    return out;
}

} // namespace zg::model
