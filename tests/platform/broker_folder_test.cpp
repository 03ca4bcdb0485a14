/*
 * Checks which folder the broker's sockets are put in, and when a folder that already exists may
 * be used. The tests steer the choice through XDG_RUNTIME_DIR and through a shared folder passed
 * to brokerFolder, then look at the path, owner and mode bits of the result. The variable belongs
 * to the whole process, so these tests must not run at the same time on several threads. The
 * clean-up at exit can be seen only from outside, so that test runs the search in a second process
 * and reads the path it prints.
 */
#include "platform/desktop/broker_folder.h"
#include "platform/desktop/ipc.h"
#include "tests/support/own_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::platform::desktop::ensurePrivateFolder;

// lstat looks at a link itself and not at its target. The mask drops the file type and keeps the
// permission, set-id and sticky bits. If lstat fails, the zeroed struct gives 0, which cannot pass
// for 0700.
mode_t modeOf(const fs::path& path) {
    struct stat info{};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Sets XDG_RUNTIME_DIR for one test and puts the old value back.
class RuntimeDir {
public:
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change.
    explicit RuntimeDir(const fs::path& path) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
        ::setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
    }
    // A variable that was set to an empty text gets that text back, and one that was not set is
    // removed again.
    ~RuntimeDir() {
        if (old_) ::setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
        else ::unsetenv("XDG_RUNTIME_DIR");
    }

private:
    // Empty when the variable was not set before.
    std::optional<std::string> old_;
};

TEST(BrokerFolder, SocketsGoToAPrivateRuntimeFolderOrToOurOwnFolderInTmp) {
    zg::test::TempDir runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    // One ipc object makes both endpoints below, so the second block also shows that the folder is
    // chosen for each endpoint and not once in makeIpc.
    auto ipc = zg::platform::desktop::makeIpc();
    {
        RuntimeDir env(runtime.path());
        auto endpoint = ipc->createBrokerEndpoint();
        ASSERT_TRUE(endpoint) << endpoint.error().message;
        EXPECT_EQ(fs::path((*endpoint)->name()).parent_path(), runtime / "zenvar-games");
        EXPECT_EQ(modeOf(runtime / "zenvar-games"), 0700u);
    }
    // A runtime folder others may enter is not trusted.
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    {
        RuntimeDir env(runtime.path());
        auto endpoint = ipc->createBrokerEndpoint();
        ASSERT_TRUE(endpoint) << endpoint.error().message;
        // The name ends in the effective user id, so for user 1000 it ends in "-1000".
        EXPECT_EQ(fs::path((*endpoint)->name()).parent_path(), fs::path("/tmp/zenvar-games-" + std::to_string(::geteuid())));
    }
}

TEST(BrokerFolder, AnExistingFolderIsUsedOnlyWhenItIsPrivateAndOurs) {
    zg::test::TempDir dir;
    ASSERT_TRUE(ensurePrivateFolder(dir / "fresh"));
    EXPECT_EQ(modeOf(dir / "fresh"), 0700u);

    fs::create_directory(dir / "open");
    // The mode is set in a separate step because the umask would take bits away from what
    // create_directory asks for.
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
    ASSERT_TRUE(ensurePrivateFolder(dir / "open"));
    EXPECT_EQ(modeOf(dir / "open"), 0700u) << "a folder of ours is closed up";

    // The link leads to "fresh", which was accepted above, so the refusal can come only from its
    // being a link.
    fs::create_directory_symlink(dir / "fresh", dir / "link");
    auto link = ensurePrivateFolder(dir / "link");
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().code, "security");

    std::ofstream(dir / "file").put('x');
    EXPECT_EQ(ensurePrivateFolder(dir / "file").error().code, "security");

    // Only root can give a folder to another user, so other accounts skip this part.
    if (::geteuid() == 0) {
        fs::create_directory(dir / "squatted");
        ASSERT_EQ(::chown((dir / "squatted").c_str(), 65534, 65534), 0);
        auto squatted = ensurePrivateFolder(dir / "squatted");
        ASSERT_FALSE(squatted);
        EXPECT_EQ(squatted.error().kind, zg::Error::Kind::Internal);
        EXPECT_EQ(squatted.error().code, "security");
        // The link and the plain file give the code "security" too, so the message is what shows
        // that the owner was the reason.
        EXPECT_NE(squatted.error().message.find("owned by another user"), std::string::npos);
    }
}

TEST(BrokerFolder, ANameTakenFirstInTheSharedFolderCannotBlockLaunches) {
    zg::test::TempDir shared, runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    RuntimeDir env(runtime.path()); // not private, so the shared folder is used
    const fs::path squatted = shared / ("zenvar-games-" + std::to_string(::geteuid()));
    if (::geteuid() == 0) {
        // What another user does: make the name first, as a folder of their own.
        fs::create_directory(squatted);
        ASSERT_EQ(::chown(squatted.c_str(), 65534, 65534), 0);
    } else {
        std::ofstream(squatted).put('x'); // the nearest a test without root can come to it
    }

    auto folder = zg::platform::desktop::brokerFolder(100, shared.path());
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_NE(*folder, squatted);
    EXPECT_EQ(folder->parent_path(), shared.path());
    // The name must begin with the taken name and a "-". What follows is left open.
    EXPECT_EQ(folder->filename().string().rfind(squatted.filename().string() + "-", 0), 0u) << *folder;
    // The owner is needed as well as the mode, so modeOf is not enough here.
    struct stat info{};
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    auto again = zg::platform::desktop::brokerFolder(100, shared.path());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *folder) << "one private folder per process, not one per launch";
}

