// An update's records are read only as plain files of a record's size: a pipe, a link, a
// folder or an oversized file under a record's name blocks no start, changes nothing outside
// the install, moves nothing, and is set aside (beside any earlier one, never over it). The
// journal's temporary is always created new, so a link planted there takes nothing.
#include "tests/services/selfupdate_trial_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;
using namespace std::chrono_literals;

enum class Kind { Fifo, Link, Folder, Oversized };

struct Planted {
    const char* name;
    Kind kind;
};

constexpr Planted kPlanted[] = {
    {"a named pipe", Kind::Fifo},
    {"a link to a file outside", Kind::Link},
    {"a folder", Kind::Folder},
    {"a file past a record's size", Kind::Oversized},
};

class PlainRecordsTest : public zg::test::TrialTest {
protected:
    void SetUp() override {
        TrialTest::SetUp();
        outside = dir / "outside" / "victim.json";
        zg::test::writeBytes(outside, "mine");
    }

    // Replaces whatever is at `record` by the planted kind.
    void plant(const fs::path& record, Kind kind) const {
        fs::remove_all(record);
        switch (kind) {
        case Kind::Fifo: ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0); break;
        case Kind::Link: fs::create_symlink(outside, record); break;
        case Kind::Folder: fs::create_directories(record / "inside"); break;
        case Kind::Oversized: zg::test::writeBytes(record, std::string(17 << 20, ' ')); break;
        }
    }

    // Runs `step` on a thread of its own: a start that blocks on a record fails the test
    // instead of hanging it (the bound is far past any start).
    template <typename Step>
    auto withoutBlocking(Step step) -> decltype(step()) {
        auto done = std::async(std::launch::async, step);
        if (done.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the start blocked on a record";
            // Unblocks an open of a pipe so the thread can end.
            ::close(::open(plantedFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            std::abort();
        }
        return done.get();
    }

    fs::path outside;
    fs::path plantedFifo;
};

TEST_F(PlainRecordsTest, AJournalThatIsNotAPlainFileIsSetAsideAndNothingMoves) {
    const AppLocation where = location();
    const fs::path journal = swapJournalPath(where);
    for (const Planted& p : kPlanted) {
        SCOPED_TRACE(p.name);
        const fs::path staged = installBoth();
        {
            Updater updater(*transport, *launcher, config());
            ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
        }  // ended before its relaunch: the journal is the record
        plant(journal, p.kind);
        plantedFifo = journal;
        EXPECT_FALSE(withoutBlocking([&] { return undoInterruptedSwap(where); }).undone);
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(rejectedJournalPath(where))));
        EXPECT_EQ(zg::test::readBytes(outside), "mine");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data") << "nothing moved";
        fs::remove_all(rejectedJournalPath(where));
    }
}

TEST_F(PlainRecordsTest, AWatchThatIsNotAPlainFileIsSetAsideAndNothingMovesOrStarts) {
    const AppLocation where = location();
    const fs::path watchFile = startWatchFile(where, "0.1.5");
    fs::path setAside = watchFile;
    setAside += ".rejected";
    for (const Planted& p : kPlanted) {
        SCOPED_TRACE(p.name);
        const fs::path staged = installBoth();
        ASSERT_TRUE(swapAndHandToWatcher(staged));
        plant(watchFile, p.kind);
        plantedFifo = watchFile;
        EXPECT_EQ(withoutBlocking([&] { return settleOrphanedTrial(where, "0.1.5", *launcher); }), TrialOutcome::NoTrial);
        EXPECT_FALSE(fs::exists(fs::symlink_status(watchFile)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(setAside)));
        EXPECT_EQ(zg::test::readBytes(outside), "mine");
        EXPECT_EQ(zg::test::readBytes(install / "data.txt"), "new data") << "nothing moved";
    }
}

// The trial-process file is only a hint: a bad one is set aside, and the put-back the watcher
// decided on goes on.
TEST_F(PlainRecordsTest, ATrialProcessFileThatIsNotAPlainFileBlocksNoStart) {
    const AppLocation where = location();
    const fs::path file = trialProcessFile(where, "0.1.5");
    for (const Planted& p : kPlanted) {
        SCOPED_TRACE(p.name);
        const fs::path staged = installBoth();
        ASSERT_TRUE(swapAndHandToWatcher(staged));
        watcherJudgedItFailed();
        plant(file, p.kind);
        plantedFifo = file;
        EXPECT_EQ(withoutBlocking([&] { return settleOrphanedTrial(where, "0.1.5", *launcher); }),
                  TrialOutcome::PutBack);
        EXPECT_EQ(previousSaid(), putBackSays());
        expectPreviousBuildWhole();
        EXPECT_EQ(zg::test::readBytes(outside), "mine");
    }
}

