// The swap journal as the update's record: written before the first move, held under its lock
// by whoever acts on it, checked before a start acts on it, and handed over to the start watch
// only once that is on disk.
#include "services/detail/file_ops.h"
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "tests/services/failing_file_ops.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/start_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

// Stops the swap at call number `holdAt` until the test lets it go.
class HeldOps final : public FileOps {
public:
    explicit HeldOps(int holdAt) : holdAt_(holdAt) {}

    void rename(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        step();
        realFileOps().rename(a, b, ec);
    }
    void createHardLink(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        step();
        realFileOps().createHardLink(a, b, ec);
    }
    void exchange(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        step();
        realFileOps().exchange(a, b, ec);
    }
    void createDirectories(const fs::path& p, std::error_code& ec) override {
        step();
        realFileOps().createDirectories(p, ec);
    }
    fs::file_status symlinkStatus(const fs::path& p, std::error_code& ec) override {
        step();
        return realFileOps().symlinkStatus(p, ec);
    }
    void remove(const fs::path& p, std::error_code& ec) override {
        step();
        realFileOps().remove(p, ec);
    }
    void removeAll(const fs::path& p, std::error_code& ec) override {
        step();
        realFileOps().removeAll(p, ec);
    }
    int openForWriting(const fs::path& p, std::error_code& ec) override { return realFileOps().openForWriting(p, ec); }

    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    void step() {
        std::unique_lock lock(mutex_);
        if (++calls_ != holdAt_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }

    int holdAt_;
    int calls_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

// The durable steps of the install pipeline, "killed" (or failed) at the sync of one path.
class SyncFault final : public zg::services::detail::FileOps {
public:
    enum class Kind { Kill, Fail };
    SyncFault(fs::path at, int occurrence, Kind kind) : at_(std::move(at)), occurrence_(occurrence), kind_(kind) {
        zg::services::detail::setFileOps(this);
    }
    ~SyncFault() override { zg::services::detail::setFileOps(nullptr); }
    SyncFault(const SyncFault&) = delete;
    SyncFault& operator=(const SyncFault&) = delete;

    bool syncFile(int fd, const fs::path& path) override {
        if (hit(path)) return false;
        return FileOps::syncFile(fd, path);
    }
    void syncFolder(const fs::path& folder) override {
        if (hit(folder)) return;
        FileOps::syncFolder(folder);
    }

private:
    bool hit(const fs::path& path) {
        if (path != at_ || ++seen_ != occurrence_) return false;
        if (kind_ == Kind::Kill) throw zg::test::Killed{};
        return true;
    }

    fs::path at_;
    int occurrence_;
    Kind kind_;
    int seen_ = 0;
};

class SwapRecordTest : public zg::test::SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        location = locateApp(config().appPath);
        previousStarts = zg::test::StartLog(dir / "previous-starts.txt");
    }

