#pragma once
// Holds the download manager at the first file operation on a chosen path (by default a rename from or
// onto it, or a sync of that file or folder). The thread that makes it (the worker, or an "io"
// thread of an uninstall) waits until the test lets it go, so a test can act while the
// manager stands exactly there, also at steps no rename marks.
#include "services/detail/file_ops.h"

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace zg::test {

// Final: a thread may call into it until its destructor's body has uninstalled it, and the
// destructor of a class derived from it would change its vtable pointer before that.
class HeldFileOp final : public services::detail::FileOps {
public:
    // Which calls on the path hold: any of them, or only a rename onto it.
    enum class Match { AnyCall, RenameOnto };

    explicit HeldFileOp(std::filesystem::path at, Match match = Match::AnyCall) : at_(std::move(at)), match_(match) {
        services::detail::setFileOps(this);
    }
    // Uninstalling waits for every call that a thread began through this object (the test's
    // local), the held one's too; so the hold ends first.
    ~HeldFileOp() override {
        release();
        services::detail::setFileOps(nullptr);
    }
    HeldFileOp(const HeldFileOp&) = delete;
    HeldFileOp& operator=(const HeldFileOp&) = delete;

    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        holdIf(to == at_ || (match_ == Match::AnyCall && from == at_));
        return FileOps::rename(from, to);
    }
    bool syncFile(int fd, const std::filesystem::path& path) override {
        holdIf(match_ == Match::AnyCall && path == at_);
        return FileOps::syncFile(fd, path);
    }
    void syncFolder(const std::filesystem::path& folder) override {
        holdIf(match_ == Match::AnyCall && folder == at_);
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
    // Holds the first call on the chosen path until the test lets it go.
    void holdIf(bool onPath) {
        std::unique_lock lock(mutex_);
        if (!onPath || reached_) return;
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }

    std::filesystem::path at_;
    Match match_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

} // namespace zg::test
