#pragma once
// An update of stand-in builds (shell scripts) handed to its watcher, for the tests of the
// records a trial leaves: the previous build notes how each of its starts was started, one line
// per start, and the new build is staged with one file that has no older copy.
#include "services/selfupdate/start_watch.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/verdict_note.h"
#include "services/detail/file_ops.h"
#include "tests/services/failing_file_ops.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/bounded_fifo.h"
#include "tests/support/start_log.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace zg::test {

class TrialTest : public SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        previousSays = dir / "previous-starts.txt";
        previousStarts = StartLog(previousSays);
    }

    services::selfupdate::AppLocation location() const { return services::selfupdate::locateApp(config().appPath); }

    static void writeScript(const fs::path& path, const std::string& body) {
        writeBytes(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }

    // It notes its start and ends at once: started as the watcher it never takes the watch, and
    // the installing process waits for that only while its watcher runs.
    std::string previousScript() const { return previousWaits + previousStarts.noteStart(); }

    // The previous build in place, and the new build (`newBody`) staged as 0.1.5.
    fs::path installBoth(const std::string& newBody = "exit 1") {
        fs::remove_all(install);
        writeScript(install / "zenvar-games", previousScript());
        writeBytes(install / "data.txt", "old data");
        const fs::path staged = services::selfupdate::updateTempDir(location(), "0.1.5") / "files";
        writeScript(staged / "zenvar-games", newBody);
        writeBytes(staged / "data.txt", "new data");
        writeBytes(staged / "extra" / "added.txt", "added");
        return staged;
    }

    // One whole build at the install: the new one (its executable runs `newBody`) or the
    // previous one. True for the new one.
    bool expectOneWholeBuild(const std::string& newBody) const {
        const std::string exe = readBytes(install / "zenvar-games");
        if (exe == "#!/bin/sh\n" + newBody + "\n") {
            EXPECT_EQ(readBytes(install / "data.txt"), "new data");
            EXPECT_EQ(readBytes(install / "extra" / "added.txt"), "added");
            return true;
        }
        EXPECT_EQ(exe, "#!/bin/sh\n" + previousScript() + "\n");
        EXPECT_EQ(readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        return false;
    }

    // The previous build whole: its two files, nothing of the new one, no set-aside copy.
    void expectPreviousBuildWhole() const {
        EXPECT_EQ(readBytes(install / "zenvar-games"), "#!/bin/sh\n" + previousScript() + "\n");
        EXPECT_EQ(readBytes(install / "data.txt"), "old data");
        EXPECT_FALSE(fs::exists(install / "extra" / "added.txt"));
        EXPECT_TRUE(asideFiles().empty());
    }

    // How the previous build's next start (in the order they came) was started.
    std::string previousSaid() {
        const std::optional<std::string> said = previousStarts.next();
        return said ? *said + "\n" : "(the previous build did not start)";
    }

    // `said` (a line such as putBackSays()) when one of the previous build's starts not yet
    // looked at said it, whichever order the starts came in; otherwise every start noted.
    std::string previousStartSaying(const std::string& said) {
        std::string line = said;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (previousStarts.startSaying(line)) return said;
        return "(no start of the previous build said that; its starts:\n" + previousStarts.describe() + ")";
    }

    // Swaps `staged` in as 0.1.5 and relaunches as an update does; the watcher (the previous
    // build, a script) only says how it was started, so the trial is left with its watcher gone.
    std::optional<services::selfupdate::StartWatch> swapAndHandToWatcher(const fs::path& staged) {
        using namespace services::selfupdate;
        Updater updater(*transport, *launcher, config());
        const fs::path watchFile = startWatchFile(location(), "0.1.5");
        if (auto swapped = updater.applyUpdate(staged, "0.1.5"); !swapped) {
            ADD_FAILURE() << "swap: " << swapped.error().message;
            return std::nullopt;
        }
        if (auto relaunched = updater.relaunch({"--profile", "/p", "--updated-from", "0.1.2"}); !relaunched) {
            ADD_FAILURE() << "relaunch: " << relaunched.error().message;
            return std::nullopt;
        }
        const std::string said = previousSaid();
        EXPECT_EQ(said, "--watch-start " + watchFile.string() + "\n");
        if (said != "--watch-start " + watchFile.string() + "\n") return std::nullopt;
        return readStartWatch(watchFile);
    }

    // What a watcher that judged the trial failed leaves when it is ended before it puts back:
    // its verdict. With none written, the next start has the trial run again instead.
    void watcherJudgedItFailed() {
        using namespace services::selfupdate;
        ASSERT_TRUE(recordVerdict(Verdict::PutBack, *readStartWatch(startWatchFile(location(), "0.1.5"))));
    }

    std::string putBackSays() const {
        return "--profile /p --update-failed 0.1.5 --wait-pid " + std::to_string(::getpid()) + "\n";
    }

    fs::path previousSays;  // the file the previous build's starts are noted in
    StartLog previousStarts;
    // Shell lines the previous build runs before it notes a start (set before installBoth):
    // a test holds one start back with them until another has come.
    std::string previousWaits;
};

// The install pipeline's durable steps, with the process "killed" (an exception no one catches)
// at the sync or the rename of one path: what a power cut there leaves.
class DurableStepKill final : public services::detail::FileOps {
public:
    enum class Step { Sync, Rename };
    DurableStepKill(fs::path at, Step step) : at_(std::move(at)), step_(step) { services::detail::setFileOps(this); }
    ~DurableStepKill() override { services::detail::setFileOps(nullptr); }
    DurableStepKill(const DurableStepKill&) = delete;
    DurableStepKill& operator=(const DurableStepKill&) = delete;

    bool syncFile(int fd, const fs::path& path) override {
        if (step_ == Step::Sync && path == at_) throw Killed{};
        return FileOps::syncFile(fd, path);
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        if (step_ == Step::Rename && from == at_) throw Killed{};
        return FileOps::rename(from, to);
    }

private:
    fs::path at_;
    Step step_;
};

} // namespace zg::test
