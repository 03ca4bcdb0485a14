/*
 * Runs the swap of a staged build into the game folder in a child process that stops dead at a
 * chosen point, then recovers in the parent and checks what is on disk. The parent lays out a
 * SwapScene and the child reopens the same folder and database by path, since the disk is all that
 * the two share. sweep moves the stopping point on by one, with a new scene for each run, until
 * the child gets to the end. An uninstall is stopped once in the same way, at a step picked by its
 * name.
 */
#include "core/encoding.h"
#include "services/api_client.h"
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/detail/swap_steps.h"
#include "services/install_rediscovery.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "tests/services/download_fixture.h"
#include "tests/support/own_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::LocalDb;
using zg::test::BuildFile;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::readAll;
using zg::test::TestBuild;

const std::string kGame = "g-swap";

// Counted from 0: with crashAt 2 the hook lets two steps pass and exits at the third. At -1 it
// does not match, as stepsSeen starts at 0 and grows.
int crashAt = -1;
int stepsSeen = 0;
void crashingHook(const char*) {
    // _exit runs no destructors or exit handlers and flushes no streams, so the disk stays as the
    // swap had left it. 42 tells this stop apart from the 0 and 1 that commitCrashingAtAStep
    // returns.
    if (stepsSeen++ == crashAt) ::_exit(42);
}

// Stops the process dead inside the k-th durable write (-1: never): its temporary written
// whole, neither synced nor renamed into place.
class CrashingInsideAWrite final : public zg::services::detail::FileOps {
public:
    explicit CrashingInsideAWrite(int k) : k_(k) {}
    bool syncFile(int fd, const fs::path& path) override {
        // The && skips the count for other paths, so k numbers only the syncs of .tmp files, from
        // 0.
        if (path.extension() == ".tmp" && writesSeen_++ == k_) ::_exit(42);
        return FileOps::syncFile(fd, path);
    }

private:
    const int k_;
    int writesSeen_ = 0;
};

// Maps the relative path of each regular file to its content, so that trees compare with ==. Empty
// folders and file modes do not show. A missing folder gives the same empty map as one without
// files, which is why expectConsistent also checks that the folder is absent.
std::map<std::string, std::string> filesOf(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out[fs::relative(it->path(), dir).string()] = readAll(it->path());
    return out;
}

std::map<std::string, std::string> filesOf(const TestBuild& build) {
    std::map<std::string, std::string> out;
    for (const auto& f : build.files) out[f.path] = f.content;
    return out;
}

void writeFiles(const fs::path& dir, const TestBuild& build) {
    for (const auto& f : build.files) {
        fs::create_directories((dir / f.path).parent_path());
        std::ofstream(dir / f.path, std::ios::binary) << f.content;
    }
}

std::string recordText(const TestBuild& build) {
    return nlohmann::json{{"v", 1}, {"game_id", build.gameId}, {"build_id", build.buildId}, {"version", build.version},
                          {"channel", "stable"}, {"manifest", zg::base64Encode(zg::asBytes(build.document()))},
                          {"signature", "c2ln"}, {"key_id", "k"}, {"platform", "linux-x64"}}
        .dump();
}

zg::services::InstallRecord rowOf(const TestBuild& build, const fs::path& dir) {
    zg::services::InstallRecord r;
    r.game_id = build.gameId;
    r.name = "Swap";
    r.build_id = build.buildId;
    r.version = build.version;
    r.channel = "stable";
    r.install_dir = dir;
    // front() needs a build with at least one file; in both builds here it is bin/swap.
    r.executable = build.files.front().path;
    r.platform = "linux-x64";
    return r;
}

// A library with (optionally) an installed build and a staged new one, ready for the swap.
struct SwapScene {
    // Declared first because members are initialised in order and the paths below are built from
    // it.
    zg::test::TempDir dir;
    fs::path root = dir.path() / "library";
    fs::path gameDir = root / "Swap";
    fs::path meta = root / ".zg";
    fs::path dbFile = dir.path() / "launcher.db";
    std::optional<TestBuild> old;
    TestBuild next;

