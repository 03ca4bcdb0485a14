// A watch of another version than the one starting is settled only when its trial cannot still
// be running: no watcher holds it, no process of its trial runs, and its build is not the one at
// the install path. Then its records and its work folder go, and the copies its swap set aside
// too, unless another update is unfinished and may need them. A trial whose put-back was cut
// short is not over: its put-back is finished.
#include "services/selfupdate/stale_trial.h"
#include "tests/services/failing_file_ops.h"
#include "tests/services/selfupdate_trial_fixture.h"

#include <gtest/gtest.h>

#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zg::test {
namespace {

using namespace services::selfupdate;

class StaleTrialRecord : public TrialTest {};

TEST_F(StaleTrialRecord, OnlyATrialThatCannotStillRunIsSettled) {
    struct Held {
        int fd = -1;
        std::unique_ptr<platform::Process> process;
        ~Held() {
            if (fd >= 0) ::close(fd);
            if (process) process->terminate();
        }
    };
    const struct {
        const char* name;
        bool previousCopiedOver;  // the player wrote the previous build over the install's files
        std::function<void(const StartWatch&, Held&)> leave;
        bool settled;
        bool copiesGo;
    } cases[] = {
        {"nothing of it left", true, [](const StartWatch&, Held&) {}, true, true},
        {"its watcher holds its watch", true,
         [](const StartWatch& watch, Held& held) {
             held.fd = ::open(startWatchFile(watch.location, watch.version).c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_EQ(::flock(held.fd, LOCK_EX | LOCK_NB), 0);
         },
         false, false},
        {"a process of its trial still runs", true,
         [this](const StartWatch& watch, Held& held) {
             platform::LaunchSpec spec;
             spec.executable = "/bin/sleep";
             spec.args = {"600"};
             auto started = launcher->launch(spec);
             ASSERT_TRUE(started);
             held.process = std::move(*started);
             recordTrialBuild(watch.location, watch.version, held.process->pid());
         },
         false, false},
        {"its build still at the install path", false, [](const StartWatch&, Held&) {}, false, false},
        {"another update unfinished", true,
         [](const StartWatch& watch, Held&) { writeBytes(swapJournalPath(watch.location), "{}"); }, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(install);
        const fs::path staged = installBoth("exit 0");
        const auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        if (c.previousCopiedOver) {
            writeBytes(install / "zenvar-games", "#!/bin/sh\n" + previousScript() + "\n");
            writeBytes(install / "data.txt", "old data");
        }
        Held held;
        ASSERT_NO_FATAL_FAILURE(c.leave(*watch, held));
        const std::vector<fs::path> copies = asideFiles();
        ASSERT_FALSE(copies.empty());

        settleStaleTrials(location(), "0.1.2", c.previousCopiedOver);
        EXPECT_EQ(!fs::exists(startWatchFile(location(), "0.1.5")), c.settled);
        EXPECT_EQ(!fs::exists(updateTempDir(location(), "0.1.5")), c.settled);
        EXPECT_EQ(asideFiles().empty(), c.copiesGo);
        EXPECT_EQ(readBytes(install / "data.txt"), c.previousCopiedOver ? "old data" : "new data") << "a file moved";
        fs::remove(swapJournalPath(location()));
    }
}

// The put-back's file system: its journal refused, as an immutable file refuses its
// replacement, and the put-back killed at change number `killAt`.
class JournalRefusedThenKilled final : public ChangeHookOps {
public:
    JournalRefusedThenKilled(fs::path journal, int killAt) : journal_(std::move(journal)), killAt_(killAt) {}
    int createNew(const fs::path& p, std::error_code& ec) override {
        if (p.parent_path() == journal_.parent_path() && p.filename().string().starts_with(journal_.filename().string())) {
            ec = std::make_error_code(std::errc::operation_not_permitted);
            return -1;
        }
        return ChangeHookOps::createNew(p, ec);
    }
    bool killed = false;

private:
    void beforeChange() override {
        if (++changes_ < killAt_) return;
        killed = true;
        throw Killed{};
    }
    fs::path journal_;
    int killAt_;
    int changes_ = 0;
};

// A watcher that could not note its put-back and was killed half way leaves the previous
// build's executable back among files of the new one. The start of that executable finishes
// the put-back; an older copy made a link after the kill leaves the new build kept whole
// instead. The install is one whole build after every kill, with no link in it.
TEST_F(StaleTrialRecord, APutBackKilledBeforeItsJournalIsFinishedByTheNextStart) {
    for (const bool copyMadeALink : {false, true}) {
        int at = 1;
        for (;; ++at) {
            SCOPED_TRACE(std::string(copyMadeALink ? "a copy made a link, " : "") + "killed at change " +
                         std::to_string(at));
            const fs::path staged = installBoth("exit 1");
            const auto watch = swapAndHandToWatcher(staged);
            ASSERT_TRUE(watch);
            ASSERT_NO_FATAL_FAILURE(watcherJudgedItFailed());
            JournalRefusedThenKilled ops(swapJournalPath(location()), at);
            try {
                putBackTrial(*watch, ops);
            } catch (const Killed&) {
            }
            if (!ops.killed) break;  // past the put-back's last change
            bool linked = false;
            // Only a copy the put-back still needs: one whose file it moved back already is spent.
            if (copyMadeALink && fs::is_regular_file(install / "data.txt.zg-old") &&
                readBytes(install / "data.txt") == "new data") {
                fs::copy_file(install / "data.txt.zg-old", dir / "backup-data.txt", fs::copy_options::overwrite_existing);
                fs::remove(install / "data.txt.zg-old");
                fs::create_symlink(dir / "backup-data.txt", install / "data.txt.zg-old");
                linked = true;
            }
            const bool previousAtThePath = readBytes(install / "zenvar-games") != "#!/bin/sh\nexit 1\n";

            undoInterruptedSwap(location());
            if (previousAtThePath)
                settleStaleTrials(location(), "0.1.2", true);
            else if (settleOrphanedTrial(location(), "0.1.5", *launcher) == TrialOutcome::PutBack)
                EXPECT_EQ(previousSaid(), putBackSays());

            if (expectOneWholeBuild("exit 1")) {
                EXPECT_TRUE(linked || !previousAtThePath) << "the new build kept with every copy there";
            } else {
                EXPECT_FALSE(linked) << "the previous build put back around a link";
                EXPECT_TRUE(asideFiles().empty());
            }
            EXPECT_FALSE(fs::exists(startWatchFile(location(), "0.1.5")));
            for (const auto& e : fs::recursive_directory_iterator(install))
                EXPECT_FALSE(e.is_symlink() && e.path().filename().string().find(".zg-") == std::string::npos)
                    << e.path() << " is a link in the install";
            forgetFailedNote(location(), "0.1.5");
            fs::remove(dir / "backup-data.txt");
            ASSERT_LT(at, 100);
        }
        EXPECT_GT(at, 3);
    }
}

} // namespace
} // namespace zg::test
