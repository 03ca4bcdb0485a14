#pragma once
// Names of the icon font's icons and their code points.
#include <span>
#include <string_view>

namespace zui {

struct IconName {
    std::string_view name;
    int codePoint;
};

// The code point of an icon, or 0 for a name not in the table (case-sensitive).
int iconByName(std::string_view name);
// Every icon, sorted by name in byte order.
std::span<const IconName> iconTable();

} // namespace zui
