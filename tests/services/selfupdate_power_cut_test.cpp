// Power cuts around an update's unpacking and swap, on a disk that keeps only what was synced
// and writes no data at a rename: what the update unpacked, and the install it swapped in, are
// whole after the cut, and the older copies beside them too.
#include "services/local_db.h"
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/zip_reader.h"
#include "tests/services/power_loss_disk.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/services/selfupdate_trial_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

namespace fs = std::filesystem;
using zg::test::readBytes;
using zg::test::writeBytes;

const std::string kOldLauncher = "#!/bin/sh\necho old\n";
const std::string kNewLauncher = "#!/bin/sh\necho new, a little longer\n";

// Regular files below `root` (not the update's work folders) with their bytes.
std::map<std::string, std::string> filesBelow(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().starts_with(".zg-update-")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && !it->path().filename().string().starts_with(".zg-"))
            out[it->path().lexically_relative(root).generic_string()] = readBytes(it->path());
    }
    return out;
}

class UpdatePowerCut : public zg::test::SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        writeBytes(install / "zenvar-games", kOldLauncher);
        fs::permissions(install / "zenvar-games", fs::perms::owner_all);
        writeBytes(install / "resources" / "a.txt", "old a");
        writeBytes(install / "only-old.txt", "stays");
        std::vector<zg::tools::ZipWriterEntry> entries(3);
        entries[0].name = "zenvar-games";
        entries[0].data = kNewLauncher;
        entries[0].unixMode = 0100755;
        entries[1].name = "resources/a.txt";
        entries[1].data = "new a";
        entries[2].name = "new/deep/b.txt";
        entries[2].data = "new b, stored";
        entries[2].method = 0;
        writeBytes(work() / "update.zip", zg::tools::writeZip(entries));
    }
    fs::path work() const { return install / ".zg-update-0.1.3"; }
    fs::path staged() const { return work() / "files"; }
};

const std::map<std::string, std::string> kNewFiles = {
    {"zenvar-games", kNewLauncher}, {"resources/a.txt", "new a"}, {"new/deep/b.txt", "new b, stored"}};

// The unpacked update, cut right after: every file there, whole.
TEST_F(UpdatePowerCut, EveryUnpackedFileIsWholeAfterACutRightAfterTheUnpacking) {
    zg::test::PowerLossDisk disk(install);
    auto unpacked = zg::services::selfupdate::extractZip(work() / "update.zip", staged(), {1 << 20, 16});
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    disk.cut();
    EXPECT_EQ(filesBelow(staged()), kNewFiles) << "an unpacked file a power cut takes";
}

// The swap, cut right after it returned (before the watch, the trial or the keep write a thing):
// the new build whole in the install, each older copy whole under its set-aside name.
TEST_F(UpdatePowerCut, TheSwappedInstallIsTheNewBuildWholeWithTheOlderCopiesBesideIt) {
    zg::test::PowerLossDisk disk(install);
    auto unpacked = zg::services::selfupdate::extractZip(work() / "update.zip", staged(), {1 << 20, 16});
    ASSERT_TRUE(unpacked) << unpacked.error().message;
    zg::services::selfupdate::Updater updater(*transport, *launcher, config());
    auto swapped = updater.applyUpdate(staged(), "0.1.3");
    ASSERT_TRUE(swapped) << swapped.error().message;
    disk.cut();

    auto expected = kNewFiles;
    expected["only-old.txt"] = "stays";
    expected["zenvar-games.zg-old"] = kOldLauncher;
    expected["resources/a.txt.zg-old"] = "old a";
    EXPECT_EQ(filesBelow(install), expected) << "the install a power cut leaves";
}

// The launcher put back records the failure in its database, then removes the put-back's note:
// a power cut right after leaves the failure known, so the failed build is not offered again.
TEST_F(UpdatePowerCut, AFailureRecordedAndItsNoteRemovedOutlivesACutRightAfter) {
    namespace su = zg::services::selfupdate;
    const fs::path profile = dir.path() / "profile";
    const fs::path dbFile = profile / "launcher.db";
    // The profile as the launcher left it at its last end: on disk.
    ASSERT_TRUE(zg::services::LocalDb::open(dbFile));
    const su::AppLocation location = su::locateApp(install / "zenvar-games");
    su::leaveFailedNote(location, "0.1.3", su::FailedStart::Crashed);

    zg::test::PowerLossDisk disk(install);
    {
        auto db = zg::services::LocalDb::open(dbFile);
        ASSERT_TRUE(db) << db.error().message;
        zg::services::selfupdate::Updater updater(*transport, *launcher, config());
        ASSERT_TRUE(su::recordFailedStart(updater, **db, "0.1.3"));
        su::forgetFailedNote(location, "0.1.3");
        disk.cut();
        // Read from a copy of what the cut left: this connection's shared memory still holds
        // what the disk lost.
        fs::create_directories(dir.path() / "after");
        for (const char* suffix : {"", "-wal"})
            if (fs::exists(dbFile.string() + suffix))
                fs::copy_file(dbFile.string() + suffix, (dir.path() / "after" / "launcher.db").string() + suffix);
    }
    auto after = zg::services::LocalDb::open(dir.path() / "after" / "launcher.db");
    ASSERT_TRUE(after) << after.error().message;
    const bool noted = fs::exists(su::failedNote(location, "0.1.3"));
    EXPECT_TRUE(su::didNotStart(su::loadUpdateState(**after), "0.1.3") || noted) << "the failure is forgotten";
    EXPECT_FALSE(noted) << "the note outlived its removal";
}

// A put-back that has finished, cut right after: the previous build whole (a file the new
// build added in a folder of its own is gone from the install for good), and no watch left
// without its journal, which a later start would take for a trial still to decide.
class PutBackPowerCut : public zg::test::TrialTest {};

TEST_F(PutBackPowerCut, AFinishedPutBackIsThePreviousBuildWholeAfterACutRightAfter) {
    namespace su = zg::services::selfupdate;
    const fs::path staged = installBoth("exit 1");
    const auto watch = swapAndHandToWatcher(staged);
    ASSERT_TRUE(watch);
    zg::test::PowerLossDisk disk(install);
    ASSERT_EQ(su::putBackTrial(*watch, su::realFileOps()), su::PutBackResult::Done);
    disk.cut();
    expectPreviousBuildWhole();
    EXPECT_FALSE(fs::exists(su::startWatchFile(location(), "0.1.5")) && !fs::exists(su::swapJournalPath(location())))
        << "a watch with no journal: the trial looks undecided over the build put back";
}

} // namespace
