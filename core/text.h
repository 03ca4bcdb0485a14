#pragma once
// ASCII case folding for search and filters, and the check every outside relative path passes.
#include <optional>
#include <string>
#include <string_view>

namespace zg {

std::string toLower(std::string_view text);
bool iequals(std::string_view a, std::string_view b);
bool icontains(std::string_view text, std::string_view needle);

// Code points of well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF); nullopt for anything else.
std::optional<std::u32string> decodeUtf8(std::string_view text);
bool isValidUtf8(std::string_view text);

// Whether a "/"-separated relative path from outside (manifest, archive, peer) may be joined
// to a local folder without leaving it or naming a reserved device.
bool isSafeRelativePath(std::string_view path);

} // namespace zg
