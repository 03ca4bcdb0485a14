#pragma once
// Lenient member readers for developer answers: a member that is missing, null or of
// the wrong JSON type gives the caller's default, never an exception. Every developer
// record reader is built from these, so one rule decides what "missing" means.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zg::features::developer {

// The member's value, or null when `value` is not an object, the key is absent (exact,
// case-sensitive) or the member is null.
const nlohmann::json* jsonField(const nlohmann::json& value, const char* key);

// A JSON string unchanged; a JSON integer as signed decimal text (unsigned values above
// INT64_MAX reinterpreted as signed); anything else an empty text.
std::string jsonString(const nlohmann::json& value, const char* key);

// An integer as is (unsigned reinterpreted as signed), a float truncated toward zero
// (saturated outside the 64-bit range, NaN gives 0); anything else 0.
std::int64_t jsonInt64(const nlohmann::json& value, const char* key);

// As jsonInt64, but where that gives 0 for a missing or non-numeric member this gives
// `fallback`. A numeric member always wins, 0 included.
std::int64_t jsonInt(const nlohmann::json& value, const char* key, std::int64_t fallback);

// The member when it is a JSON boolean, else `fallback`.
bool jsonBool(const nlohmann::json& value, const char* key, bool fallback);

// The string elements of an array member in order; other elements skipped.
std::vector<std::string> jsonStrings(const nlohmann::json& value, const char* key);

// The list of an answer: the "items" array of an object, the answer itself when it is an
// array, otherwise one shared empty array. Never copies.
const nlohmann::json& itemsOf(const nlohmann::json& answer);

// Keeps the low 32 bits as a two's-complement number, the way 32-bit record fields are
// filled from 64-bit readers.
std::int32_t lowBits32(std::int64_t value);

// One record per element of itemsOf(answer), in order; non-object elements give records
// of defaults because every lookup in them counts as missing.
template <class Record, class Reader>
std::vector<Record> readList(const nlohmann::json& answer, Reader reader) {
    const nlohmann::json& items = itemsOf(answer);
    std::vector<Record> out;
    out.reserve(items.size());
    for (const nlohmann::json& element : items) out.push_back(reader(element));
    return out;
}

// One page of a paged developer list.
template <class T>
struct Page {
    std::vector<T> items;
    std::int32_t total = 0;
    std::int32_t offset = 0;
    std::int32_t limit = 0;

    friend bool operator==(const Page&, const Page&) = default;
};

// The counters come from the answer itself; a missing "total" counts the items read.
template <class T, class Reader>
Page<T> readPage(const nlohmann::json& answer, Reader reader) {
    Page<T> page;
    page.items = readList<T>(answer, reader);
    page.total = lowBits32(jsonInt(answer, "total", static_cast<std::int64_t>(page.items.size())));
    page.offset = lowBits32(jsonInt64(answer, "offset"));
    page.limit = lowBits32(jsonInt64(answer, "limit"));
    return page;
}

} // namespace zg::features::developer
