// Removing a game's files removes those alone: a file system mounted inside a game folder (a
// tmpfs, a player's bind mount) keeps what it holds through an uninstall, the finish of an
// uninstall cut off midway and an update, and a link inside leads no removal out of the library.
// The uninstall says what stayed instead of claiming the folder gone. The mounts are made in
// this process and undone by a guard.
#include "services/detail/download_impl.h"
#include "services/detail/swap_steps.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"
#include "tests/services/swap_scene.h"
#include "tests/support/mounts_inside.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::test::makeBuild;
using zg::test::MountsInside;
using zg::test::pattern;

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Stands for the launcher killed at one step: nothing after it runs.
struct Killed {};
const char* killAt = nullptr;
void killingHook(const char* step) {
    if (killAt && std::string(step) == killAt) throw Killed{};
}
struct HookGuard {
    explicit HookGuard(const char* step) {
        killAt = step;
        zg::services::detail::setSwapStepHook(&killingHook);
    }
    ~HookGuard() {
        zg::services::detail::setSwapStepHook(nullptr);
        killAt = nullptr;
    }
};

// How a file system comes to be mounted at a folder inside the game's.
struct MountKind {
    const char* name;
    std::function<bool(const fs::path& source, const fs::path& at, std::string& why)> mount;
};
const MountKind kMounts[] = {
    {"a tmpfs", [](const fs::path&, const fs::path& at, std::string& why) { return MountsInside::tmpfs(at, why); }},
    // Of the same file system: only the mount, not the device, tells it from a folder.
    {"a bind mount", [](const fs::path& source, const fs::path& at, std::string& why) {
         return MountsInside::bind(source, at, why);
     }},
};

// An installed game whose folder holds its files, a folder with a file system mounted on it
// and a link to a folder of the player's outside the library.
struct MountedGame {
    zg::test::DownloadWorld world;
    MountsInside mounts{world.dir.path()};
    zg::test::TestBuild build = makeBuild("g1", "b1", {{"bin/game", pattern(3000, 1)}, {"data/a.dat", pattern(10, 2)}});
    fs::path gameDir = world.library() / "One";
    fs::path players = world.dir.path() / "players-folder";
    fs::path bound = world.dir.path() / "bound-folder";
    fs::path mountPoint = gameDir / "Saves";
    std::string refused;

    explicit MountedGame(const MountKind& kind) {
        for (const auto& f : build.files) writeText(gameDir / f.path, f.content);
        EXPECT_TRUE(zg::services::writeFileAtomic(
            zg::services::installRecordPath(world.library(), build.gameId),
            nlohmann::json{{"manifest", zg::base64Encode(zg::asBytes(build.document()))}}.dump()));
        zg::services::InstallRecord row;
        row.game_id = build.gameId;
        row.name = "One";
        row.build_id = build.buildId;
        row.install_dir = gameDir;
        EXPECT_TRUE(world.db->saveInstall(row));
        writeText(players / "save.dat", "the player's");
        writeText(bound / "elsewhere.dat", "bound");
        fs::create_directory_symlink(players, gameDir / "linked");
        fs::create_directories(mountPoint);
        if (!kind.mount(bound, mountPoint, refused)) return;
        writeText(mountPoint / "kept.dat", "on its own file system");
    }
    bool mounted() const { return refused.empty(); }

    // Where the mounted file system is now: a removal may have moved the folders leading to it.
    std::vector<std::string> mountedFiles() const {
        std::vector<std::string> found;
        for (const auto& point : mounts.mountPoints())
            if (fs::exists(fs::path(point) / "kept.dat")) found.push_back(point);
        return found;
    }

    void expectNothingOutsideTheGameWent() const {
        EXPECT_EQ(mountedFiles().size(), 1u) << "the mounted file system lost its file";
        EXPECT_EQ(zg::test::readAll(players / "save.dat"), "the player's") << "the folder a link led to lost its file";
        EXPECT_EQ(zg::test::readAll(bound / "elsewhere.dat"), "bound");
        EXPECT_FALSE(fs::exists(gameDir / "bin")) << "the game's own files stayed";
        EXPECT_FALSE(fs::exists(fs::symlink_status(gameDir / "linked"))) << "the link stayed";
    }
};

TEST(LibraryMounts, AnUninstallKeepsWhatIsMountedInTheGameFolderAndSaysTheFolderStays) {
    for (const auto& kind : kMounts) {
        SCOPED_TRACE(kind.name);
        MountedGame game(kind);
        if (!game.mounted()) GTEST_SKIP() << "this machine refuses the mount: " << game.refused;
        DownloadManager::Impl impl{game.world.api, *game.world.db, game.world.system, {}, {}};
        const auto removed = impl.uninstallBody("g1");
        ASSERT_FALSE(removed) << "the uninstall claimed the folder gone";
        EXPECT_EQ(removed.error().code, "folder_kept");
        EXPECT_NE(removed.error().message.find(zg::services::pathToUtf8(game.gameDir)), std::string::npos)
            << removed.error().message;
        EXPECT_NE(removed.error().message.find("mounted"), std::string::npos) << removed.error().message;
        game.expectNothingOutsideTheGameWent();
        // The player's mount stays where the player put it; the game is gone from the library.
        EXPECT_EQ(game.mountedFiles(), std::vector<std::string>{game.mountPoint.string()});
        EXPECT_FALSE(*game.world.db->findInstall("g1"));
        EXPECT_FALSE(fs::exists(zg::services::installRecordPath(game.world.library(), "g1")));
        EXPECT_FALSE(fs::exists(zg::services::uninstallJournalPath(game.world.library(), "g1")));
    }
}

