#pragma once
// Lower-case hex and Base64 (standard alphabet out; standard and URL-safe in).
#include "core/bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace zg {

std::string toHex(ByteSpan data);
// The value of one hex digit of either case; -1 for any other character.
int hexDigitValue(char c);
std::optional<Bytes> fromHex(std::string_view text);

std::string base64Encode(ByteSpan data);
// Padding optional; '-' and '_' accepted for '+' and '/'.
std::optional<Bytes> base64Decode(std::string_view text);

} // namespace zg