    void writeScript(const fs::path& path, const std::string& body) {
        zg::test::writeBytes(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }

    // The previous build (which says how it was started) and a new one staged, three files each way.
    fs::path installBoth() {
        fs::remove_all(install);
        // It notes how it was started and ends at once: an installing process waits for a
        // watcher to hold its watch only while that watcher runs.
        writeScript(install / "zenvar-games", previousStarts.noteStart());
        zg::test::writeBytes(install / "data.txt", "old data");
        const fs::path staged = updateTempDir(location, "0.1.5") / "files";
        writeScript(staged / "zenvar-games", "exit 1");
        zg::test::writeBytes(staged / "data.txt", "new data");
        zg::test::writeBytes(staged / "extra" / "added.txt", "added");
        return staged;
    }

    void expectPreviousBuildWhole() const {
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\n" + previousStarts.noteStart() + "\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
    }

    std::vector<fs::path> asideFiles() const {
        std::vector<fs::path> found;
        for (const auto& e : fs::recursive_directory_iterator(install))
            if (e.path().filename().string().ends_with(".zg-old")) found.push_back(e.path());
        return found;
    }

    std::string previousSaid() {
        const std::optional<std::string> said = previousStarts.next();
        return said ? *said + "\n" : "(the previous build did not start)";
    }

    AppLocation location;
    zg::test::StartLog previousStarts;
};

TEST_F(SwapRecordTest, ARecordThatCannotBeWrittenStopsTheSwapBeforeItsFirstMove) {
    const fs::path staged = installBoth();
    fs::path temp = swapJournalPath(location);
    temp += ".tmp";
    const SyncFault full(temp, 1, SyncFault::Kind::Fail);
    zg::test::FailingOps ops;
    Updater updater(*transport, *launcher, config(), ops);
    const auto applied = updater.applyUpdate(staged, "0.1.5");
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().kind, zg::Error::Kind::Io);
    EXPECT_EQ(ops.calls, 0) << "no file was touched";
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
    EXPECT_EQ(zg::test::readBytes(staged / "data.txt"), "new data");
    EXPECT_FALSE(fs::exists(swapJournalPath(location)));
}

// A second start (another profile, a double click) while a swap runs must not put back the
// files the swap is still moving: the swapper holds the record's lock.
TEST_F(SwapRecordTest, AStartDuringALiveSwapLeavesItAloneAndTheSwapFinishesWhole) {
    for (const int holdAt : {3, 6, 9}) {
        SCOPED_TRACE("held at call " + std::to_string(holdAt));
        const fs::path staged = installBoth();
        HeldOps held(holdAt);
        Updater updater(*transport, *launcher, config(), held);
        zg::Result<void> applied;
        std::thread swap([&] { applied = updater.applyUpdate(staged); });
        const bool reached = held.waitUntilHeld();
        EXPECT_TRUE(reached);
        if (reached) {
            EXPECT_TRUE(fs::exists(swapJournalPath(location)));
            EXPECT_FALSE(undoInterruptedSwap(location).undone);
            EXPECT_TRUE(fs::exists(swapJournalPath(location))) << "the live swap keeps its record";
        }
        held.release();
        swap.join();
        ASSERT_TRUE(applied);
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "#!/bin/sh\nexit 1\n");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data");
        EXPECT_EQ(zg::test::readBytes(install / "extra" / "added.txt"), "added");
        EXPECT_FALSE(fs::exists(swapJournalPath(location)));
    }
}

