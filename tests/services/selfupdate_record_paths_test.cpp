// The paths an update's records name are reached only through real folders of the install:
// a folder inside the install that is a link to somewhere else carries no undo, put-back or
// move out of it, and the launcher's own executable never leaves its path on a record's word.
// A record that fails a check is set aside and nothing moves.
#include "services/selfupdate/path_beneath.h"
#include "tests/services/selfupdate_trial_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;

// Everything under `root` (links as their targets' names), to tell whether anything changed.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> found;
    if (!fs::exists(fs::symlink_status(root))) return found;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        if (e.is_symlink()) found[name] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) found[name] = zg::test::readBytes(e.path());
        else found[name] = "(folder)";
    }
    return found;
}

// The id a forger reads, through any link on the way.
FileId idOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

enum class Record { Journal, Watch };

class RecordPathsTest : public zg::test::TrialTest {
protected:
    void SetUp() override {
        TrialTest::SetUp();
        outside = dir / "outside";
    }

    // The previous build in place with its video module, a folder "link" inside the install
    // that leads outside to a file of the user's, and the new build staged as 0.1.5.
    fs::path prepare() {
        const fs::path staged = installBoth();
        zg::test::writeBytes(install / "zenvar-games-video.so", "video module");
        fs::remove_all(outside);
        zg::test::writeBytes(outside / "precious.txt", "precious");
        fs::create_directories(outside / "work" / "files");
        fs::create_symlink(outside, install / "link");
        return staged;
    }

    // The work folder of 0.1.5 made a link to a folder outside.
    void linkWorkFolder() const {
        fs::remove_all(updateTempDir(location(), "0.1.5"));
        fs::create_symlink(outside / "work", updateTempDir(location(), "0.1.5"));
    }

    void writeJournal(const std::string& step, const std::vector<fs::path>& files, const std::vector<FileId>& ids) {
        SwapJournal journal;
        journal.step = step;
        journal.version = "0.1.5";
        journal.stagedRoot = updateTempDir(location(), "0.1.5") / "files";
        journal.files = files;
        journal.fileIds = ids;
        ASSERT_TRUE(writeSwapJournal(location(), journal));
    }

    void writeWatch(const std::vector<fs::path>& files, const std::vector<FileId>& ids) {
        StartWatch watch;
        watch.version = "0.1.5";
        watch.previousVersion = "0.1.2";
        watch.location = location();
        watch.stagedRoot = updateTempDir(location(), "0.1.5") / "files";
        for (std::size_t i = 0; i < files.size(); ++i) watch.files.push_back({files[i], true, true, ids[i]});
        watch.previousArgs = {"--profile", "/p"};
        ASSERT_TRUE(writeStartWatch(startWatchFile(location(), "0.1.5"), watch));
    }

    // The start that finds the record; a previous build it starts is heard out, so none is left waiting.
    void start(Record record) {
        if (record == Record::Journal) {
            undoInterruptedSwap(location());
            return;
        }
        const TrialOutcome outcome = settleOrphanedTrial(location(), "0.1.5", *launcher);
        if (outcome == TrialOutcome::PutBack || outcome == TrialOutcome::Retried) previousSaid();
    }

    fs::path outside;
};

