// A build is installed only with every file it was assembled with: a staged file taken away,
// made a link, replaced by another file or cut short after assembly checked it is found before
// the install record and the row are written. Nothing is installed, the build goes back beside
// its progress record, and the next try fetches only the chunks of that file.
#include "services/detail/swap_steps.h"
#include "services/download_manager.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "tests/services/swap_scene.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zg::services::JobSnapshot;
using zg::services::JobState;
using zg::test::filesOf;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::readAll;
using zg::test::TestBuild;

const std::string kGame = "g-checked";
const std::string kOutside = "the player's own file";

TestBuild buildA() {
    return makeBuild(kGame, "b1", {{"bin/game", pattern(3000, 1), 0755}, {"data/a.dat", pattern(2500, 2)}}, 1000);
}
// bin/game unchanged (taken from the installed build), data/a.dat changed.
TestBuild buildB() {
    return makeBuild(kGame, "b2", {{"bin/game", pattern(3000, 1), 0755}, {"data/a.dat", pattern(2600, 4)}}, 1000);
}

// What happens to one staged file once the swap has begun.
enum class Change { Deleted, Linked, Replaced, CutShort };
const char* changeName(Change c) {
    switch (c) {
    case Change::Deleted: return "deleted";
    case Change::Linked: return "made a link";
    case Change::Replaced: return "replaced by another file of its size";
    case Change::CutShort: return "cut short";
    }
    return "?";
}

void change(const fs::path& file, Change how, const fs::path& victim) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    switch (how) {
    case Change::Deleted: fs::remove(file, ec); break;
    case Change::Linked:
        fs::remove(file, ec);
        fs::create_symlink(victim, file, ec);
        break;
    case Change::Replaced:
        fs::remove(file, ec);
        std::ofstream(file, std::ios::binary) << std::string(size, 'x');
        break;
    case Change::CutShort: ::truncate(file.c_str(), static_cast<off_t>(size / 2)); break;
    }
}

// Runs `action` once, at the swap's first step (its journal's first write), on the worker.
std::function<void()> atTheSwap;
void swapHook(const char*) {
    if (auto action = std::exchange(atTheSwap, nullptr)) action();
}
struct AtTheSwap {
    explicit AtTheSwap(std::function<void()> action) {
        atTheSwap = std::move(action);
        zg::services::detail::setSwapStepHook(&swapHook);
    }
    ~AtTheSwap() {
        zg::services::detail::setSwapStepHook(nullptr);
        atTheSwap = nullptr;
    }
};

std::set<std::string> chunksOf(const TestBuild& build, const std::string& path) {
    std::set<std::string> out;
    for (const auto& file : build.manifest["files"])
        if (file["path"] == path)
            for (const auto& chunk : file["chunks"]) out.insert(chunk["sha256"].get<std::string>());
    return out;
}

TEST(InstalledFilesChecked, AFileChangedAfterAssemblyIsNotInstalledAndOnlyItsChunksAreFetchedAgain) {
    struct Case {
        bool update;
        const char* file;
        Change how;
    };
    std::vector<Case> cases;
    for (Change how : {Change::Deleted, Change::Linked, Change::Replaced, Change::CutShort}) {
        cases.push_back({false, "data/a.dat", how});
        cases.push_back({true, "data/a.dat", how});
        // Taken whole from the installed build, not from chunks: a hard link to the installed
        // file, which a cut in place would cut too.
        if (how != Change::CutShort) cases.push_back({true, "bin/game", how});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.update ? "an update" : "a first install") + ", " + c.file + " " + changeName(c.how));
        zg::test::Pools pools;
        zg::test::DownloadWorld world;
        const fs::path victim = world.dir.path() / "outside" / "victim.txt";
        fs::create_directories(victim.parent_path());
        std::ofstream(victim) << kOutside;
        const fs::path gameDir = world.library() / "Checked";
        auto installWith = [&](const TestBuild& build) -> JobSnapshot {
            world.platform.publish(build);
            zg::services::DownloadManager manager(world.api, *world.db, world.system, {}, world.platform.keys());
            manager.install(kGame, "Checked");
            EXPECT_TRUE(zg::test::pumpUntil([&] { return zg::services::isFinished(manager.jobs().at(0).state); }));
            return manager.jobs().at(0);
        };
        if (c.update) {
            ASSERT_EQ(installWith(buildA()).state, JobState::Installed);
        }
        const TestBuild next = c.update ? buildB() : buildA();
        const int fetchedBefore = world.platform.chunkRequests();
        {
            const fs::path staged = world.library() / ".zg" / "staging" / kGame / c.file;
            AtTheSwap tamper([&] { change(staged, c.how, victim); });
            const auto failed = installWith(next);
            EXPECT_EQ(failed.state, JobState::Failed);
            EXPECT_NE(failed.error.message.find(std::string(c.file) + " was removed or replaced on disk"), std::string::npos)
                << failed.error.message;
        }
        // Nothing was installed: the game is as it was, and so are its row and its record.
        const auto row = *world.db->findInstall(kGame);
        const fs::path record = zg::services::installRecordPath(world.library(), kGame);
        if (c.update) {
            EXPECT_EQ(filesOf(gameDir), filesOf(buildA()));
            ASSERT_TRUE(row);
            EXPECT_EQ(row->build_id, buildA().buildId);
            EXPECT_EQ(nlohmann::json::parse(readAll(record)).value("build_id", ""), buildA().buildId);
        } else {
            EXPECT_FALSE(fs::exists(gameDir));
            EXPECT_FALSE(row);
            EXPECT_FALSE(fs::exists(record));
        }
        EXPECT_FALSE(fs::exists(zg::services::journalPath(world.library(), kGame)));
        const int fetchedFirst = world.platform.chunkRequests() - fetchedBefore;

        // The Retry installs the build whole, fetching no more than the chunks of that file.
        ASSERT_EQ(installWith(next).state, JobState::Installed);
        EXPECT_EQ(filesOf(gameDir), filesOf(next));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(gameDir / c.file)));
        const int fetchedAgain = world.platform.chunkRequests() - fetchedBefore - fetchedFirst;
        const bool reused = c.update && std::string(c.file) == "bin/game";
        const int ofTheFile = reused ? 0 : static_cast<int>(chunksOf(next, c.file).size());
        if (c.how == Change::CutShort) {
            // Its chunks before the cut are still there, and checked.
            EXPECT_LE(fetchedAgain, ofTheFile);
            EXPECT_GT(fetchedAgain, 0);
        } else {
            EXPECT_EQ(fetchedAgain, ofTheFile);
        }
        EXPECT_EQ(readAll(victim), kOutside);
    }
}