// A journal whose paths lead out of the install folder moves nothing, is set aside and
// logged; the start goes on.
TEST_F(SwapRecordTest, AJournalThatPointsOutsideTheInstallMovesNothingAndIsSetAside) {
    const fs::path outside = dir / "outside";
    const std::string work = updateTempDir(location, "0.1.5").string();
    const std::string staged = work + "/files";
    const struct {
        const char* name;
        std::string journal;
    } cases[] = {
        {"absolute file", R"({"staged_root":")" + staged + R"(","files":[")" + (outside / "victim.txt").string() + R"("]})"},
        {"file with ..", R"({"staged_root":")" + staged + R"(","files":["../outside/victim.txt"]})"},
        {"file .", R"({"staged_root":")" + staged + R"(","files":["."]})"},
        {"staged root outside", R"({"staged_root":")" + outside.string() + R"(","files":["victim.txt"]})"},
        {"staged root /", R"({"staged_root":"/","files":["victim.txt"]})"},
        {"staged root through ..", R"({"staged_root":")" + work + R"(/../../outside","files":["victim.txt"]})"},
        // The work folder holds the records themselves: an undo from it would move them into the install.
        {"staged root the work folder itself",
         R"({"version":"0.1.5","staged_root":")" + work + R"(","files":["data.txt"]})"},
        {"staged root the work folder itself, unversioned", R"({"staged_root":")" + work + R"(","files":["data.txt"]})"},
        {"staged root the work folder of another version",
         R"({"version":"0.1.5","staged_root":")" + install.string() + R"(/.zg-update-0.1.6/files","files":["data.txt"]})"},
        {"bundle moved out",
         R"({"bundle":true,"staged_root":")" + outside.string() + R"(","old_exe_device":0,"old_exe_inode":0})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        installBoth();
        zg::test::writeBytes(outside / "victim.txt", "mine");
        zg::test::writeBytes(outside / "victim.txt.zg-old", "mine too");
        zg::test::writeBytes(install / "data.txt.zg-old", "aside");
        zg::test::writeBytes(swapJournalPath(location), c.journal);
        EXPECT_FALSE(undoInterruptedSwap(location).undone);
        EXPECT_EQ(zg::test::readBytes(outside / "victim.txt"), "mine");
        EXPECT_EQ(zg::test::readBytes(outside / "victim.txt.zg-old"), "mine too");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt.zg-old"), "aside");
        EXPECT_TRUE(fs::exists(install / "zenvar-games"));
        EXPECT_FALSE(fs::exists(swapJournalPath(location)));
        EXPECT_EQ(zg::test::readBytes(rejectedJournalPath(location)), c.journal);
        EXPECT_FALSE(undoInterruptedSwap(location).undone) << "set aside once, not read again";
        fs::remove(rejectedJournalPath(location));
    }
}

// Killed while the swap hands its record over to the start watch (or out of space there):
// whichever record a kill leaves, the next start either undoes the swap or gives the new build
// the trial it was owed, and no set-aside copy outlives the verdict.
TEST_F(SwapRecordTest, AKillWhileTheRecordIsHandedOverLeavesAnUndoOrATrial) {
    const fs::path watchFile = startWatchFile(location, "0.1.5");
    fs::path watchTemp = watchFile;
    watchTemp += ".tmp";
    const struct {
        const char* name;
        fs::path at;
        int occurrence;
        bool trial;  // the new build is left on trial, its watcher gone
    } cases[] = {
        {"the watch's data", watchTemp, 1, false},
        {"the watch's name", watchFile.parent_path(), 1, false},
        {"the journal's removal", install, 3, true},  // after the journal's write and the swap's own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth();
        {
            const SyncFault kill(c.at, c.occurrence, SyncFault::Kind::Kill);
            const auto updater = std::make_unique<Updater>(*transport, *launcher, config());
            ASSERT_TRUE(updater->applyUpdate(staged, "0.1.5"));
            EXPECT_THROW((void)updater->relaunch({"--profile", "/p", "--updated-from", "0.1.2"}), zg::test::Killed);
        }
        // The next start, of the build the path holds now.
        const UndoneSwap undone = undoInterruptedSwap(location);
        EXPECT_EQ(undone.undone, !c.trial);
        const TrialOutcome outcome = settleOrphanedTrial(location, "0.1.5", *launcher);
        EXPECT_EQ(outcome, c.trial ? TrialOutcome::Retried : TrialOutcome::NoTrial);
        if (c.trial) {
            // No watcher ever ran: the trial is run, by a watcher of the previous build (here in
            // this process), and the new build, which exits with an error, fails it.
            ASSERT_EQ(previousSaid(), "--watch-start " + watchFile.string() + "\n");
            const auto watch = readStartWatch(watchFile);
            ASSERT_TRUE(watch);
            EXPECT_EQ(watchStart(*watch, *launcher), 1);
            EXPECT_EQ(previousSaid(), "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n");
        }
        expectPreviousBuildWhole();
        // The swap undone before its trial keeps the prepared build for a later start; the
        // build put back after its trial leaves nothing of it.
        EXPECT_EQ(fs::exists(staged / "data.txt"), !c.trial);
        EXPECT_FALSE(fs::exists(watchFile));
        EXPECT_FALSE(fs::exists(swapJournalPath(location)));
    }
}

} // namespace
