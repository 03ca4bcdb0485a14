// Replacing the install pipeline's file operations while a thread is inside one of them.
#include "services/detail/file_ops.h"
#include "tests/support/held_file_op.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zg::services::detail::fileOps;
using zg::services::detail::setFileOps;

// Counts the folder syncs that reach it: it is in use once one does.
class CountingOps final : public zg::services::detail::FileOps {
public:
    void syncFolder(const fs::path& folder) override {
        ++folderSyncs;
        FileOps::syncFolder(folder);
    }
    std::atomic<int> folderSyncs{0};
};

// Polls `done` up to the bound; a fault fails the test instead of hanging it.
template <class Done>
bool within(std::chrono::milliseconds bound, Done done) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

TEST(FileOpsSeam, ReplacingTheCallsWaitsForTheCallStillRunningThroughThem) {
    zg::test::TempDir dir;
    const fs::path from = dir / "staged", to = dir / "live";
    std::ofstream(from) << "build";
    CountingOps next;
    zg::test::HeldFileOp held(from);

    std::atomic<bool> renamed{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool replaced = false;
    std::jthread caller, replacer;
    // However the test ends, the held call goes first, then both threads are joined.
    struct ReleaseFirst {
        zg::test::HeldFileOp& held;
        ~ReleaseFirst() { held.release(); }
    } releaseFirst{held};

    caller = std::jthread([&] { renamed = !fileOps().rename(from, to); });
    ASSERT_TRUE(within(60s, [&] { return held.held(); }));
    replacer = std::jthread([&] {
        setFileOps(&next);
        std::lock_guard lock(mutex);
        replaced = true;
        changed.notify_all();
    });
    // Calls begun from here on reach the new operations: the replacement is under way.
    ASSERT_TRUE(within(60s, [&] {
        fileOps().syncFolder(dir.path());
        return next.folderSyncs > 0;
    }));
    {
        // A replacement that returned now would leave the held call running through an object
        // its owner may already be destroying.
        std::unique_lock lock(mutex);
        EXPECT_FALSE(changed.wait_for(lock, 500ms, [&] { return replaced; }))
            << "the replacement returned while a call through the replaced operations still ran";
    }
    EXPECT_TRUE(held.held());

    held.release();
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return replaced; })) << "the replacement never returned";
    }
    replacer.join();
    caller.join();
    EXPECT_TRUE(renamed);
    EXPECT_TRUE(fs::exists(to));
}

} // namespace
