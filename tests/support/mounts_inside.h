#pragma once
// Mounts a test makes inside a folder of its own, in the test's own process: each is undone when
// the guard goes, wherever the code under test moved it meanwhile (a folder renamed with a mount
// inside carries the mount along), so none outlives the test.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>

namespace zg::test {

class MountsInside {
public:
    explicit MountsInside(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~MountsInside() { unmountAll(); }
    MountsInside(const MountsInside&) = delete;
    MountsInside& operator=(const MountsInside&) = delete;

    // A tmpfs of its own at `at`; false with the reason in `why` where this process may not mount.
    static bool tmpfs(const std::filesystem::path& at, std::string& why) {
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") == 0) return true;
        why = std::string("mount tmpfs: ") + std::strerror(errno);
        return false;
    }
    // The folder `source` seen at `at` as well, as a player's bind mount.
    static bool bind(const std::filesystem::path& source, const std::filesystem::path& at, std::string& why) {
        if (::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0) return true;
        why = std::string("mount --bind: ") + std::strerror(errno);
        return false;
    }

    // Every mount point at or below the folder now, deepest first.
    std::vector<std::string> mountPoints() const {
        const std::string base = std::filesystem::weakly_canonical(folder_).string();
        std::vector<std::string> points;
        std::ifstream table("/proc/self/mounts");
        std::string device, point, rest;
        while (table >> device >> point && std::getline(table, rest)) {
            const std::string path = unescape(point);
            if (path == base || path.starts_with(base + "/")) points.push_back(path);
        }
        std::sort(points.begin(), points.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        return points;
    }

    void unmountAll() const {
        for (const auto& point : mountPoints()) ::umount2(point.c_str(), MNT_DETACH);
    }

private:
    // The table writes a space, a tab, a newline and a backslash as an octal escape.
    static std::string unescape(const std::string& field) {
        std::string out;
        for (std::size_t i = 0; i < field.size(); ++i) {
            if (field[i] == '\\' && i + 3 < field.size()) {
                out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                out += field[i];
            }
        }
        return out;
    }

    std::filesystem::path folder_;
};

} // namespace zg::test