TEST_F(PlainRecordsTest, AStartedMarkerThatIsAPipeBlocksNoReport) {
    const AppLocation where = location();
    installBoth();
    const fs::path marker = startedMarker(where, "0.1.5");
    ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0);
    plantedFifo = marker;
    withoutBlocking([&] {
        reportStarted(where, "0.1.5");
        return 0;
    });
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(marker)));
}

// A link planted as the journal's temporary is removed, not written through; the swap writes
// a journal of its own and goes on.
TEST_F(PlainRecordsTest, ALinkPlantedAsTheJournalTemporaryTakesNothing) {
    const AppLocation where = location();
    const fs::path staged = installBoth();
    const fs::path temp = recordTempPath(swapJournalPath(where));
    fs::create_symlink(outside, temp);
    {
        Updater updater(*transport, *launcher, config());
        ASSERT_TRUE(updater.applyUpdate(staged, "0.1.5"));
    }
    EXPECT_EQ(zg::test::readBytes(outside), "mine");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(swapJournalPath(where))));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    // The journal it wrote is the real record: the next start undoes the swap from it.
    EXPECT_TRUE(undoInterruptedSwap(where).undone);
    expectPreviousBuildWhole();
}

// A record set aside earlier stays as it is; the next one is set aside beside it.
TEST_F(PlainRecordsTest, ARecordSetAsideEarlierIsKeptAndTheNextGoesBesideIt) {
    const AppLocation where = location();
    installBoth();
    fs::path second = rejectedJournalPath(where);
    second += ".1";
    zg::test::writeBytes(rejectedJournalPath(where), "the first");
    const std::string outsideJournal =
        R"({"staged_root":")" + outside.parent_path().string() + R"(","files":["victim.json"]})";
    zg::test::writeBytes(swapJournalPath(where), outsideJournal);
    EXPECT_FALSE(undoInterruptedSwap(where).undone);
    EXPECT_EQ(zg::test::readBytes(rejectedJournalPath(where)), "the first");
    EXPECT_EQ(zg::test::readBytes(second), outsideJournal);
    EXPECT_FALSE(fs::exists(swapJournalPath(where)));
    EXPECT_EQ(zg::test::readBytes(outside), "mine");
}

// A trial-process file may name any process: only the trial's own build, started for the
// trial, is ended. A program of the user's own, named with its own file, runs on; so does a
// process of the new build's file that was running before the trial began.
TEST_F(PlainRecordsTest, ATrialProcessFileNamingAnotherProcessEndsNothing) {
    const AppLocation where = location();
    const struct {
        const char* name;
        bool newBuildsFile;
    } cases[] = {{"another program, with its own file", false}, {"the new build's file, from before the trial", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = installBoth();
        fs::remove(staged / "zenvar-games");
        fs::copy_file("/bin/sleep", staged / "zenvar-games");
        zg::platform::LaunchSpec spec;
        spec.executable = c.newBuildsFile ? staged / "zenvar-games" : fs::path("/bin/sleep");
        spec.args = {"600"};
        auto foreign = launcher->launch(spec);
        ASSERT_TRUE(foreign);
        // Ended however the case ends.
        const std::unique_ptr<zg::platform::Process, void (*)(zg::platform::Process*)> ending(
            foreign->get(), [](zg::platform::Process* p) {
                p->terminate();
                p->wait(10000);
            });
        auto watch = swapAndHandToWatcher(staged);
        ASSERT_TRUE(watch);
        if (c.newBuildsFile) {
            // The watch written well after that process began (its start is known to the second).
            const timespec later[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 30, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, startWatchFile(where, "0.1.5").c_str(), later, 0), 0);
        }
        struct stat st {};
        ASSERT_EQ(::stat(("/proc/" + std::to_string((*foreign)->pid()) + "/exe").c_str(), &st), 0);
        const nlohmann::json record = {{"pid", (*foreign)->pid()}, {"exe_device", st.st_dev}, {"exe_inode", st.st_ino}};
        zg::test::writeBytes(trialProcessFile(where, "0.1.5"), record.dump());
        watcherJudgedItFailed();

        EXPECT_EQ(settleOrphanedTrial(where, "0.1.5", *launcher), TrialOutcome::PutBack);
        EXPECT_TRUE((*foreign)->running()) << "a process that is not the trial's was ended";
        EXPECT_EQ(previousSaid(), putBackSays());
    }
}

} // namespace
