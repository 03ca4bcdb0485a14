/*
 * Looks up members of JSON values and converts them without throwing on an unexpected shape. The
 * typed readers go through jsonField, so a non-object, an absent key and a null all reach them as
 * a null pointer. They then test the JSON type before converting. Numbers meet in one signed
 * 64-bit form, which lowBits32 can narrow.
 */
#include "features/developer/records/json_fields.h"

#include <cmath>
#include <limits>

namespace zg::features::developer {

using nlohmann::json;

const json* jsonField(const json& value, const char* key) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(key);
    if (it == value.end() || it->is_null()) return nullptr;
    // Points into value, so it is usable only while value lives and is not changed.
    return &*it;
}

namespace {

std::int64_t signedOf(const json& number) {
    // 18446744073709551615 comes out as -1.
    if (number.is_number_unsigned()) return static_cast<std::int64_t>(number.get<std::uint64_t>());
    return number.get<std::int64_t>();
}

std::int64_t truncated(double value) {
    // NaN must be caught first: it fails both range tests below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // Saturate instead of converting out of range, which would be undefined.
    if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

} // namespace

std::string jsonString(const json& value, const char* key) {
    const json* member = jsonField(value, key);
    if (member == nullptr) return {};
    if (member->is_string()) return member->get<std::string>();
    // True for unsigned integers as well; a float such as 1.0 falls through to empty text.
    if (member->is_number_integer()) return std::to_string(signedOf(*member));
    return {};
}

std::int64_t jsonInt64(const json& value, const char* key) { return jsonInt(value, key, 0); }

std::int64_t jsonInt(const json& value, const char* key, std::int64_t fallback) {
    const json* member = jsonField(value, key);
    if (member == nullptr) return fallback;
    if (member->is_number_integer()) return signedOf(*member);
    // A float beats the fallback even when it truncates to 0: 0.7 with fallback 30 gives 0.
    if (member->is_number_float()) return truncated(member->get<double>());
    return fallback;
}

bool jsonBool(const json& value, const char* key, bool fallback) {
    const json* member = jsonField(value, key);
    if (member == nullptr || !member->is_boolean()) return fallback;
    return member->get<bool>();
}

std::vector<std::string> jsonStrings(const json& value, const char* key) {
    std::vector<std::string> out;
    const json* member = jsonField(value, key);
    if (member == nullptr || !member->is_array()) return out;
    for (const json& element : *member)
        if (element.is_string()) out.push_back(element.get<std::string>());
    return out;
}

const json& itemsOf(const json& answer) {
    // A function-local static: made once, thread-safe, never changed, destroyed at exit.
    static const json empty = json::array();
    if (answer.is_array()) return answer;
    if (answer.is_object()) {
        const auto it = answer.find("items");
        if (it != answer.end() && it->is_array()) return *it;
    }
    // Unlike this array, the references returned above live only as long as answer.
    return empty;
}

// Wraps instead of saturating: 4294967297 gives 1 and 2147483648 gives -2147483648.
std::int32_t lowBits32(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

} // namespace zg::features::developer
