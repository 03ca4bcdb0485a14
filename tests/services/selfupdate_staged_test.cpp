// The staged-update record and the start-up install of a build prepared by an earlier run.
#include "services/selfupdate/staged_update.h"
#include "services/selfupdate/swap_journal.h"
#include "services/selfupdate/watch_record.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/start_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

class StagedUpdate : public zg::test::SelfUpdateTest {
protected:
    void SetUp() override {
        SelfUpdateTest::SetUp();
        auto opened = zg::services::LocalDb::open(dir / "launcher.db");
        ASSERT_TRUE(opened) << opened.error().message;
        db = std::move(*opened);
        zg::test::writeBytes(install / "zenvar-games", "old launcher");
    }

    // A prepared build of `version` whose launcher runs `body`.
    fs::path prepareStaged(const std::string& version, const std::string& body, bool executable = true) {
        const fs::path root = install / (".zg-update-" + version) / "files";
        zg::test::writeBytes(root / "zenvar-games", "#!/bin/sh\n" + body + "\n");
        if (executable) fs::permissions(root / "zenvar-games", fs::perms::owner_all);
        return root;
    }
    void record(const nlohmann::json& state) { ASSERT_TRUE(db->setSetting(kUpdateStateKey, state.dump())); }
    nlohmann::json stored() { return nlohmann::json::parse(db->setting(kUpdateStateKey).value_or("null"), nullptr, false); }

    std::unique_ptr<zg::services::LocalDb> db;
};

// The new build is started by its watcher (the previous build, here a stand-in that notes how it
// was started), with the restart arguments the watch hands it.
TEST_F(StagedUpdate, InstallsThePreparedBuildAndStartsItWithTheRestartArguments) {
    zg::test::StartLog previousStarts(dir / "previous-starts.txt");
    const std::string previous = "#!/bin/sh\n" + previousStarts.noteStart() + "\n";
    zg::test::writeBytes(install / "zenvar-games", previous);
    fs::permissions(install / "zenvar-games", fs::perms::owner_all);
    const fs::path root = prepareStaged("0.2.0", "exit 0");
    record({{"staged_version", "0.2.0"}, {"staged_root", root.string()}, {"attempts", {{"0.2.0", 3}}}});
    auto updater = makeUpdater();
    ASSERT_TRUE(applyStagedUpdate(*updater, *db, {"--profile", "/p"}));
    const fs::path watchFile = startWatchFile(locateApp(install / "zenvar-games"), "0.2.0");
    EXPECT_EQ(previousStarts.next().value_or("(the watcher did not start)"), "--watch-start " + watchFile.string());
    const auto watch = readStartWatch(watchFile);
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->newArgs, (std::vector<std::string>{"--profile", "/p", "--updated-from", "0.1.2", "--wait-pid",
                                                         std::to_string(::getpid())}));
    // The attempt was counted and the staged members dropped before the install.
    EXPECT_EQ(db->setting(kUpdateStateKey), R"({"attempts":{"0.2.0":4}})");
    EXPECT_EQ(zg::test::readBytes(install / "zenvar-games.zg-old"), previous);

    // The first run of the new version cleans up and forgets the counts up to its own version.
    record({{"attempts", {{"0.1.0", 1}, {"0.2.0", 4}, {"0.3.0", 2}}}});
    UpdaterConfig now = config("0.2.0");
    Updater newVersion(*transport, *launcher, now);
    finishUpdate(newVersion, *db);
    EXPECT_EQ(db->setting(kUpdateStateKey), R"({"attempts":{"0.3.0":2}})");
    EXPECT_FALSE(fs::exists(install / "zenvar-games.zg-old"));
    EXPECT_FALSE(fs::exists(install / ".zg-update-0.2.0"));
}

TEST_F(StagedUpdate, StagedCopiesThatMayNotBeInstalledAreDropped) {
    struct Case {
        const char* what;
        std::string version;
        int attempts;
        bool launcherPresent;
        // Where the record says the build is: "" for the prepared folder, else a folder
        // holding a launcher of its own.
        std::string rootElsewhere;
    };
    const std::string workFolder = (install / ".zg-update-0.2.0").string();
    const std::vector<Case> cases = {
        {"not newer", "0.1.2", 0, true, ""},
        {"older", "0.1.0", 0, true, ""},
        {"launcher missing", "0.2.0", 0, false, ""},
        {"four attempts", "0.2.0", 4, true, ""},
        {"root outside the version's work folder", "0.2.0", 0, true, (dir / "elsewhere").string()},
        // The work folder also holds the update's own records, which are no part of a build.
        {"root the version's work folder itself", "0.2.0", 0, true, workFolder},
        {"root the version's work folder through a trailing slash", "0.2.0", 0, true, workFolder + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path root = prepareStaged(c.version, "exit 0");
        if (!c.launcherPresent) fs::remove(root / "zenvar-games");
        if (!c.rootElsewhere.empty()) {
            root = c.rootElsewhere;
            zg::test::writeBytes(root / "zenvar-games", "#!/bin/sh\n");
            fs::permissions(root / "zenvar-games", fs::perms::owner_all);
        }
        record({{"staged_version", c.version}, {"staged_root", root.string()}, {"attempts", {{c.version, c.attempts}}}});
        EXPECT_FALSE(applyStagedUpdate(*makeUpdater(), *db, {}));
        EXPECT_EQ(stored(), nlohmann::json({{"attempts", {{c.version, c.attempts}}}}));
        EXPECT_FALSE(fs::exists(install / (".zg-update-" + c.version)));
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "old launcher");
    }
    // A version that cannot name a folder is forgotten without touching the disk.
    fs::create_directories(install / "keep");
    record({{"staged_version", "../keep"}, {"staged_root", (install / "keep").string()}});
    EXPECT_FALSE(applyStagedUpdate(*makeUpdater(), *db, {}));
    EXPECT_EQ(stored(), nlohmann::json::object());
    EXPECT_TRUE(fs::exists(install / "keep"));
}

