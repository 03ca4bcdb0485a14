#pragma once
// Paths in an update's records, carried as the bytes they are. A Linux file name is any byte
// string; the records are JSON, whose strings are Unicode text, so a name that is not UTF-8
// would come back changed. Each byte outside printable ASCII, and '%' itself, is written as
// "%XX"; anything else stands as it is.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zg::services::selfupdate {

// What records written with escaped paths say in their "path_encoding" member.
inline constexpr const char* kPercentPaths = "percent";

std::string escapePath(const std::filesystem::path& path);
// Empty when `text` holds a "%" not followed by two hex digits.
std::optional<std::filesystem::path> unescapePath(std::string_view text);

} // namespace zg::services::selfupdate
