#include "core/text.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeRelativePath, Table) {
    struct Case { std::string path; bool ok; };
    const std::string long260 = std::string(255, 'a') + "/bcde";
    const Case cases[] = {
        {"", false}, {long260, true}, {long260 + "f", false},
        {"/a", false}, {"\\a", false}, {"a/", false},
        {"a/b/c.txt", true}, {"a/../b", false}, {"./a", false}, {"a//b", false},
        {"a/b.", false}, {"a/b ", false}, {"a\\b", false}, {"C:/x", false},
        {"a/b\x1f", false}, {"\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac", true},
        {"aux", false}, {"AUX.dat", false}, {"dir/com3.txt", false}, {"Lpt1.log", false},
        {"auxiliary", true}, {"com0", true}, {"com10", true}, {".con", true}, {"console", true},
        {"a|b", false}, {"a?b", false}, {"a\"b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(zg::isSafeRelativePath(c.path), c.ok) << c.path;
}

TEST(Utf8, WellFormedOnly) {
    EXPECT_TRUE(zg::isValidUtf8(""));
    EXPECT_TRUE(zg::isValidUtf8("plain \xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xae"));
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80", "\xff"})
        EXPECT_FALSE(zg::isValidUtf8(bad)) << bad;
}

TEST(CaseFolding, AsciiOnly) {
    EXPECT_TRUE(zg::iequals("Hello", "hELLO"));
    EXPECT_FALSE(zg::iequals("abc", "abcd"));
    EXPECT_TRUE(zg::icontains("anything", ""));
    EXPECT_TRUE(zg::icontains("Store", "OR"));
    EXPECT_FALSE(zg::icontains("ab", "abc"));
    EXPECT_EQ(zg::toLower("A\xc3\x89Z"), "a\xc3\x89z");
}

} // namespace
