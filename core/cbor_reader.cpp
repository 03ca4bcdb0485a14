/*
 * Decodes CBOR bytes into a tree of CborValue. readCbor starts a Reader whose item() takes a head
 * byte, then its argument, then the contents, calling itself for array elements and map pairs. All
 * levels share one position, so the order of reads is the order of the data. A failure at any
 * level travels up as false and the partly filled tree is dropped.
 */
#include "core/cbor_reader.h"

#include <limits>

namespace zg {

namespace {

constexpr int kMaxDepth = 16;

class Reader {
public:
    explicit Reader(ByteSpan data) : data_(data) {}
    std::size_t position() const { return pos_; }

    // The outermost item has depth 0, so a number inside 16 nested arrays is accepted and one
    // inside 17 is refused. The limit also bounds the recursion on the stack.
    bool item(CborValue& out, int depth) {
        if (depth > kMaxDepth || pos_ >= data_.size()) return false;
        const std::uint8_t initial = data_[pos_++];
        // The top three bits give the kind, the low five the argument or its width: 0x82 is major
        // 4 with info 2, an array of two items.
        const std::uint8_t major = initial >> 5;
        const std::uint8_t info = initial & 0x1F;
        if (major == 7) return simple(out, info);
        std::uint64_t argument = 0;
        if (!readArgument(info, argument)) return false;
        switch (major) {
        case 0:
            if (argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
            out.type = CborValue::Type::Integer;
            out.integer = static_cast<std::int64_t>(argument);
            return true;
        case 1:
            if (argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
            out.type = CborValue::Type::Integer;
            // Argument n stands for -1 - n, so 0 gives -1. The largest argument let through gives
            // exactly the int64 minimum, without overflow.
            out.integer = -1 - static_cast<std::int64_t>(argument);
            return true;
        case 2:
        case 3: {
            // Compared with the bytes left rather than added to pos_, since a huge argument could
            // wrap the sum.
            if (argument > data_.size() - pos_) return false;
            const auto* begin = data_.data() + pos_;
            pos_ += static_cast<std::size_t>(argument);
            if (major == 2) {
                out.type = CborValue::Type::Bytes;
                out.bytes.assign(begin, begin + argument);
            } else {
                out.type = CborValue::Type::Text;
                out.text.assign(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(argument));
            }
            return true;
        }
        case 4:
            // Every item takes at least one byte: a count beyond what is left is a lie.
            if (argument > data_.size() - pos_) return false;
            out.type = CborValue::Type::Array;
            out.items.resize(static_cast<std::size_t>(argument));
            for (CborValue& element : out.items)
                if (!item(element, depth + 1)) return false;
            return true;
        case 5:
            // A pair takes at least two bytes, hence the half. Checking before the resize keeps a
            // short input from asking for a huge allocation.
            if (argument > (data_.size() - pos_) / 2) return false;
            out.type = CborValue::Type::Map;
            out.entries.resize(static_cast<std::size_t>(argument));
            for (auto& [key, value] : out.entries)
                if (!item(key, depth + 1) || !item(value, depth + 1)) return false;
            return true;
        default:
            return false;  // tags
        }
    }

private:
    bool readArgument(std::uint8_t info, std::uint64_t& value) {
        if (info < 24) {
            value = info;
            return true;
        }
        // Info 28 to 31, which includes the indefinite-length marker, gives width 0 and is
        // refused. For 0x19 0x01 0x00 the width is 2 and the value 256.
        int width = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (width == 0 || data_.size() - pos_ < static_cast<std::size_t>(width)) return false;
        value = 0;
        for (int i = 0; i < width; ++i) value = (value << 8) | data_[pos_++];
        return true;
    }

    static bool simple(CborValue& out, std::uint8_t info) {
        if (info == 20 || info == 21) {
            out.type = CborValue::Type::Boolean;
            out.integer = info == 21 ? 1 : 0;
            return true;
        }
        if (info == 22) {
            out.type = CborValue::Type::Null;
            return true;
        }
        return false;
    }

    ByteSpan data_;
    // Never passes data_.size(), because each advance follows a length check; the subtractions
    // above rely on this to avoid wrapping.
    std::size_t pos_ = 0;
};

} // namespace

const CborValue* CborValue::find(std::int64_t key) const {
    if (!isMap()) return nullptr;
    // Reading does not refuse duplicate keys; the first match wins.
    for (const auto& [k, v] : entries)
        if (k.isInteger() && k.integer == key) return &v;
    return nullptr;
}

const CborValue* CborValue::find(std::string_view key) const {
    if (!isMap()) return nullptr;
    for (const auto& [k, v] : entries)
        if (k.isText() && k.text == key) return &v;
    return nullptr;
}

std::optional<CborValue> readCbor(ByteSpan data, std::size_t* used) {
    Reader reader(data);
    CborValue value;
    if (!reader.item(value, 0)) return std::nullopt;
    // Written on success only; after a failure the caller's value is unchanged.
    if (used) *used = reader.position();
    return value;
}

std::optional<CborValue> readCborExactly(ByteSpan data) {
    std::size_t used = 0;
    auto value = readCbor(data, &used);
    if (!value || used != data.size()) return std::nullopt;
    return value;
}

} // namespace zg