// What another user does to the shared name: makes it first, as a folder of their own.
void squat(const fs::path& squatted) {
    // Without root a plain file takes the name instead. ensurePrivateFolder refuses both forms, so
    // the tests reach the fallback either way.
    if (::geteuid() == 0) {
        fs::create_directory(squatted);
        ASSERT_EQ(::chown(squatted.c_str(), 65534, 65534), 0);
    } else {
        std::ofstream(squatted).put('x');
    }
}

TEST(BrokerFolder, TheFallbackFolderOfAnEarlierLauncherIsReusedNotMultiplied) {
    zg::test::TempDir shared, runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0755), 0);
    RuntimeDir env(runtime.path());
    const std::string name = "zenvar-games-" + std::to_string(::geteuid());
    squat(shared / name);
    // A folder left by an earlier launcher of this user, and one with the same shape that
    // anyone could read: only the first may be used.
    fs::create_directory(shared / (name + "-open00"));
    // This folder is ours, and ensurePrivateFolder would close up one like it, but the search for
    // an earlier fallback has to pass it over. The order in which the directory is listed must not
    // matter.
    ASSERT_EQ(::chmod((shared / (name + "-open00")).c_str(), 0755), 0);
    fs::create_directory(shared / (name + "-Ab12Cd"));
    ASSERT_EQ(::chmod((shared / (name + "-Ab12Cd")).c_str(), 0700), 0);

    auto folder = zg::platform::desktop::brokerFolder(100, shared.path());
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, shared / (name + "-Ab12Cd"));
    // The three entries are the taken name, the open folder and the reused one. A fourth would
    // mean that a new folder was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(shared.path()), fs::directory_iterator()), 3);
}

// A launcher (args: the shared folder): finds the fallback, reports it and exits (quick_exit runs
// the same clean-up as exit, without the test program's own static destructors).
int findTheFallback(const std::vector<std::string>& args) {
    auto folder = zg::platform::desktop::brokerFolder(100, args.at(0));
    // A failure is printed as text too, so the parent test shows the reason when its path checks
    // fail.
    const std::string text = folder ? folder->string() : "error: " + folder.error().message;
    std::fwrite(text.data(), 1, text.size(), stdout);
    // quick_exit does not flush the standard streams, so without this the parent could read
    // nothing.
    std::fflush(stdout);
    // This runs the handlers registered with at_quick_exit and not those of atexit, so the
    // folder's removal has to be registered for it.
    std::quick_exit(0);
}
// The name must match the one passed to runInOwnProcess below.
const zg::test::OwnProcessEntry findTheFallbackEntry("BrokerFolder.findTheFallback", findTheFallback);

TEST(BrokerFolder, TheFallbackFolderGoesToTheRuntimeFolderAndIsRemovedAtExit) {
    zg::test::TempDir shared, runtime;
    ASSERT_EQ(::chmod(runtime.path().c_str(), 0700), 0);
    // Set before the second process starts, which takes its runtime folder from the environment it
    // inherits.
    RuntimeDir env(runtime.path());
    const std::string name = "zenvar-games-" + std::to_string(::geteuid());
    squat(shared / name);
    std::ofstream(runtime / "zenvar-games").put('x');  // the runtime folder's own name is taken too

    const auto end = zg::test::runInOwnProcess("BrokerFolder.findTheFallback", {shared.path().string()}, std::chrono::minutes(2));
    ASSERT_EQ(end.exitCode(), std::optional<int>(0));
    const std::string& reported = end.output;
    EXPECT_EQ(fs::path(reported).parent_path(), runtime.path()) << reported;
    EXPECT_EQ(fs::path(reported).filename().string().rfind(name + "-", 0), 0u) << reported;
    // An error text would not exist as a path either, so this check means something only together
    // with the two above.
    EXPECT_FALSE(fs::exists(reported)) << "left behind: " << reported;
}

} // namespace

TEST(BrokerFolder, AnyBitForGroupOrOthersIsTakenAwayBeforeUse) {
    zg::test::TempDir dir;
    // The modes cover group bits alone, bits for others alone and both, down to a single one: 0701
    // only lets others pass through. 0700 is already right and must stay as it is.
    for (const mode_t mode : {0777u, 0770u, 0750u, 0707u, 0705u, 0701u, 0710u, 0700u}) {
        // to_string prints the mode in decimal, so 0750 appears as 488 in the trace and its folder
        // is "m488".
        SCOPED_TRACE(std::to_string(mode));
        const fs::path folder = dir / ("m" + std::to_string(mode));
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
        ASSERT_TRUE(ensurePrivateFolder(folder));
        EXPECT_EQ(modeOf(folder), 0700u);
    }
}
