#pragma once
// The file system's immutable flag: a file or folder nobody may change, root included, so
// tests running as root can still meet a read-only database or data folder.
#include <filesystem>

namespace zg::test {

// False when the file system or the process's rights do not allow the flag.
bool setImmutable(const std::filesystem::path& path, bool immutable);

// Sets the flag for its life and clears it after, so the test's folder can be removed.
class ScopedImmutable {
public:
    explicit ScopedImmutable(std::filesystem::path path) : path_(std::move(path)), set_(setImmutable(path_, true)) {}
    ~ScopedImmutable() {
        if (set_) setImmutable(path_, false);
    }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;
    bool set() const { return set_; }

private:
    std::filesystem::path path_;
    bool set_;
};

} // namespace zg::test
