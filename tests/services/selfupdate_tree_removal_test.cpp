// Removing what an update made removes that alone: a file system mounted inside a work folder
// (a tmpfs, a bind mount of a player's folder) keeps what it holds, and a link inside leads the
// removal nowhere. Each case runs in a process with a mount namespace of its own, so its mounts
// vanish with it however the test ends.
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/start_watch.h"
#include "services/tree_removal.h"
#include "services/selfupdate/updater.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;
using zg::services::removeTreeOnItsFileSystem;

constexpr int kRefused = 77;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Runs `body` in this process's mount namespace of its own, writes what it reports (empty
// when everything held) on standard output, and answers kRefused when this machine refuses the
// namespace or the mount. For an entry's process alone: the namespace is the process's for good.
int inOwnMounts(const std::function<std::string()>& body) {
    std::string report;
    int code = 0;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        report = std::string("a mount namespace of its own: ") + std::strerror(errno);
        code = kRefused;
    } else {
        report = body();
        if (report.starts_with("refused: ")) code = kRefused;
    }
    std::fwrite(report.data(), 1, report.size(), stdout);
    return code;
}

// What the entry `name` with `args` reports, run in a process with mounts of its own; none when
// this machine refuses the namespace or the mount (the reason in `refused`).
std::optional<std::string> reportInOwnMounts(const std::string& name, const std::vector<std::string>& args,
                                             std::string& refused) {
    const auto end = zg::test::runInOwnProcess(name, args, std::chrono::minutes(2));
    if (end.exitCode() == kRefused) {
        refused = end.output;
        return std::nullopt;
    }
    if (end.exitCode() != 0) return end.output + "\nthe process ended with status " + std::to_string(end.status);
    return end.output;
}

// An install whose work folder of 0.1.3 holds the update's own files, a link to a folder of the
// player's, and a file system mounted inside (`mount` makes it). After `remove`: what is the
// update's is gone, what is the player's or the mount's is all there.
std::string removalKeepsOtherFileSystems(const fs::path& base, const std::function<int(const fs::path& at)>& mount,
                                         const std::function<void(const AppLocation&)>& remove) {
    const fs::path install = base / "install";
    const fs::path players = base / "players-folder";
    writeText(install / "zenvar-games", "exe");
    writeText(players / "save.dat", "the player's");
    const fs::path work = install / ".zg-update-0.1.3";
    writeText(work / "staged" / "zenvar-games", "new");
    writeText(work / "staged" / "lib" / "deep" / "part.so", "new");
    fs::create_directory_symlink(players, work / "staged" / "linked");
    const fs::path mountPoint = work / "staged" / "mounted";
    fs::create_directories(mountPoint);
    if (mount(mountPoint) != 0) return std::string("refused: mount: ") + std::strerror(errno);
    writeText(mountPoint / "kept.dat", "on its own file system");

    remove(locateApp(install / "zenvar-games"));

    std::string report;
    const auto expect = [&](bool held, const std::string& what) {
        if (!held) report += what + "\n";
    };
    std::error_code ec;
    expect(fs::exists(mountPoint / "kept.dat", ec), "the mounted file system lost its file");
    expect(fs::exists(players / "save.dat", ec), "the folder a link led to lost its file");
    expect(!fs::exists(work / "staged" / "lib", ec), "the update's own folder is still there");
    expect(!fs::exists(work / "staged" / "zenvar-games", ec), "the update's own file is still there");
    expect(!fs::exists(fs::symlink_status(work / "staged" / "linked", ec)), "the link is still there");
    expect(fs::exists(install / "zenvar-games", ec), "the installed build went");
    ::umount2(mountPoint.c_str(), MNT_DETACH);
    return report;
}

// The file systems a work folder holds inside: `source` is a folder of the same file system.
int mountInside(int kind, const fs::path& at, const fs::path& source) {
    if (kind == 0) return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m");
    // Of the same file system: only the mount, not the device, tells it from a folder.
    return ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr);
}
const char* const kMounts[] = {"a tmpfs", "a bind mount"};