TEST_F(RecordPathsTest, ARecordThroughALinkedFolderChangesNothingOutsideAndIsSetAside) {
    const struct {
        const char* name;
        Record record;
        bool linkedWork;
        std::function<void()> write;
    } cases[] = {
        {"a swapping journal naming a file through the link, with its id", Record::Journal, false,
         [this] {
             writeJournal(kStepSwapping, {"link/precious.txt"}, {idOf(install / "link" / "precious.txt")});
         }},
        {"a putting-back journal naming a file through the link, with its id", Record::Journal, false,
         [this] {
             writeJournal(kStepPuttingBack, {"link/precious.txt"}, {idOf(install / "link" / "precious.txt")});
         }},
        {"an older journal naming a file through the link, without ids", Record::Journal, false,
         [this] {
             zg::test::writeBytes(swapJournalPath(location()),
                                  R"({"staged_root":")" + (updateTempDir(location(), "0.1.5") / "files").string() +
                                      R"(","files":["link/precious.txt"]})");
         }},
        {"a journal whose work folder is a link outside", Record::Journal, true,
         [this] {
             writeJournal(kStepPuttingBack, {"data.txt", "zenvar-games-video.so"},
                            {idOf(install / "data.txt"), idOf(install / "zenvar-games-video.so")});
         }},
        {"a watch naming a file through the link, with its id", Record::Watch, false,
         [this] {
             writeWatch({"link/precious.txt"}, {idOf(install / "link" / "precious.txt")});
         }},
        {"a watch inside a work folder that is a link outside", Record::Watch, true,
         [this] {
             writeWatch({"data.txt", "zenvar-games-video.so"},
                          {idOf(install / "data.txt"), idOf(install / "zenvar-games-video.so")});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        if (c.linkedWork) linkWorkFolder();
        c.write();
        const auto before = snapshot(outside);
        start(c.record);
        EXPECT_EQ(snapshot(outside), before) << "something outside the install changed";
        expectPreviousBuildWhole();
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games-video.so"), "video module");
        if (c.record == Record::Journal) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(swapJournalPath(location()))));
            EXPECT_TRUE(fs::exists(fs::symlink_status(rejectedJournalPath(location())))) << "set aside";
            fs::remove(rejectedJournalPath(location()));
        } else {
            EXPECT_FALSE(startWatched(location(), "0.1.5"));
            EXPECT_FALSE(fs::exists(failedNote(location(), "0.1.5"))) << "no put-back was done";
        }
    }
}

// A record naming the launcher's executable (a forged one, or one whose swap never reached it)
// never takes it from its path: the next start has a launcher to run.
TEST_F(RecordPathsTest, ARecordNamingTheLauncherLeavesItInPlace) {
    const struct {
        const char* name;
        Record record;
        std::function<void()> write;
    } cases[] = {
        {"a swapping journal with the launcher's own id", Record::Journal,
         [this] { writeJournal(kStepSwapping, {"zenvar-games"}, {idOf(install / "zenvar-games")}); }},
        {"a putting-back journal with the launcher's own id", Record::Journal,
         [this] {
             writeJournal(kStepPuttingBack, {"zenvar-games"}, {idOf(install / "zenvar-games")});
         }},
        {"a journal without ids", Record::Journal,
         [this] { writeJournal(kStepSwapping, {"zenvar-games", "zenvar-games-video.so"}, {}); }},
        {"an older journal without ids", Record::Journal,
         [this] {
             zg::test::writeBytes(swapJournalPath(location()),
                                  R"({"staged_root":")" + (updateTempDir(location(), "0.1.5") / "files").string() +
                                      R"(","files":["zenvar-games"]})");
         }},
        {"a watch with the launcher's own id", Record::Watch,
         [this] { writeWatch({"zenvar-games"}, {idOf(install / "zenvar-games")}); }},
        {"a watch whose ids are zero", Record::Watch,
         [this] {
             writeWatch({"zenvar-games", "zenvar-games-video.so"},
                        {idOf(install / "zenvar-games"), idOf(install / "zenvar-games-video.so")});
             const fs::path file = startWatchFile(location(), "0.1.5");
             nlohmann::json watch = nlohmann::json::parse(zg::test::readBytes(file));
             for (auto& f : watch["files"]) f["device"] = f["inode"] = 0;
             zg::test::writeBytes(file, watch.dump());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path staged = prepare();
        fs::remove(staged / "zenvar-games");
        c.write();
        start(c.record);
        expectPreviousBuildWhole();
        EXPECT_EQ(zg::test::readBytes(install / "zenvar-games-video.so"), "video module");
        EXPECT_FALSE(fs::exists(staged / "zenvar-games")) << "the launcher was moved into the work folder";
        fs::remove(rejectedJournalPath(location()));
    }
}

// A swap through a linked folder of the install would write a record no start could act on:
// it is refused before anything moves.
TEST_F(RecordPathsTest, ASwapIntoALinkedFolderMovesNothing) {
    const fs::path staged = prepare();
    zg::test::writeBytes(staged / "link" / "precious.txt", "replaced");
    const auto before = snapshot(outside);
    Updater updater(*transport, *launcher, config());
    EXPECT_FALSE(updater.applyUpdate(staged, "0.1.5"));
    EXPECT_EQ(snapshot(outside), before);
    expectPreviousBuildWhole();
    EXPECT_FALSE(fs::exists(swapJournalPath(location())));
}