// The swap, given files that assembly did not note (a build staged by another run), reads
// each one and installs the build only when every file hashes as its manifest says.
TEST(InstalledFilesChecked, FilesAssemblyDidNotNoteAreHashedBeforeTheyAreInstalled) {
    for (const bool intact : {false, true}) {
        SCOPED_TRACE(intact ? "every file as assembled" : "one file's bytes changed, its size kept");
        zg::test::TailScene scene(std::nullopt, buildA());
        auto start = scene.start();
        zg::services::DownloadManager::Impl::Ctx ctx;
        scene.prepare(start, ctx);
        ASSERT_TRUE(start.impl->assembleFiles(ctx));
        ctx.placed.clear();
        if (!intact) {
            const fs::path file = ctx.stagingDir / "data" / "a.dat";
            std::string bytes = readAll(file);
            bytes[100] = static_cast<char>(bytes[100] ^ 0x5a);
            std::ofstream(file, std::ios::binary | std::ios::in) << bytes;
        }
        const auto committed = start.impl->commitInstall(ctx);
        EXPECT_EQ(committed.has_value(), intact) << (committed ? "" : committed.error().message);
        if (intact) {
            EXPECT_EQ(filesOf(scene.gameDir), filesOf(buildA()));
        } else {
            EXPECT_FALSE(fs::exists(scene.gameDir));
            EXPECT_FALSE(*start.db->findInstall(kGame));
        }
        scene.expectConsistent();
    }
}

// Stands for the launcher killed at the swap's first journal write once the new build is in
// the game folder: nothing from there on runs.
struct Killed {};
fs::path stagingOfTheKill;
void killOnceMovedIn(const char* step) {
    if (std::string(step) == "write" && !stagingOfTheKill.empty() && !fs::exists(stagingOfTheKill)) throw Killed{};
}

// Killed once the new build was in the game folder, a file then gone from it: the next start
// hands the build back to its progress record, whose check counts as done every chunk but
// those of that file, so the next run fetches those alone.
TEST(InstalledFilesChecked, AFileGoneFromTheGameFolderAfterAKillIsAllTheNextRunFetches) {
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "an update" : "a first install");
        const TestBuild next = update ? buildB() : buildA();
        zg::test::TailScene scene(update ? std::optional<TestBuild>(buildA()) : std::nullopt, next);
        {
            auto start = scene.start();
            zg::services::DownloadManager::Impl::Ctx ctx;
            scene.prepare(start, ctx);
            ASSERT_TRUE(start.impl->assembleFiles(ctx));
            stagingOfTheKill = ctx.stagingDir;
            zg::services::detail::setSwapStepHook(&killOnceMovedIn);
            EXPECT_THROW((void)start.impl->commitInstall(ctx), Killed);
            zg::services::detail::setSwapStepHook(nullptr);
            stagingOfTheKill.clear();
        }
        ASSERT_EQ(readAll(scene.gameDir / "data" / "a.dat"), next.files[1].content);
        fs::remove(scene.gameDir / "data" / "a.dat");
        {
            auto start = scene.start();
            {
                std::lock_guard lock(start.impl->mutex);
                start.impl->createJobLocked(kGame, "Game", "stable")->snapshot.state = JobState::Queued;
            }
            start.impl->runHousekeeping();
        }
        scene.expectConsistent();
        const auto manifest = *zg::services::parseManifest(next.document());
        std::vector<bool> reused(manifest.files.size(), false);
        reused[0] = update;  // bin/game, unchanged: taken from the installed build again
        auto staged = zg::services::detail::StagedBuild::open(scene.meta / "chunks" / kGame, manifest, reused, {});
        ASSERT_TRUE(staged);
        const auto gone = chunksOf(next, "data/a.dat");
        for (const auto& piece : (*staged)->pieces()) {
            if (piece.places.empty()) continue;
            EXPECT_EQ((*staged)->isDone(piece), !gone.contains(piece.chunk.sha256)) << piece.chunk.sha256;
        }
    }
}

} // namespace
