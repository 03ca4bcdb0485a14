// Removing what an update made removes that alone: a file system mounted inside a work folder
// (a tmpfs, a bind mount of a player's folder) keeps what it holds, and a link inside leads the
// removal nowhere. Each case runs in a child with a mount namespace of its own, so its mounts
// vanish with it however the test ends.
#include "services/selfupdate/put_back.h"
#include "services/selfupdate/start_watch.h"
#include "services/tree_removal.h"
#include "services/selfupdate/updater.h"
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
#include <sys/wait.h>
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

// What `body` reports (empty when everything held), run in a child with mounts of its own; none
// when this machine refuses the namespace or the mount (the reason in `refused`).
std::optional<std::string> inOwnMounts(const std::function<std::string()>& body, std::string& refused) {
    int ends[2];
    if (::pipe(ends) != 0) return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        std::string report;
        int code = 0;
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            report = std::string("a mount namespace of its own: ") + std::strerror(errno);
            code = kRefused;
        } else {
            report = body();
            if (report.starts_with("refused: ")) code = kRefused;
        }
        for (std::size_t at = 0; at < report.size();) {
            const ssize_t n = ::write(ends[1], report.data() + at, report.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::_exit(code);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return std::string("the child was lost");
    if (WIFEXITED(status) && WEXITSTATUS(status) == kRefused) {
        refused = report;
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "\nthe child ended with status " + std::to_string(status);
    return report;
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

TEST(TreeRemoval, AWorkFolderGoesWithoutWhatIsMountedInItOrLinkedFromIt) {
    zg::test::TempDir dir;
    const fs::path source = dir / "bound-folder";
    writeText(source / "elsewhere.dat", "bound");
    const struct {
        const char* name;
        std::function<int(const fs::path&)> mount;
    } mounts[] = {
        {"a tmpfs", [](const fs::path& at) { return ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m"); }},
        // Of the same file system: only the mount, not the device, tells it from a folder.
        {"a bind mount", [source](const fs::path& at) { return ::mount(source.c_str(), at.c_str(), nullptr, MS_BIND, nullptr); }},
    };
    const struct {
        const char* name;
        std::function<void(const AppLocation&)> remove;
    } removals[] = {
        {"the tree removal",
         [](const AppLocation& location) {
             std::error_code ec;
             removeTreeOnItsFileSystem(updateTempDir(location, "0.1.3"), ec);
         }},
        {"a put-back's removal of the failed build's folder",
         [](const AppLocation& location) { removeFailedWorkFolder(location, "0.1.3"); }},
        {"the clean-up of a kept update",
         [](const AppLocation& location) {
             StartWatch watch;
             watch.version = "0.1.3";
             watch.location = location;
             watch.stagedRoot = updateTempDir(location, "0.1.3") / "staged";
             watch.files = {{"zenvar-games", true, true}};
             removeTrialLeftovers(watch);
         }},
    };
    int caseNumber = 0;
    for (const auto& m : mounts)
        for (const auto& r : removals) {
            SCOPED_TRACE(std::string(m.name) + ", " + r.name);
            const fs::path base = dir / ("case-" + std::to_string(caseNumber++));
            std::string refused;
            const auto report =
                inOwnMounts([&] { return removalKeepsOtherFileSystems(base, m.mount, r.remove); }, refused);
            if (!report) GTEST_SKIP() << "this machine refuses the mount: " << refused;
            EXPECT_EQ(*report, "");
            EXPECT_TRUE(fs::exists(source / "elsewhere.dat")) << "the bound folder lost its file";
        }
}

// A work folder that is itself a mount point is no folder the update made there: nothing on it
// goes, and the removal says why.
TEST(TreeRemoval, AFolderThatIsAMountPointIsLeftWhole) {
    zg::test::TempDir dir;
    std::string refused;
    const auto report = inOwnMounts(
        [&]() -> std::string {
            const fs::path work = dir / ".zg-update-0.1.3";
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
        },
        refused);
    if (!report) GTEST_SKIP() << "this machine refuses the mount: " << refused;
    EXPECT_EQ(*report, "");
}

} // namespace
