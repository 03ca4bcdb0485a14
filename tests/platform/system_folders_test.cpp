/*
 * Checks on a real file system where the desktop system object puts its folders, which of them it
 * creates, and when it takes over the folder of a former app name. The fixture points HOME and
 * XDG_DATA_HOME into a temporary directory; the tests then seed files, build a system object and
 * compare its reported paths with what is on disk. Environment and files must be in place before
 * the object is built, because that is when folders are chosen, moved and created. The last test
 * needs no fixture and checks the path of the running program.
 */
#include "platform/desktop/system.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using zg::platform::desktop::executablePath;
using zg::platform::desktop::makeSystem;
using zg::platform::desktop::makeSystemWithOptions;
using zg::platform::desktop::SystemOptions;

namespace {

// A private HOME with its own XDG data folder, so nothing of the real user is touched.
class SystemFolders : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", (temp / "home").string());
        env.set("XDG_DATA_HOME", share().string());
        // Cleared so that a value from the real user's session cannot leak into the test.
        env.unset("XDG_CONFIG_HOME");
    }

    fs::path share() const { return temp / "home" / "share"; }

    // Makes the parent folders first, so a test can seed a deep path in one call. The stream is a
    // temporary and closes at the end of its statement, so the text is written out before the
    // system object looks.
    static void writeFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
    // proves that the file exists.
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Declared before env and so destroyed after it: the folder outlasts the object that holds the
    // settings pointing into it.
    zg::test::TempDir temp;
    zg::test::ScopedEnv env;
};

TEST_F(SystemFolders, DefaultFoldersLiveUnderTheXdgDataFolderAndAreCreated) {
    auto system = makeSystem("ZenvarGames");
    auto paths = system->paths();
    fs::path app = share() / "ZenvarGames";
    EXPECT_EQ(paths.data, app / "data");
    EXPECT_EQ(paths.cache, app / "cache");
    EXPECT_EQ(paths.library, app / "Library");
    for (const auto& folder : {paths.data, paths.cache, paths.library}) EXPECT_TRUE(fs::is_directory(folder)) << folder;

    // Resources sit beside the executable and are never created.
    EXPECT_EQ(paths.resources, executablePath().parent_path() / "resources");
    EXPECT_EQ(system->paths().data, paths.data) << "the folders are fixed at construction";
}

TEST_F(SystemFolders, WithoutAnAbsoluteXdgDataHomeTheHomeFolderIsUsed) {
    // The XDG rules treat an empty value as unset and tell programs to ignore a relative one, so
    // both fall back to .local/share under HOME.
    for (const char* value : {"", "relative/share"}) {
        SCOPED_TRACE(value);
        env.set("XDG_DATA_HOME", value);
        auto paths = makeSystem("ZenvarGames")->paths();
        EXPECT_EQ(paths.data, temp / "home" / ".local" / "share" / "ZenvarGames" / "data");
    }
    env.unset("XDG_DATA_HOME");
    EXPECT_EQ(makeSystem("Other")->paths().cache, temp / "home" / ".local" / "share" / "Other" / "cache");
}

TEST_F(SystemFolders, TheFormerFolderIsMovedWithItsContents) {
    writeFile(share() / "PelmarGames" / "data" / "launcher.db", "rows");
    auto paths = makeSystem("ZenvarGames")->paths();
    EXPECT_FALSE(fs::exists(share() / "PelmarGames"));
    EXPECT_EQ(readFile(paths.data / "launcher.db"), "rows");
    // The former folder held only data, so the library folder shows that missing ones are still
    // made after the move.
    EXPECT_TRUE(fs::is_directory(paths.library));
}

TEST_F(SystemFolders, NothingMovesWhenBothFoldersExist) {
    writeFile(share() / "PelmarGames" / "old.txt", "old");
    writeFile(share() / "ZenvarGames" / "new.txt", "new");
    makeSystem("ZenvarGames");
    EXPECT_EQ(readFile(share() / "PelmarGames" / "old.txt"), "old");
    EXPECT_EQ(readFile(share() / "ZenvarGames" / "new.txt"), "new");
    // The two folders are not merged either: each keeps just its own file.
    EXPECT_FALSE(fs::exists(share() / "ZenvarGames" / "old.txt"));
}

TEST_F(SystemFolders, OnlyTheDefaultNameMovesTheFormerFolder) {
    writeFile(share() / "PelmarGames" / "old.txt", "old");
    // The former folder belongs to the default app name alone, so any other name must leave it
    // where it is.
    makeSystem("SomethingElse");
    EXPECT_TRUE(fs::exists(share() / "PelmarGames" / "old.txt"));

    makeSystem(""); // an empty name is the default name
    EXPECT_FALSE(fs::exists(share() / "PelmarGames"));
    EXPECT_EQ(readFile(share() / "ZenvarGames" / "old.txt"), "old");
    EXPECT_TRUE(fs::is_directory(share() / "ZenvarGames" / "data"));
}

TEST_F(SystemFolders, ProfileOverridesAreUsedAndTheMoveStillHappens) {
    writeFile(share() / "PelmarGames" / "old.txt", "old");
    SystemOptions options;
    options.appName = "ZenvarGames";
    // All three folders lie outside the XDG folder, so whatever appears there comes from the move
    // and not from creating folders.
    options.data = temp / "profile" / "data";
    options.cache = temp / "profile" / "cache";
    options.library = temp / "profile" / "Library";
    auto paths = makeSystemWithOptions(options)->paths();
    EXPECT_EQ(paths.data, options.data);
    EXPECT_EQ(paths.cache, options.cache);
    EXPECT_EQ(paths.library, options.library);
    for (const auto& folder : {paths.data, paths.cache, paths.library}) EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(readFile(share() / "ZenvarGames" / "old.txt"), "old");
    EXPECT_FALSE(fs::exists(share() / "ZenvarGames" / "data")) << "overridden folders are not made in the default place";

    options.resources = temp / "res";
    EXPECT_EQ(makeSystemWithOptions(options)->paths().resources, temp / "res");
    // An overridden resources path is reported as given but, like the default one, not created.
    EXPECT_FALSE(fs::exists(temp / "res"));
}

TEST_F(SystemFolders, AFolderThatCannotBeMadeStillComesBack) {
    // A regular file in the place of a parent folder makes creating anything below it fail,
    // whatever rights the test runs with.
    writeFile(temp / "blocker", "a file where a folder should be");
    SystemOptions options;
    options.data = temp / "blocker" / "data";
    auto paths = makeSystemWithOptions(options)->paths();
    EXPECT_EQ(paths.data, temp / "blocker" / "data");
    // One folder failing does not stop the others: the cache was not overridden and is still made
    // in its default place.
    EXPECT_TRUE(fs::is_directory(paths.cache));
}

TEST(SystemExecutable, PathIsTheRunningProgram) {
    fs::path path = executablePath();
    ASSERT_TRUE(path.is_absolute());
    EXPECT_EQ(path, fs::read_symlink("/proc/self/exe"));
    // The name of the test binary itself, so renaming that target means changing this line too.
    EXPECT_EQ(path.filename(), "test_platform");
}

} // namespace
