#pragma once
// Whether one resolved path lies strictly inside another.
#include <filesystem>

namespace zg::platform {

// True when every component of `root` (root name, root folder, then each name) is matched
// exactly, byte for byte, by the component of `target` at the same position, and `target`
// has at least one component more. Both paths are expected in canonical form. Components are
// compared case-sensitively: on these file systems "Game" and "game" are different folders.
bool isStrictlyInside(const std::filesystem::path& root, const std::filesystem::path& target);

} // namespace zg::platform
