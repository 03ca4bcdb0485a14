/*
 * Feeds hand-written bytes to the CBOR reader and checks both what it decodes and what it refuses.
 * readCborExactly wants one item that fills the whole input, while readCbor takes the first item
 * and can report how many bytes it used. A refusal comes back as a result that tests false.
 */
#include "core/cbor_reader.h"

#include <gtest/gtest.h>

namespace {

using zg::Bytes;
using zg::CborValue;

TEST(CborReader, ReadsWhatAuthenticatorsSend) {
    // {1: "packed", -2: h'0102', "ok": [true, false, null], 24: -25, 4294967296: 0}
    const Bytes map = {0xA5, 0x01, 0x66, 'p', 'a', 'c', 'k', 'e', 'd', 0x21, 0x42, 0x01, 0x02, 0x62, 'o', 'k',
                       0x83, 0xF5, 0xF4, 0xF6, 0x18, 0x18, 0x38, 0x18, 0x1B, 0, 0, 0, 1, 0, 0, 0, 0, 0x00};
    auto value = zg::readCborExactly(map);
    ASSERT_TRUE(value && value->isMap());
    EXPECT_EQ(value->find(1)->text, "packed");
    EXPECT_EQ(value->find(-2)->bytes, (Bytes{1, 2}));
    const CborValue* list = value->find("ok");
    ASSERT_TRUE(list && list->isArray() && list->items.size() == 3);
    EXPECT_TRUE(list->items[0].isTrue());
    EXPECT_FALSE(list->items[1].isTrue());
    EXPECT_EQ(list->items[2].type, CborValue::Type::Null);
    // CBOR stores a negative integer as -1 - n: 0x38 0x18 carries n = 24, hence -25.
    EXPECT_EQ(value->find(24)->integer, -25);
    EXPECT_EQ(value->find(4294967296LL)->integer, 0);
    EXPECT_EQ(value->find(2), nullptr);
    // This text is a value in the map, not a key, so the lookup finds nothing.
    EXPECT_EQ(value->find("packed"), nullptr);

    // Items that follow one another: the first reports what it used.
    const Bytes two = {0x42, 0xAA, 0xBB, 0x01};
    std::size_t used = 0;
    auto first = zg::readCbor(two, &used);
    ASSERT_TRUE(first && first->isBytes());
    // The head 0x42 and its two bytes; the 0x01 after them is left unread.
    EXPECT_EQ(used, 3u);
    EXPECT_FALSE(zg::readCborExactly(two)) << "trailing bytes are refused when one item is expected";
}

TEST(CborReader, RefusesMalformedOrUnsupportedInput) {
    // Seventeen one-item arrays around a 0: one level more than the 16 allowed.
    Bytes deep(17, 0x81);
    deep.push_back(0x00);
    const std::pair<const char*, Bytes> cases[] = {
        {"empty", {}},
        {"truncated text", {0x63, 'a', 'b'}},
        {"length beyond the data", {0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {"array count beyond the data", {0x9B, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"map missing a value", {0xA1, 0x01}},
        {"indefinite length", {0x5F, 0x41, 0x00, 0xFF}},
        {"tag", {0xC0, 0x00}},
        {"float", {0xF9, 0x3C, 0x00}},
        {"integer beyond int64", {0x1B, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"nesting deeper than 16", deep},
    };
    // readCbor accepts trailing bytes, so each refusal here comes from the item itself.
    for (const auto& [name, data] : cases) EXPECT_FALSE(zg::readCbor(data)) << name;
}

} // namespace
