#pragma once
// A fresh folder under the system temporary folder, removed with everything in it.
#include <filesystem>
#include <string>

namespace zg::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Folder of the source tree and of the build tree this test binary belongs to.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

} // namespace zg::test
