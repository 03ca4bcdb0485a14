#pragma once
// A name as a developer writes it ("swap: the executable in") made a test's name
// ("swap_the_executable_in").
#include <cctype>
#include <string>
#include <string_view>

namespace zg::test::explorer {

inline std::string testIdOf(std::string_view name) {
    std::string id;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            id += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!id.empty() && id.back() != '_')
            id += '_';
    }
    while (!id.empty() && id.back() == '_') id.pop_back();
    return id;
}

} // namespace zg::test::explorer
