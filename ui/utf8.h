#pragma once
// UTF-8 by one rule: every byte that is not a continuation byte (10xxxxxx) starts a code point.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zui {

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

std::string encodeUtf8(std::uint32_t codePoint);
std::size_t utf8Length(std::string_view text);
// Byte index where code point n (from 0) starts; the size when there are n or fewer.
std::size_t utf8Offset(std::string_view text, std::size_t n);

} // namespace zui