    SwapScene(std::optional<TestBuild> installed, TestBuild staged) : old(std::move(installed)), next(std::move(staged)) {
        // Local to the constructor, so the database is closed again before the child opens the
        // same file.
        auto db = std::move(*LocalDb::open(dbFile));
        if (old) {
            writeFiles(gameDir, *old);
            EXPECT_TRUE(zg::services::writeFileAtomic(zg::services::installRecordPath(root, kGame), recordText(*old)));
            EXPECT_TRUE(db->saveInstall(rowOf(*old, gameDir)));
        }
        EXPECT_TRUE(db->saveQueued({kGame, "Swap", "stable", false, 0}));
        writeFiles(meta / "staging" / kGame, next);
    }

    // The next start: housekeeping with its journal recovery, in this process.
    void recover() {
        auto db = std::move(*LocalDb::open(dbFile));
        zg::test::ScriptedTransport transport;
        zg::services::ApiClient api(transport, zg::test::scriptedConfig());
        zg::test::TestSystem system(dir.path());
        zg::services::DownloadSettings settings;
        settings.libraryDir = root;
        DownloadManager::Impl impl(api, *db, system, settings, {});
        impl.runHousekeeping();
    }

    void expectConsistent(int k) {
        SCOPED_TRACE("crash before step " + std::to_string(k));
        auto db = std::move(*LocalDb::open(dbFile));
        const auto folder = filesOf(gameDir);
        const auto row = *db->findInstall(kGame);
        const fs::path record = zg::services::installRecordPath(root, kGame);
        const TestBuild* now = nullptr;
        // For a reinstall of the same build both comparisons hold and next is taken; the ids and
        // documents are equal too, so the checks below come out the same.
        if (folder == filesOf(next)) now = &next;
        else if (old && folder == filesOf(*old)) now = &*old;
        // No match is right only for a fresh install that was undone, and then folder, row and
        // record must all be absent. With a previous build it means that build was lost or mixed
        // with the new one.
        if (!now) {
            EXPECT_FALSE(old) << "the previous build is gone";
            EXPECT_TRUE(folder.empty()) << "the game folder holds a mix of builds";
            EXPECT_FALSE(fs::exists(gameDir));
            EXPECT_FALSE(row);
            EXPECT_FALSE(fs::exists(record));
        } else {
            ASSERT_TRUE(row);
            EXPECT_EQ(row->build_id, now->buildId);
            const auto stored = nlohmann::json::parse(readAll(record), nullptr, false);
            EXPECT_EQ(stored.value("build_id", ""), now->buildId);
            EXPECT_EQ(stored.value("manifest", ""), zg::base64Encode(zg::asBytes(now->document())));
        }
        // Whichever build won, the swap's working folders must be gone; a rollback folder left
        // without its journal would make the next commitInstall refuse.
        EXPECT_FALSE(fs::exists(meta / "staging" / kGame));
        EXPECT_FALSE(fs::exists(meta / "rollback" / kGame));
        EXPECT_TRUE(!fs::exists(meta / "trash") || fs::is_empty(meta / "trash"));
        EXPECT_TRUE(!fs::exists(meta / "journal") || fs::is_empty(meta / "journal"));
        for (const auto& entry : fs::recursive_directory_iterator(root))
            EXPECT_NE(entry.path().extension(), ".tmp") << "left for good: " << fs::relative(entry.path(), root);
        EXPECT_EQ(db->loadQueue()->size(), 1u);  // only the worker removes it, after success
    }
};

TestBuild buildA() { return makeBuild(kGame, "b1", {{"bin/swap", pattern(3000, 1), 0755}, {"data/a.dat", pattern(100, 2)}}); }
TestBuild buildB() {
    return makeBuild(kGame, "b2", {{"bin/swap", pattern(3000, 1), 0755}, {"data/b.dat", pattern(200, 3)}, {"e.txt", ""}});
}

// The child is given only strings, so it makes the staged build again by name. The result must be
// identical to the parent's, or the manifest would not fit the staged files.
TestBuild buildNamed(const std::string& name) { return name == "A" ? buildA() : buildB(); }

