#pragma once
// List answers {"items": [...]} and the catalogue's paged answer.
#include "core/error.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace zg::model {

template <class T>
struct Page {
    std::vector<T> items;
    std::int64_t total = 0;
    std::int64_t offset = 0;
    std::int64_t limit = 0;

    friend bool operator==(const Page&, const Page&) = default;
};

inline Error notAListError() {
    return Error(Error::Kind::InvalidData, "invalid_data", "expected {items:[...]}", 0);
}

// Every element of "items" read with `readElement`, in order; the first element
// that fails is the result, unchanged, and no partial list is ever returned.
// T is the reader's record type unless given: parseItems(body, parseGameSummary).
template <class T = void, class Reader>
auto parseItems(const nlohmann::json& body, const Reader& readElement) {
    using Read = std::invoke_result_t<const Reader&, const nlohmann::json&>;
    using Element = std::conditional_t<std::is_void_v<T>, typename Read::value_type, T>;
    using Out = Result<std::vector<Element>>;
    if (!body.is_object()) return Out(fail(notAListError()));
    auto items = body.find("items");
    if (items == body.end() || !items->is_array()) return Out(fail(notAListError()));
    std::vector<Element> out;
    out.reserve(items->size());
    for (const auto& element : *items) {
        auto result = readElement(element);
        if (!result) return Out(fail(std::move(result.error())));
        out.push_back(std::move(*result));
    }
    return Out(std::move(out));
}

} // namespace zg::model
