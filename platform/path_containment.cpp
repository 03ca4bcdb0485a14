#include "platform/path_containment.h"

namespace zg::platform {

bool isStrictlyInside(const std::filesystem::path& root, const std::filesystem::path& target) {
    auto r = root.begin();
    auto t = target.begin();
    for (; r != root.end(); ++r, ++t) {
        // A trailing separator shows up as an empty last component; it names the same folder.
        if (r->empty() && std::next(r) == root.end()) break;
        if (t == target.end() || r->native() != t->native()) return false;
    }
    for (; t != target.end(); ++t) {
        if (!t->empty()) return true;
    }
    return false;
}

} // namespace zg::platform
