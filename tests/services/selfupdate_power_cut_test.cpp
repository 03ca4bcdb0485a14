// Power cuts around an update's unpacking and swap, on a disk that keeps only what was synced
// and writes no data at a rename: what the update unpacked, and the install it swapped in, are
// whole after the cut, and the older copies beside them too.
#include "services/selfupdate/zip_reader.h"
#include "tests/services/power_loss_disk.h"
#include "tests/services/selfupdate_fixture.h"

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

} // namespace
