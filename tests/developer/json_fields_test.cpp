// The lenient member readers every developer record is built from.
#include "features/developer/records/json_fields.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zg::features::developer;
using nlohmann::json;

namespace {

struct MemberCase {
    const char* document;  // the object holding member "v"
    const char* text;
    std::int64_t int64;
    std::int64_t intWithFallback5;
    bool boolWithFallbackTrue;
};

} // namespace

TEST(DeveloperJsonFields, EachJsonTypeReadsAsItsFieldType) {
    const MemberCase cases[] = {
        {R"({"v": "abc"})", "abc", 0, 5, true},
        {R"({"v": 42})", "42", 42, 42, true},
        {R"({"v": -7})", "-7", -7, -7, true},
        {R"({"v": 18446744073709551615})", "-1", -1, -1, true},
        {R"({"v": 4.5})", "", 4, 4, true},
        {R"({"v": 1.0})", "", 1, 1, true},
        {R"({"v": 7.9})", "", 7, 7, true},
        {R"({"v": -7.9})", "", -7, -7, true},
        {R"({"v": 1e300})", "", std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(), true},
        {R"({"v": 0})", "0", 0, 0, true},
        {R"({"v": "12"})", "12", 0, 5, true},
        {R"({"v": true})", "", 0, 5, true},
        {R"({"v": false})", "", 0, 5, false},
        {R"({"v": {}})", "", 0, 5, true},
        {R"({"v": []})", "", 0, 5, true},
        {R"({"v": null})", "", 0, 5, true},
        {R"({})", "", 0, 5, true},
        {R"(["v"])", "", 0, 5, true},
        {R"("v")", "", 0, 5, true},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.document);
        const json value = json::parse(c.document);
        EXPECT_EQ(jsonString(value, "v"), c.text);
        EXPECT_EQ(jsonInt64(value, "v"), c.int64);
        EXPECT_EQ(jsonInt(value, "v", 5), c.intWithFallback5);
        EXPECT_EQ(jsonBool(value, "v", true), c.boolWithFallbackTrue);
    }
    EXPECT_EQ(jsonField(json::parse(R"({"V": 1})"), "v"), nullptr) << "keys match case-sensitively";
}

TEST(DeveloperJsonFields, StringListsKeepOnlyStrings) {
    EXPECT_EQ(jsonStrings(json::parse(R"({"v": ["a", 1, null, "b", ["c"]]})"), "v"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(jsonStrings(json::parse(R"({"v": "a"})"), "v").empty());
    EXPECT_TRUE(jsonStrings(json::parse(R"({"v": null})"), "v").empty());
}

TEST(DeveloperJsonFields, ListAndPageShapes) {
    EXPECT_EQ(itemsOf(json::parse(R"({"items": [1, 2]})")).size(), 2u);
    EXPECT_EQ(itemsOf(json::parse(R"([1, 2, 3])")).size(), 3u);
    for (const char* noList : {R"({"items": {}})", R"({"items": null})", R"({})", R"("x")", "5", "true", "null"})
        EXPECT_TRUE(itemsOf(json::parse(noList)).empty()) << noList;

    const auto read = [](const json& element) { return jsonString(element, "id"); };
    Page<std::string> page = readPage<std::string>(json::parse(R"({"items": [{"id": "a"}, 3], "total": "12"})"), read);
    EXPECT_EQ(page.items, (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(page.total, 2) << "a non-numeric total falls back to the count read";
    EXPECT_EQ(page.offset, 0);
    EXPECT_EQ(page.limit, 0);

    page = readPage<std::string>(json::parse(R"({"items": [{}, {}], "total": 0, "offset": 50, "limit": 25})"), read);
    EXPECT_EQ(page.total, 0) << "a numeric 0 wins over the fall-back";
    EXPECT_EQ(page.offset, 50);
    EXPECT_EQ(page.limit, 25);

    page = readPage<std::string>(json::parse(R"([{}, {}, {}])"), read);
    EXPECT_EQ(page.total, 3);

    page = readPage<std::string>(json::parse(R"({"items": [], "total": 4294967301})"), read);
    EXPECT_EQ(page.total, 5) << "32-bit fields keep the low 32 bits";
}
