/*
 * Appends CBOR items to one byte buffer in call order; every item except a boolean starts with a
 * head that holds its kind and its value, length or count.
 */
#include "platform/desktop/cbor_writer.h"

namespace zg::platform::desktop {

void CborWriter::head(std::uint8_t major, std::uint64_t value) {
    std::uint8_t type = static_cast<std::uint8_t>(major << 5);
    if (value < 24) {
        out_.push_back(static_cast<std::uint8_t>(type | value));
        return;
    }
    // The shortest width that fits keeps the form canonical: 500 takes two bytes, so major 0 gives
    // 19 01 F4, high byte first.
    int width = value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
    std::uint8_t info = width == 1 ? 24 : width == 2 ? 25 : width == 4 ? 26 : 27;
    out_.push_back(static_cast<std::uint8_t>(type | info));
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void CborWriter::integer(std::int64_t value) {
    if (value >= 0) head(0, static_cast<std::uint64_t>(value));
    else head(1, static_cast<std::uint64_t>(-(value + 1)));
}

void CborWriter::bytes(std::span<const std::uint8_t> value) {
    head(2, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void CborWriter::text(std::string_view value) {
    head(3, value.size());
    out_.insert(out_.end(), value.begin(), value.end());
}

void CborWriter::map(std::uint64_t pairs) { head(5, pairs); }

void CborWriter::array(std::uint64_t items) { head(4, items); }

void CborWriter::boolean(bool value) { out_.push_back(value ? 0xF5 : 0xF4); }

} // namespace zg::platform::desktop
