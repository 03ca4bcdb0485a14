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

// Ends the process of a death test run in the "threadsafe" style with `code`. That process
// is the test binary started again, with fixtures of its own, and it ends by exit(), which
// runs no destructor of theirs: the folder its fixture made would outlive the test. In the
// "fast" style the process shares its parent's folder, which is left alone.
[[noreturn]] void exitRemovingOwnFolder(const TempDir& own, int code);

// Folder of the source tree and of the build tree this test binary belongs to.
std::filesystem::path sourceDir();
std::filesystem::path binaryDir();

} // namespace zg::test
