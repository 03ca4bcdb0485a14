#include "core/secret_text.h"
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

// A text kept in the string's own buffer stays where it was after the wipe, so what the wipe
// left there can be read back: nothing of the secret, also past a length it shrank to.
TEST(WipeSecret, LeavesNoByteOfTheTextInItsStorage) {
    struct Case {
        const char* name;
        std::string secret;
        std::size_t shrunkTo;
    };
    const Case cases[] = {
        {"whole", "4729", 4},
        {"shrank after a longer one was typed", "918273645546372", 3},
        {"emptied", "55555", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every byte of the buffer is set, the ones past the text too.
        std::string secret(std::string().capacity(), '#');
        secret = c.secret;
        const char* storage = secret.data();
        const std::size_t room = secret.capacity();
        secret.resize(c.shrunkTo);
        zg::wipeSecret(secret);
        EXPECT_TRUE(secret.empty());
        ASSERT_EQ(secret.data(), storage) << "the text left its own buffer; its bytes cannot be read back";
        for (std::size_t i = 0; i < room; ++i) EXPECT_EQ(storage[i], '\0') << "byte " << i;
    }
}

} // namespace
