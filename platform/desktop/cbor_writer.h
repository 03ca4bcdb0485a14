#pragma once
// The few CBOR items authenticator data needs, written in canonical form.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zg::platform::desktop {

class CborWriter {
public:
    void integer(std::int64_t value);
    void bytes(std::span<const std::uint8_t> value);
    void text(std::string_view value);
    // The caller then writes `pairs` keys and values in canonical key order.
    void map(std::uint64_t pairs);
    // The caller then writes `items` values.
    void array(std::uint64_t items);
    void boolean(bool value);

    const std::vector<std::uint8_t>& data() const { return out_; }
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    void head(std::uint8_t major, std::uint64_t value);
    std::vector<std::uint8_t> out_;
};

} // namespace zg::platform::desktop
