#pragma once
// Holds the download manager at the first file operation on a chosen path: a rename from or
// onto it, or a sync of that file or folder. The thread that makes it (the worker, or an "io"
// thread of an uninstall) waits until the test lets it go, so a test can act while the
// manager stands exactly there, also at steps no rename marks.
#include "services/detail/file_ops.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace zg::test {

class HeldFileOp final : public services::detail::FileOps {
public:
    explicit HeldFileOp(std::filesystem::path at) : at_(std::move(at)) { services::detail::setFileOps(this); }
    // A thread may still be inside a call, woken but not yet out of it: this object (the
    // test's local) must outlive that.
    ~HeldFileOp() override {
        services::detail::setFileOps(nullptr);
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return inside_ == 0; });
    }
    HeldFileOp(const HeldFileOp&) = delete;
    HeldFileOp& operator=(const HeldFileOp&) = delete;

    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Inside inside(*this, from == at_ || to == at_);
        return FileOps::rename(from, to);
    }
    bool syncFile(int fd, const std::filesystem::path& path) override {
        Inside inside(*this, path == at_);
        return FileOps::syncFile(fd, path);
    }
    void syncFolder(const std::filesystem::path& folder) override {
        Inside inside(*this, folder == at_);
        FileOps::syncFolder(folder);
    }

    // True while the call waits.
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
    // Counts a thread in for the length of one call, and holds it first when the call is on
    // the chosen path and none was held before.
    class Inside {
    public:
        Inside(HeldFileOp& owner, bool onPath) : owner_(owner) {
            std::unique_lock lock(owner_.mutex_);
            ++owner_.inside_;
            if (onPath && !owner_.reached_) {
                owner_.reached_ = true;
                owner_.changed_.notify_all();
                owner_.changed_.wait(lock, [&] { return owner_.released_; });
            }
        }
        ~Inside() {
            std::lock_guard lock(owner_.mutex_);
            --owner_.inside_;
            owner_.changed_.notify_all();
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        HeldFileOp& owner_;
    };

    std::filesystem::path at_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
    int inside_ = 0;
};

} // namespace zg::test
