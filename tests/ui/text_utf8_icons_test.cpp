/*
 * Checks the UTF-8 helpers against byte strings written out by hand and the icon table against
 * fixed values. No renderer or font file is needed, and the tests share no state. A change to the
 * icon table has to be followed by the counts, code range and sample rows expected here.
 */
#include "ui/icons.h"
#include "ui/utf8.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(Utf8, EncodeByLength) {
    EXPECT_EQ(zui::encodeUtf8(0x41), "A");
    EXPECT_EQ(zui::encodeUtf8(0xE9), "\xC3\xA9");
    EXPECT_EQ(zui::encodeUtf8(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(zui::encodeUtf8(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(zui::encodeUtf8(0xE04D), "\xEE\x81\x8D");
    // A lone surrogate is not refused; it is encoded like other three-byte values.
    EXPECT_EQ(zui::encodeUtf8(0xD800).size(), 3u);
}

TEST(Utf8, CountAndOffsetByLeadBytes) {
    EXPECT_EQ(zui::utf8Length(""), 0u);
    EXPECT_EQ(zui::utf8Length("\xE2\x80\xA6"), 1u);
    // Each byte that is not of the form 10xxxxxx counts as one code point, so a stray 0x80 gives 0
    // and the invalid 0xFF gives 1.
    EXPECT_EQ(zui::utf8Length("\x80"), 0u);
    EXPECT_EQ(zui::utf8Length("\xFF"), 1u);
    // The sixteen-byte path agrees with counting byte by byte at every length.
    std::string mixed;
    // The pattern is 11 bytes long, so within the 220 bytes the sixteen-byte blocks start at each
    // position of it, also in the middle of a code point.
    for (int i = 0; i < 20; ++i) mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x80";
    for (std::size_t len = 0; len <= mixed.size(); ++len) {
        std::size_t expected = 0;
        for (std::size_t i = 0; i < len; ++i) expected += (static_cast<unsigned char>(mixed[i]) & 0xC0) != 0x80;
        ASSERT_EQ(zui::utf8Length(std::string_view(mixed).substr(0, len)), expected) << len;
    }
    EXPECT_EQ(zui::utf8Offset("", 0), 0u);
    EXPECT_EQ(zui::utf8Offset("abc", 0), 0u);
    // The first two code points take 1 + 2 bytes, hence offset 3. A count past the end stops at
    // the text's size, 4.
    EXPECT_EQ(zui::utf8Offset("a\xC3\xA9z", 2), 3u);
    EXPECT_EQ(zui::utf8Offset("a\xC3\xA9z", 3), 4u);
    EXPECT_EQ(zui::utf8Offset("a\xC3\xA9z", 9), 4u);
}

TEST(Icons, TableMatchesTheShippedFont) {
    const auto table = zui::iconTable();
    ASSERT_EQ(table.size(), 1539u);
    EXPECT_EQ(table.front().name, "a-arrow-down");
    EXPECT_EQ(table.back().name, "zoom-out");
    std::set<int> codes;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(table[i - 1].name, table[i].name);
        }
        EXPECT_LE(table[i].name.size(), 34u);
        codes.insert(table[i].codePoint);
    }
    EXPECT_EQ(codes.size(), 1539u);
    EXPECT_EQ(*codes.begin(), 0xE038);
    EXPECT_EQ(*codes.rbegin(), 0xE63A);

    const std::pair<const char*, int> telling[] = {
        {"a-arrow-down", 0xE58A}, {"activity", 0xE038},   {"arrow-right", 0xE04D},
        {"building-2", 0xE290},   {"code-xml", 0xE206},   {"log-out", 0xE112},
        {"mail-check", 0xE365},   {"toilet", 0xE63A},     {"zoom-out", 0xE1B7},
    };
    for (const auto& [name, code] : telling) EXPECT_EQ(zui::iconByName(name), code) << name;
    for (const char* miss : {"Arrow-Right", "arrow", "", "arrow-right ", "zzz"}) EXPECT_EQ(zui::iconByName(miss), 0) << miss;
}

} // namespace
