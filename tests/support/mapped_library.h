#pragma once
// Whether a shared library whose file name contains `name` is mapped into this process: for
// the tests that a library is opened only when first needed.
#include <fstream>
#include <string>
#include <string_view>

namespace zg::test {

inline bool libraryMapped(std::string_view name) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

} // namespace zg::test