// A bundle's watch lies in the folder beside the bundle, where another bundle, or that folder
// itself read as a flat install, could be named as the install: a start of this bundle acts
// only on a watch whose install is this bundle.
TEST_F(RecordPathsTest, ABundlesStartRejectsAWatchWhoseInstallIsNotItsOwn) {
    const fs::path records = dir / "apps";
    AppLocation games;
    games.root = records / "Games.app";
    games.relativeExe = "Contents/MacOS/zenvar-games";
    games.bundle = true;
    const struct {
        const char* name;
        std::function<AppLocation()> named;
    } cases[] = {
        {"another bundle beside it",
         [&] {
             AppLocation other = games;
             other.root = records / "Other.app";
             return other;
         }},
        {"the records' folder as a flat install",
         [&] {
             AppLocation flat;
             flat.root = records;
             flat.relativeExe = "zenvar-games";
             return flat;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(records);
        for (const char* bundle : {"Games.app", "Other.app", ".Other.app.zg-old", ".Games.app.zg-old"})
            zg::test::writeBytes(records / bundle / games.relativeExe, std::string(bundle) + " launcher");
        zg::test::writeBytes(records / "zenvar-games", "a file of the folder");
        zg::test::writeBytes(records / "data.txt", "the folder's data");
        const fs::path staged = updateTempDir(games, "0.1.5") / "files";
        zg::test::writeBytes(staged / games.relativeExe, "staged launcher");
        StartWatch watch;
        watch.version = "0.1.5";
        watch.previousVersion = "0.1.2";
        watch.location = c.named();
        watch.stagedRoot = staged;
        if (!watch.location.bundle) watch.files = {{"data.txt", false, true, idOf(records / "data.txt")}};
        const fs::path file = startWatchFile(games, "0.1.5");
        ASSERT_EQ(startWatchFile(watch.location, "0.1.5"), file) << "the watch lies where this bundle's would";
        ASSERT_TRUE(writeStartWatch(file, watch));
        const auto before = snapshot(records);
        EXPECT_EQ(settleOrphanedTrial(games, "0.1.5", *launcher), TrialOutcome::NoTrial);
        auto after = snapshot(records);
        fs::path rejected = file;
        rejected += ".rejected";
        const std::string watchName = file.lexically_relative(records).string();
        EXPECT_EQ(after.count(watchName), 0u);
        EXPECT_EQ(after.count(rejected.lexically_relative(records).string()), 1u) << "set aside";
        after.erase(rejected.lexically_relative(records).string());
        auto expected = before;
        expected.erase(watchName);
        EXPECT_EQ(after, expected) << "nothing else changed";
    }
}

// Both ways of opening beneath a folder refuse a link anywhere on the way and a way out.
TEST_F(RecordPathsTest, OpeningBeneathTheInstallRefusesEveryLinkOnTheWay) {
    prepare();
    fs::create_symlink(install / "data.txt", install / "data-link.txt");
    const int root = ::open(install.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    const struct {
        const char* relative;
        int error;  // 0: opens
    } cases[] = {
        {"data.txt", 0},          {"link", ELOOP},         {"link/precious.txt", ELOOP},
        {"data-link.txt", ELOOP}, {"../install/data.txt", EXDEV}, {"missing/data.txt", ENOENT},
        {"data.txt/x", ENOTDIR},
    };
    using Open = int (*)(int, const fs::path&, int);
    for (const auto& [way, open] : {std::pair<const char*, Open>{"openat2", openBeneath},
                                   std::pair<const char*, Open>{"the walk", openBeneathByWalk}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(way) + ": " + c.relative);
            errno = 0;
            const int fd = open(root, c.relative, O_RDONLY | O_NOFOLLOW);
            if (c.error == 0) {
                EXPECT_GE(fd, 0) << std::strerror(errno);
            } else {
                EXPECT_LT(fd, 0);
                EXPECT_EQ(errno, c.error) << std::strerror(errno);
            }
            if (fd >= 0) ::close(fd);
        }
    }
    ::close(root);
    EXPECT_TRUE(folderWayBeneath(install, "missing/deeper"));
    EXPECT_FALSE(folderWayBeneath(install, "link"));
    EXPECT_FALSE(folderWayBeneath(install, "link/missing"));
}

} // namespace