// Where a commit of the sweep is stopped: before its k-th file step, or inside its k-th write.
enum class CrashAt { Step, InsideAWrite };

// args: the scene's folder, its staged build ("A" or "B"), `k`, and "step" or "write". The swap,
// stopped dead before file step `k` or inside its write `k` (-1: never): 42 when it stopped, 0
// when the swap succeeded.
int commitCrashingAtAStep(const std::vector<std::string>& args) {
    const fs::path base = args.at(0), root = base / "library", meta = root / ".zg";
    const TestBuild next = buildNamed(args.at(1));
    const bool insideAWrite = args.at(3) == "write";
    // Only one of the two stops is armed, the other gets -1. For "3" and "write", crashAt is -1
    // and the process ends at the fourth .tmp sync.
    crashAt = insideAWrite ? -1 : std::stoi(args.at(2));
    stepsSeen = 0;
    zg::services::detail::setSwapStepHook(&crashingHook);
    CrashingInsideAWrite crashing(insideAWrite ? std::stoi(args.at(2)) : -1);
    zg::services::detail::setFileOps(&crashing);
    auto db = std::move(*LocalDb::open(base / "launcher.db"));
    zg::test::ScriptedTransport transport;
    zg::services::ApiClient api(transport, zg::test::scriptedConfig());
    zg::test::TestSystem system(base);
    DownloadManager::Impl impl(api, *db, system, {}, {});
    // Filled by hand so that commitInstall can run without a download before it; the folders have
    // to be those SwapScene laid out.
    DownloadManager::Impl::Ctx ctx;
    ctx.job = std::make_shared<zg::services::Job>();
    ctx.job->gameId = kGame;
    ctx.job->name = "Swap";
    ctx.job->channel = "stable";
    ctx.root = root;
    ctx.gameDir = root / "Swap";
    ctx.stagingDir = meta / "staging" / kGame;
    ctx.rollbackDir = meta / "rollback" / kGame;
    ctx.chunkDir = meta / "chunks";
    ctx.manifest = *zg::services::parseManifest(next.document());
    ctx.envelope.manifest = zg::base64Encode(zg::asBytes(next.document()));
    ctx.envelope.signature = "c2ln";
    ctx.envelope.key_id = "k";
    ctx.platform = "linux-x64";
    ctx.installed = *db->findInstall(kGame);
    const bool committed = impl.commitInstall(ctx).has_value();
    // crashing is a local object, so the pointer to it is taken back before it goes out of scope.
    zg::services::detail::setFileOps(nullptr);
    return committed ? 0 : 1;
}
const zg::test::OwnProcessEntry commitCrashingAtAStepEntry("JournalCrash.commitCrashingAtAStep", commitCrashingAtAStep);

// A child that ends without an exit code gives -1, which sweep rejects just as it rejects 1 for a
// commit that failed.
int runCommit(const SwapScene& scene, const std::string& staged, int k, CrashAt where) {
    return zg::test::runInOwnProcess("JournalCrash.commitCrashingAtAStep",
                                     {scene.dir.path().string(), staged, std::to_string(k),
                                      where == CrashAt::InsideAWrite ? "write" : "step"},
                                     std::chrono::minutes(3))
        .exitCode()
        .value_or(-1);
}

// stagedName must name the same build as staged: the parent writes one to disk, the child takes
// its manifest from the other.
void sweep(std::optional<TestBuild> installed, TestBuild staged, const std::string& stagedName,
           CrashAt where = CrashAt::Step) {
    // k ends as the number of stopping points: with 8 steps, runs 0 to 7 exit with 42 and run 8
    // exits with 0.
    for (int k = 0;; ++k) {
        SwapScene scene(installed, staged);
        const int status = runCommit(scene, stagedName, k, where);
        ASSERT_TRUE(status == 42 || status == 0) << "step " << k << " status " << status;
        // Also runs after the swap that succeeded, so recovery has to leave a finished install
        // alone.
        scene.recover();
        scene.expectConsistent(k);
        if (status == 0) {
            EXPECT_EQ(filesOf(scene.gameDir), filesOf(staged));
            // Guards against an empty sweep: were the hook no longer called, run 0 would succeed
            // at once and no crash would have been tried.
            EXPECT_GT(k, 5);
            return;
        }
        ASSERT_LT(k, 200);
    }
}