TEST(LibraryMounts, TheStartThatFinishesACutOffUninstallKeepsWhatIsMounted) {
    for (const auto& kind : kMounts) {
        SCOPED_TRACE(kind.name);
        MountedGame game(kind);
        if (!game.mounted()) GTEST_SKIP() << "this machine refuses the mount: " << game.refused;
        {
            DownloadManager::Impl impl{game.world.api, *game.world.db, game.world.system, {}, {}};
            HookGuard kill("uninstall_row_removed");
            EXPECT_THROW((void)impl.uninstallBody("g1"), Killed);
        }
        ASSERT_TRUE(fs::exists(zg::services::uninstallJournalPath(game.world.library(), "g1")));
        DownloadManager::Impl next{game.world.api, *game.world.db, game.world.system, {}, {}};
        next.runHousekeeping();
        game.expectNothingOutsideTheGameWent();
        EXPECT_EQ(game.mountedFiles(), std::vector<std::string>{game.mountPoint.string()});
        EXPECT_FALSE(fs::exists(zg::services::uninstallJournalPath(game.world.library(), "g1")));
        // A later start leaves it as it is.
        next.runHousekeeping();
        EXPECT_EQ(game.mountedFiles(), std::vector<std::string>{game.mountPoint.string()});
    }
}

TEST(LibraryMounts, AnUpdateKeepsWhatIsMountedInThePreviousVersionAndTheNextUpdateStillRuns) {
    const auto a = makeBuild("g-up", "b1", {{"bin/up", pattern(3000, 1), 0755}, {"data/a.dat", pattern(100, 2)}});
    const auto b = makeBuild("g-up", "b2", {{"bin/up", pattern(3000, 1), 0755}, {"data/b.dat", pattern(200, 3)}});
    const auto c = makeBuild("g-up", "b3", {{"bin/up", pattern(3000, 4), 0755}});
    for (const auto& kind : kMounts) {
        SCOPED_TRACE(kind.name);
        zg::test::TailScene scene(a, b);
        MountsInside mounts(scene.dir.path());
        const fs::path bound = scene.dir.path() / "bound-folder";
        writeText(bound / "elsewhere.dat", "bound");
        const fs::path mountPoint = scene.gameDir / "Saves";
        fs::create_directories(mountPoint);
        std::string refused;
        if (!kind.mount(bound, mountPoint, refused)) GTEST_SKIP() << "this machine refuses the mount: " << refused;
        writeText(mountPoint / "kept.dat", "on its own file system");
        auto install = [&](const zg::test::TestBuild& build) {
            auto start = scene.start();
            zg::services::DownloadManager::Impl::Ctx ctx;
            scene.next = build;
            scene.prepare(start, ctx);
            auto r = start.impl->assembleFiles(ctx);
            if (r) r = start.impl->commitInstall(ctx);
            return r;
        };
        const auto updated = install(b);
        ASSERT_TRUE(updated) << updated.error().message;
        scene.expectConsistent();
        scene.recover();
        const auto points = mounts.mountPoints();
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(zg::test::readAll(fs::path(points[0]) / "kept.dat"), "on its own file system");
        EXPECT_EQ(zg::test::readAll(bound / "elsewhere.dat"), "bound");
        EXPECT_EQ(zg::test::filesOf(scene.gameDir), zg::test::filesOf(b));

        // The previous version's place is free again: the update after it is not held up.
        zg::test::TailScene::stage(scene.meta, c);
        const auto again = install(c);
        ASSERT_TRUE(again) << again.error().message;
        scene.expectConsistent();
    }
}

// A start's tidying of the library's own folders (staging, trash, progress no install can use)
// leaves a file system mounted in any of them with what it holds.
TEST(LibraryMounts, HousekeepingKeepsWhatIsMountedInTheLibrarysOwnFolders) {
    for (const auto& kind : kMounts) {
        SCOPED_TRACE(kind.name);
        zg::test::DownloadWorld world;
        MountsInside mounts(world.dir.path());
        const fs::path bound = world.dir.path() / "bound-folder";
        writeText(bound / "elsewhere.dat", "bound");
        const fs::path meta = zg::services::libraryMetaDir(world.library());
        std::vector<fs::path> points;
        for (const char* at : {"staging/g1/Saves", "trash/g2-00000000/Saves", "chunks/g3/files/Saves"}) {
            const fs::path point = meta / at;
            fs::create_directories(point);
            writeText(point.parent_path() / "own.dat", "the launcher's");
            std::string refused;
            if (!kind.mount(bound, point, refused)) GTEST_SKIP() << "this machine refuses the mount: " << refused;
            writeText(point / (std::string("kept-") + std::to_string(points.size()) + ".dat"), "mounted");
            points.push_back(point);
        }
        DownloadManager::Impl impl{world.api, *world.db, world.system, {}, {}};
        impl.runHousekeeping();
        for (std::size_t i = 0; i < points.size(); ++i) {
            EXPECT_EQ(zg::test::readAll(points[i] / ("kept-" + std::to_string(i) + ".dat")), "mounted") << points[i];
            EXPECT_FALSE(fs::exists(points[i].parent_path() / "own.dat")) << "the launcher's own file stayed";
        }
        EXPECT_EQ(zg::test::readAll(bound / "elsewhere.dat"), "bound");
    }
}

} // namespace
