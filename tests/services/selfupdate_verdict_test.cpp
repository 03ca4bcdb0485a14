// The watcher's verdict "put back" holds from the moment it is made: killed at the first open,
// sync or rename of the journal of its put-back, the next start still puts the previous build
// back, tells it which version failed, and leaves no half-written journal behind.
#include "tests/services/selfupdate_trial_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

// The real file system, "killed" where a record's temporary at `at` would be created.
class KillAtCreate final : public FileOps {
public:
    explicit KillAtCreate(fs::path at) : at_(std::move(at)) {}
    void rename(const fs::path& a, const fs::path& b, std::error_code& ec) override { realFileOps().rename(a, b, ec); }
    void createHardLink(const fs::path& a, const fs::path& b, std::error_code& ec) override {
        realFileOps().createHardLink(a, b, ec);
    }
    void exchange(const fs::path& a, const fs::path& b, std::error_code& ec) override { realFileOps().exchange(a, b, ec); }
    void createDirectories(const fs::path& p, std::error_code& ec) override { realFileOps().createDirectories(p, ec); }
    fs::file_status symlinkStatus(const fs::path& p, std::error_code& ec) override {
        return realFileOps().symlinkStatus(p, ec);
    }
    void remove(const fs::path& p, std::error_code& ec) override { realFileOps().remove(p, ec); }
    void removeAll(const fs::path& p, std::error_code& ec) override { realFileOps().removeAll(p, ec); }
    int openForWriting(const fs::path& p, std::error_code& ec) override { return realFileOps().openForWriting(p, ec); }
    int createNew(const fs::path& p, std::error_code& ec) override {
        if (p == at_) throw zg::test::Killed{};
        return realFileOps().createNew(p, ec);
    }

private:
    fs::path at_;
};

class PutBackVerdictTest : public zg::test::TrialTest {};

TEST_F(PutBackVerdictTest, AWatcherKilledAsItBeginsThePutBackJournalStillHasTheNextStartPutBack) {
    const AppLocation where = location();
    const fs::path journalTemp = recordTempPath(swapJournalPath(where));
    const fs::path marker = startedMarker(where, "0.1.5");
    enum class At { Open, Sync, Rename };
    const struct {
        const char* name;
        At at;
    } cases[] = {{"its first open", At::Open}, {"its sync", At::Sync}, {"its rename", At::Rename}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The new build starts, reports in, then fails during its trial.
        const fs::path staged = installBoth(": > '" + marker.string() + "'\nexit 3");
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        KillAtCreate killAtOpen(c.at == At::Open ? journalTemp : fs::path());
        {
            std::optional<zg::test::DurableStepKill> killAtStep;
            if (c.at == At::Sync) killAtStep.emplace(journalTemp, zg::test::DurableStepKill::Step::Sync);
            if (c.at == At::Rename) killAtStep.emplace(journalTemp, zg::test::DurableStepKill::Step::Rename);
            EXPECT_THROW(watchStart(*watch, *launcher, killAtOpen), zg::test::Killed);
        }
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data") << "killed before the first move";

        // The next start, of the build the path holds (the one that failed).
        EXPECT_FALSE(undoInterruptedSwap(where).undone);
        EXPECT_FALSE(fs::exists(fs::symlink_status(journalTemp))) << "the half-written journal is gone";
        ASSERT_EQ(settleOrphanedTrial(where, "0.1.5", *launcher), TrialOutcome::PutBack);
        EXPECT_EQ(previousSaid(), putBackSays());
        expectPreviousBuildWhole();
        EXPECT_FALSE(fs::exists(swapJournalPath(where)));
        EXPECT_FALSE(fs::exists(startWatchFile(where, "0.1.5")));
        EXPECT_FALSE(fs::exists(marker));
    }
}

// A journal's temporary left by a write that never reached its rename is removed by the next
// start, which finds nothing else to do.
TEST_F(PutBackVerdictTest, ALeftoverJournalTemporaryIsRemovedByTheNextStart) {
    const AppLocation where = location();
    installBoth();
    const fs::path journalTemp = recordTempPath(swapJournalPath(where));
    zg::test::writeBytes(journalTemp, R"({"step":"swapping","files":[)");
    EXPECT_FALSE(undoInterruptedSwap(where).undone);
    EXPECT_FALSE(fs::exists(fs::symlink_status(journalTemp)));
    EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "old data");
}

} // namespace
