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
// replacement; any change the put-back makes after that is counted.
class JournalRefused final : public ChangeHookOps {
public:
    explicit JournalRefused(fs::path journal) : journal_(std::move(journal)) {}
    int createNew(const fs::path& p, std::error_code& ec) override {
        if (p.parent_path() == journal_.parent_path() && p.filename().string().starts_with(journal_.filename().string())) {
            ec = std::make_error_code(std::errc::operation_not_permitted);
            refused = true;
            return -1;
        }
        return ChangeHookOps::createNew(p, ec);
    }
    bool refused = false;
    int changesAfter = 0;

private:
    void beforeChange() override {
        if (refused) ++changesAfter;
    }
    fs::path journal_;
};

// A watcher that cannot note its put-back moves nothing (moves made without the journal would
// leave files of both builds, had the folder taken some and not others, with no record to
// finish them from): the new build stays whole with its watch and verdict, and the next start,
// the folder writable, puts the previous build back whole.
TEST_F(StaleTrialRecord, APutBackThatCannotNoteItselfMovesNothingAndTheNextStartPutsBack) {
    const fs::path staged = installBoth("exit 1");
    const auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch);
    ASSERT_NO_FATAL_FAILURE(watcherJudgedItFailed());
    JournalRefused ops(swapJournalPath(location()));
    EXPECT_EQ(putBackTrial(*watch, ops), PutBackResult::Unwritable);
    EXPECT_TRUE(ops.refused);
    EXPECT_EQ(ops.changesAfter, 0) << "the put-back moved files without its journal";
    EXPECT_TRUE(expectOneWholeBuild("exit 1")) << "the new build is not whole after a put-back that moved nothing";
    EXPECT_TRUE(fs::exists(startWatchFile(location(), "0.1.5")));

    EXPECT_EQ(settleOrphanedTrial(location(), "0.1.5", *launcher), TrialOutcome::PutBack);
    EXPECT_FALSE(expectOneWholeBuild("exit 1")) << "the next start did not put the previous build back";
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_FALSE(fs::exists(startWatchFile(location(), "0.1.5")));
    forgetFailedNote(location(), "0.1.5");
}

} // namespace
} // namespace zg::test
