#pragma once
// A reader for the CBOR that authenticators speak (RFC 8949 without tags, floats or
// indefinite lengths): integers, byte and text strings, arrays, maps, booleans, null.
#include "core/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zg {

struct CborEntry;

struct CborValue {
    enum class Type { Integer, Bytes, Text, Array, Map, Boolean, Null };
    Type type = Type::Null;
    std::int64_t integer = 0;  // Integer; also 0/1 for Boolean
    Bytes bytes;               // Bytes
    std::string text;          // Text
    std::vector<CborValue> items;                           // Array
    std::vector<CborEntry> entries;  // Map, in the order read

    bool isInteger() const { return type == Type::Integer; }
    bool isBytes() const { return type == Type::Bytes; }
    bool isText() const { return type == Type::Text; }
    bool isArray() const { return type == Type::Array; }
    bool isMap() const { return type == Type::Map; }
    bool isTrue() const { return type == Type::Boolean && integer == 1; }

    // Map lookups by integer or text key; null when absent or not a map.
    const CborValue* find(std::int64_t key) const;
    const CborValue* find(std::string_view key) const;
};

// One key and its value. A named record rather than a pair of CborValue: a pair's members
// must be complete where the pair is named, and CborValue is not yet complete inside itself.
struct CborEntry {
    CborValue key;
    CborValue value;
};

// Reads one item from the front of `data`. `used` (when given) receives the number of
// bytes it took, so items that follow one another can be read in turn. Empty on
// malformed input, unsupported items, integers beyond int64, or nesting deeper than 16.
std::optional<CborValue> readCbor(ByteSpan data, std::size_t* used = nullptr);
// The whole of `data` must be exactly one item.
std::optional<CborValue> readCborExactly(ByteSpan data);

} // namespace zg
