#pragma once
// Holds the install pipeline at one rename: the first rename onto a chosen path waits on the
// thread that makes it (the download worker) until the test lets it go, so a test can act
// while an install stands exactly there, without racing it.
#include "services/detail/file_ops.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace zg::test {

class HeldRename final : public services::detail::FileOps {
public:
    explicit HeldRename(std::filesystem::path onto) : onto_(std::move(onto)) { services::detail::setFileOps(this); }
    // Uninstalling waits for every call that a thread began through this object (the test's
    // local), the held rename's too; so the hold ends first.
    ~HeldRename() override {
        release();
        services::detail::setFileOps(nullptr);
    }
    HeldRename(const HeldRename&) = delete;
    HeldRename& operator=(const HeldRename&) = delete;

    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        {
            std::unique_lock lock(mutex_);
            if (to == onto_ && !reached_) {
                reached_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return released_; });
            }
        }
        return FileOps::rename(from, to);
    }

    // True while the rename waits.
    bool held() const {
        std::lock_guard lock(mutex_);
        return reached_ && !released_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::filesystem::path onto_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

} // namespace zg::test