// Picks its step by name, not by count, so steps added before it do not move the stop.
void crashOnceTheRowIsGone(const char* step) {
    if (std::string(step) == "uninstall_row_removed") ::_exit(42);
}

// args: the scene's folder. An uninstall stopped dead once the game's row is gone: 42.
int uninstallCrashingOnceTheRowIsGone(const std::vector<std::string>& args) {
    const fs::path base = args.at(0);
    zg::services::detail::setSwapStepHook(&crashOnceTheRowIsGone);
    auto db = std::move(*LocalDb::open(base / "launcher.db"));
    zg::test::ScriptedTransport transport;
    zg::services::ApiClient api(transport, zg::test::scriptedConfig());
    zg::test::TestSystem system(base);
    DownloadManager::Impl impl(api, *db, system, {}, {});
    return impl.uninstallBody(kGame) ? 0 : 1;
}
const zg::test::OwnProcessEntry uninstallCrashingEntry("JournalCrash.uninstallCrashingOnceTheRowIsGone",
                                                       uninstallCrashingOnceTheRowIsGone);

// An uninstall stopped dead between removing the game's row and moving its folder away: the
// next start neither finds the game again nor warns of its record, it finishes the uninstall.
TEST(JournalCrash, AnUninstallStoppedAfterItsRowIsGoneIsFinishedAtTheNextStart) {
    SwapScene scene(buildA(), buildA());
    fs::remove_all(scene.meta / "staging");
    const auto end = zg::test::runInOwnProcess("JournalCrash.uninstallCrashingOnceTheRowIsGone",
                                               {scene.dir.path().string()}, std::chrono::minutes(3));
    ASSERT_EQ(end.exitCode(), std::optional<int>(42));
    ASSERT_TRUE(fs::exists(scene.gameDir));
    {
        auto db = std::move(*LocalDb::open(scene.dbFile));
        EXPECT_FALSE(*db->findInstall(kGame));
    }
    // Asked before recovery, while the game's record is still on disk: the record must be skipped,
    // or a half removed game would be offered as an install again.
    const auto found = zg::services::rediscoverInstalls({scene.root}, {});
    EXPECT_TRUE(found.found.empty());
    ASSERT_EQ(found.skipped.size(), 1u);
    EXPECT_EQ(found.skipped[0], kGame + ".json: it is being uninstalled");

    scene.recover();
    EXPECT_FALSE(fs::exists(scene.gameDir));
    EXPECT_FALSE(fs::exists(zg::services::installRecordPath(scene.root, kGame)));
    EXPECT_FALSE(fs::exists(zg::services::uninstallJournalPath(scene.root, kGame)));
    EXPECT_TRUE(!fs::exists(scene.meta / "trash") || fs::is_empty(scene.meta / "trash"));
    EXPECT_TRUE(zg::services::rediscoverInstalls({scene.root}, {}).skipped.empty());
}

TEST(JournalCrash, FreshInstallSurvivesACrashAtEveryStep) { sweep(std::nullopt, buildA(), "A"); }
TEST(JournalCrash, UpdateSurvivesACrashAtEveryStep) { sweep(buildA(), buildB(), "B"); }
// Old and new are equal here, so the checks cannot tell a finished swap from an undone one; they
// show that folder, row and record stay whole and that nothing is left over.
TEST(JournalCrash, SameBuildReinstallSurvivesACrashAtEveryStep) { sweep(buildA(), buildA(), "A"); }

// A write of the swap (a journal, the saved previous record, the install record) cut off with
// its temporary on disk: the next start settles the swap and removes the temporary, whether or
// not the install runs again to write over it.
TEST(JournalCrash, FreshInstallSurvivesACrashInsideEveryWrite) { sweep(std::nullopt, buildA(), "A", CrashAt::InsideAWrite); }
TEST(JournalCrash, UpdateSurvivesACrashInsideEveryWrite) { sweep(buildA(), buildB(), "B", CrashAt::InsideAWrite); }

} // namespace
