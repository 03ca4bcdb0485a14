#pragma once
// Table helpers for record reader tests: JSON text in, exact problem text out.
#include "core/error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <type_traits>

namespace zg::test {

struct BadInput {
    const char* json;
    const char* message;
};

inline nlohmann::json parseJson(const char* text) { return nlohmann::json::parse(text); }

// Every input fails with InvalidData, "invalid_data", status 0 and exactly `message`.
template <class Reader>
void expectProblems(Reader reader, std::initializer_list<BadInput> cases) {
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.json);
        auto result = reader(parseJson(c.json));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, Error::Kind::InvalidData);
        EXPECT_EQ(result.error().code, "invalid_data");
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().status, 0);
    }
}

// The record read from `text`, failing the test when it does not read.
template <class Reader>
auto readOk(Reader reader, const char* text) {
    auto result = reader(parseJson(text));
    EXPECT_TRUE(result.has_value()) << text << ": " << (result ? "" : result.error().message);
    using Record = std::remove_cvref_t<decltype(*result)>;
    return result.has_value() ? *result : Record{};
}

} // namespace zg::test