TEST_F(StagedUpdate, NothingStagedOrAnUnreadableRecord) {
    EXPECT_FALSE(applyStagedUpdate(*makeUpdater(), *db, {}));
    EXPECT_FALSE(db->setting(kUpdateStateKey));  // nothing written
    for (const char* text : {"[1,2]", "{not json", "\"text\""}) {
        ASSERT_TRUE(db->setSetting(kUpdateStateKey, text));
        EXPECT_EQ(loadUpdateState(*db), nlohmann::json::object());
        EXPECT_FALSE(applyStagedUpdate(*makeUpdater(), *db, {}));
        finishUpdate(*makeUpdater(), *db);
        EXPECT_EQ(db->setting(kUpdateStateKey), "{}");
    }
    const nlohmann::json counts = {{"attempts", {{"a", 2}, {"b", 2.5}, {"c", "3"}, {"d", true}, {"e", 7u}}}};
    EXPECT_EQ(attemptCount(counts, "a"), 2);
    EXPECT_EQ(attemptCount(counts, "b"), 0);
    EXPECT_EQ(attemptCount(counts, "c"), 0);
    EXPECT_EQ(attemptCount(counts, "d"), 0);
    EXPECT_EQ(attemptCount(counts, "e"), 7);
    EXPECT_EQ(attemptCount(counts, "missing"), 0);
}

TEST_F(StagedUpdate, FailedInstallOrRestartLeavesTheOldVersionRunning) {
    // Nothing can be started (the previous build, which would watch the new one, is no program
    // here): installed, then undone, and the restart fails.
    fs::path root = prepareStaged("0.2.0", "exit 0", false);
    record({{"staged_version", "0.2.0"}, {"staged_root", root.string()}});
    EXPECT_FALSE(applyStagedUpdate(*makeUpdater(), *db, {}));
    EXPECT_EQ(stored(), nlohmann::json({{"attempts", {{"0.2.0", 1}}}}));
    EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "old launcher");
    EXPECT_FALSE(fs::exists(install / "zenvar-games.zg-old"));

    // A swap that fails is rolled back and its work folder removed.
    zg::test::writeBytes(install / "zenvar-games", "old launcher");
    fs::remove(install / "zenvar-games.zg-old");
    root = prepareStaged("0.3.0", "exit 0");
    zg::test::writeBytes(root / "sub.txt" / "x", "cannot go below a file");
    zg::test::writeBytes(install / "sub.txt", "a file where the staged folder goes");
    record({{"staged_version", "0.3.0"}, {"staged_root", root.string()}});
    EXPECT_FALSE(applyStagedUpdate(*makeUpdater(), *db, {}));
    EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "old launcher");
    EXPECT_FALSE(fs::exists(install / ".zg-update-0.3.0"));
    EXPECT_EQ(attemptCount(stored(), "0.3.0"), 1);
}

// A staged build met at a start while an update is unfinished (a swap's or a put-back's journal,
// or a trial on, this build's own or another version's): nothing moves, the start is no attempt
// at it, and it stays staged, its prepared build whole, for a start after that update.
TEST_F(StagedUpdate, AStagedBuildMetOverAnUnfinishedUpdateStaysStagedUncounted) {
    const auto location = locateApp(install / "zenvar-games");
    const struct {
        const char* name;
        fs::path record;
    } cases[] = {
        {"a journal", swapJournalPath(location)},
        {"the running build on trial", startWatchFile(location, "0.1.2")},
        {"another version on trial", startWatchFile(location, "0.1.1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = prepareStaged("0.2.0", "exit 0");
        const nlohmann::json staged = {
            {"attempts", {{"0.2.0", 1}}}, {"staged_root", root.string()}, {"staged_version", "0.2.0"}};
        record(staged);
        zg::test::writeBytes(c.record, "{}");
        EXPECT_FALSE(applyStagedUpdate(*makeUpdater(), *db, {}));
        EXPECT_EQ(stored(), staged) << "the staged build was counted or dropped";
        EXPECT_EQ(zg::test::readBytes(root / "zenvar-games"), "#!/bin/sh\nexit 0\n") << "the prepared build went";
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games"), "old launcher");
        fs::remove(c.record);
        if (c.record.parent_path() != install) fs::remove_all(c.record.parent_path());
    }
}

} // namespace