void removeAsTheUpdateDoes(int kind, const AppLocation& location) {
    if (kind == 0) {
        std::error_code ec;
        removeTreeOnItsFileSystem(updateTempDir(location, "0.1.3"), ec);
    } else if (kind == 1) {
        removeFailedWorkFolder(location, "0.1.3");
    } else {
        StartWatch watch;
        watch.version = "0.1.3";
        watch.location = location;
        watch.stagedRoot = updateTempDir(location, "0.1.3") / "staged";
        watch.files = {{"zenvar-games", true, true}};
        removeTrialLeftovers(watch);
    }
}
const char* const kRemovals[] = {"the tree removal", "a put-back's removal of the failed build's folder",
                                 "the clean-up of a kept update"};

// args: the case's folder, the folder to bind, the mount's and the removal's numbers.
int removalCase(const std::vector<std::string>& args) {
    const fs::path base = args.at(0), source = args.at(1);
    const int mount = std::stoi(args.at(2)), removal = std::stoi(args.at(3));
    return inOwnMounts([&] {
        return removalKeepsOtherFileSystems(
            base, [&](const fs::path& at) { return mountInside(mount, at, source); },
            [&](const AppLocation& location) { removeAsTheUpdateDoes(removal, location); });
    });
}
const zg::test::OwnProcessEntry removalCaseEntry("TreeRemoval.removalCase", removalCase);

TEST(TreeRemoval, AWorkFolderGoesWithoutWhatIsMountedInItOrLinkedFromIt) {
    zg::test::TempDir dir;
    const fs::path source = dir / "bound-folder";
    writeText(source / "elsewhere.dat", "bound");
    int caseNumber = 0;
    for (int m = 0; m < 2; ++m)
        for (int r = 0; r < 3; ++r) {
            SCOPED_TRACE(std::string(kMounts[m]) + ", " + kRemovals[r]);
            const fs::path base = dir / ("case-" + std::to_string(caseNumber++));
            std::string refused;
            const auto report = reportInOwnMounts(
                "TreeRemoval.removalCase", {base.string(), source.string(), std::to_string(m), std::to_string(r)}, refused);
            if (!report) GTEST_SKIP() << "this machine refuses the mount: " << refused;
            EXPECT_EQ(*report, "");
            EXPECT_TRUE(fs::exists(source / "elsewhere.dat")) << "the bound folder lost its file";
        }
}

// args: the test's folder. A work folder there that is a tmpfs of its own, removed.
int mountPointCase(const std::vector<std::string>& args) {
    return inOwnMounts([&]() -> std::string {
        const fs::path work = fs::path(args.at(0)) / ".zg-update-0.1.3";
        fs::create_directories(work);
        if (::mount("tmpfs", work.c_str(), "tmpfs", 0, "size=1m") != 0)
            return std::string("refused: mount: ") + std::strerror(errno);
        writeText(work / "kept.dat", "kept");
        std::error_code ec;
        const auto removed = removeTreeOnItsFileSystem(work, ec);
        std::string said;
        if (removed != 0) said += "removed " + std::to_string(removed) + "\n";
        if (ec != std::errc::device_or_resource_busy) said += "no reason given: " + ec.message() + "\n";
        if (!fs::exists(work / "kept.dat")) said += "the mounted file went\n";
        ::umount2(work.c_str(), MNT_DETACH);
        return said;
    });
}
const zg::test::OwnProcessEntry mountPointCaseEntry("TreeRemoval.mountPointCase", mountPointCase);

// A work folder that is itself a mount point is no folder the update made there: nothing on it
// goes, and the removal says why.
TEST(TreeRemoval, AFolderThatIsAMountPointIsLeftWhole) {
    zg::test::TempDir dir;
    std::string refused;
    const auto report = reportInOwnMounts("TreeRemoval.mountPointCase", {dir.path().string()}, refused);
    if (!report) GTEST_SKIP() << "this machine refuses the mount: " << refused;
    EXPECT_EQ(*report, "");
}

} // namespace
