/*
 * Runs the verify, uninstall, update check and chunk reuse steps directly on an Impl, so each
 * result comes back from the call itself with no job queue to wait for. Installed builds the state
 * those steps read: game files on disk, a record holding the manifest, and a database row. The
 * tests then damage or remove one of these and check whether the step answers with a value or an
 * error. The last two tests need no Impl: they call the chunk checker and its thread count on
 * their own.
 */
#include "services/detail/download_impl.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::test::makeBuild;
using zg::test::pattern;

// Games installed by hand-made records, checked through the background bodies.
struct Installed {
    zg::test::DownloadWorld world;
    // Built from references into world, so it has to be declared after it.
    DownloadManager::Impl impl{world.api, *world.db, world.system, {}, {}};

    fs::path add(const zg::test::TestBuild& build, const std::string& name, bool writeRecord = true) {
        const fs::path dir = world.library() / name;
        for (const auto& f : build.files) {
            // Paths in a build may be nested, and opening a stream does not create missing
            // folders.
            fs::create_directories((dir / f.path).parent_path());
            std::ofstream(dir / f.path, std::ios::binary) << f.content;
        }
        if (writeRecord) {
            // The record is JSON whose "manifest" value is the manifest document in base64.
            EXPECT_TRUE(zg::services::writeFileAtomic(
                zg::services::installRecordPath(world.library(), build.gameId),
                nlohmann::json{{"manifest", zg::base64Encode(zg::asBytes(build.document()))}}.dump()));
        }
        zg::services::InstallRecord row;
        row.game_id = build.gameId;
        row.name = name;
        row.build_id = build.buildId;
        row.install_dir = dir;
        row.platform = build.platform;
        EXPECT_TRUE(world.db->saveInstall(row));
        return dir;
    }
};

TEST(DownloadVerify, ModifiedAndMissingFilesGiveFalseAndDamagedRecordsAnError) {
    Installed s;
    const auto build = makeBuild("g1", "b1", {{"a.bin", pattern(3000, 1)}, {"b.bin", pattern(10, 2)}, {"c.bin", "c"}});
    const fs::path dir = s.add(build, "One");
    EXPECT_EQ(s.impl.verifyBody("g1"), true);
    // A file the manifest does not list leaves the answer true.
    std::ofstream(dir / "extra.txt") << "not listed";
    EXPECT_EQ(s.impl.verifyBody("g1"), true);
    // Opening with in as well keeps the file from being truncated. Only the first byte is replaced
    // and the size stays 3000, so a size comparison alone would miss it.
    std::ofstream(dir / "a.bin", std::ios::binary | std::ios::in) << "Z";  // same size, other bytes
    fs::remove(dir / "b.bin");
    // The answer is false, not an error, although b.bin can no longer be opened; verifyChunks on
    // its own reports such a file as an error.
    EXPECT_EQ(s.impl.verifyBody("g1"), false);

    EXPECT_EQ(s.impl.verifyBody("nobody").error().code, "not_installed");
    // This is valid JSON, but '%' is not in the base64 alphabet, so the manifest cannot be
    // decoded.
    ASSERT_TRUE(zg::services::writeFileAtomic(zg::services::installRecordPath(s.world.library(), "g1"),
                                              R"({"manifest":"%%%"})"));
    const auto damaged = s.impl.verifyBody("g1");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().code, "no_manifest");
    EXPECT_EQ(static_cast<int>(damaged.error().kind), 7);
}

TEST(DownloadUninstall, RemovesFolderRowAndRecordEvenWhenTheFolderIsAlreadyGone) {
    Installed s;
    const auto build = makeBuild("g1", "b1", {{"a.bin", pattern(300, 1)}});
    const fs::path dir = s.add(build, "One");
    EXPECT_EQ(s.impl.uninstallBody("g1"), true);
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_FALSE(*s.world.db->findInstall("g1"));
    EXPECT_FALSE(fs::exists(zg::services::installRecordPath(s.world.library(), "g1")));
    // is_empty throws when the path does not exist, so the trash folder must be there as well as
    // hold nothing.
    EXPECT_TRUE(fs::is_empty(s.world.library() / ".zg" / "trash"));

    const fs::path gone = s.add(build, "One");
    fs::remove_all(gone);
    // A folder that is already gone must not stop the removal, or the row could never be cleared.
    EXPECT_EQ(s.impl.uninstallBody("g1"), true);
    EXPECT_FALSE(*s.world.db->findInstall("g1"));
    EXPECT_EQ(s.impl.uninstallBody("g1").error().code, "not_installed");
}

TEST(DownloadUpdateCheck, ListsChangedBuildsAndReportsOnlyWhenEveryLookupFails) {
    Installed s;
    // With nothing installed no lookup runs, and that must count as an empty list, not as every
    // lookup having failed.
    EXPECT_EQ(s.impl.updateCheckBody(), std::vector<std::string>{});
    const auto a1 = makeBuild("ga", "a1", {{"a.bin", "a"}});
    const auto b1 = makeBuild("gb", "b1", {{"b.bin", "b"}});
    s.add(a1, "Alpha");
    s.add(b1, "Beta");
    // The row for "ga" says a1 while a2 is now published, so it is listed. "gb" is published with
    // the build it already has and stays out.
    s.world.platform.publish(makeBuild("ga", "a2", {{"a.bin", "aa"}}));
    s.world.platform.publish(b1);
    EXPECT_EQ(s.impl.updateCheckBody(), std::vector<std::string>{"ga"});

    // One lookup failing is only logged; all failing is the last error.
    zg::test::DownloadWorld none;
    DownloadManager::Impl lonely{none.api, *none.db, none.system, {}, {}};
    zg::services::InstallRecord row;
    row.game_id = "gz";
    row.name = "Zed";
    row.build_id = "z1";
    row.install_dir = none.library() / "Zed";
    ASSERT_TRUE(none.db->saveInstall(row));
    const auto failed = lonely.updateCheckBody();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "not_found");
}

TEST(DownloadAssembly, ADamagedStagedChunkIsReplacedFromAnInstalledFile) {
    Installed s;
    // With chunks of 3000 bytes a.bin is a single chunk. The 3010 bytes of b.bin below split into
    // 3000 and 10, and the first piece has the same hash as a.bin.
    const auto build = makeBuild("g1", "b1", {{"a.bin", pattern(3000, 5)}}, 3000);
    s.add(build, "One");
    // The new game's file starts with the installed file's chunk.
    const auto next = makeBuild("g2", "b2", {{"b.bin", pattern(3000, 5) + pattern(10, 9)}}, 3000);
    DownloadManager::Impl::Ctx ctx;
    ctx.job = std::make_shared<zg::services::Job>();
    ctx.job->gameId = "g2";
    ctx.chunkDir = s.world.dir.path() / "chunks";
    ctx.buildDir = ctx.chunkDir / "g2";
    ctx.manifest = *zg::services::parseManifest(next.document());
    // Has to run before fillPiece, which can only copy from the installed files gathered here.
    DownloadManager::Impl::collectLocalSources(*s.world.db, ctx);
    const auto& first = build.manifest["files"][0]["chunks"][0];
    const std::string sha = first["sha256"].get<std::string>();
    {
        // An earlier run recorded the chunk as in place, then its bytes were damaged.
        auto earlier = zg::services::detail::StagedBuild::open(ctx.buildDir, ctx.manifest, {false}, {});
        ASSERT_TRUE(earlier);
        ASSERT_TRUE((*earlier)->prepareFiles());
        // Puts 3000 bytes of 'x' under the hash of the good chunk. The length is right, so only
        // the content gives the damage away.
        ASSERT_TRUE((*earlier)->place(*(*earlier)->find(sha), std::string(3000, 'x')));
        (*earlier)->save();
    }
    ASSERT_TRUE(s.impl.openStagedBuild(ctx));
    const auto& piece = *ctx.staged->find(sha);
    // The saved state says the piece is in place, yet reopening must report it as not done, or the
    // bad bytes would end up in the game.
    EXPECT_FALSE(ctx.staged->isDone(piece));
    auto filled = s.impl.fillPiece(ctx, piece);
    ASSERT_TRUE(filled) << filled.error().message;
    EXPECT_TRUE(ctx.staged->isDone(piece));
    // Only the first 3000 bytes are compared, because the 10-byte piece has not been filled.
    EXPECT_EQ(zg::test::readAll(ctx.staged->filesDir() / "b.bin").substr(0, 3000), build.chunks.at(sha));
    // No request at all shows that the bytes came from the installed a.bin.
    EXPECT_EQ(s.world.platform.chunkRequests(), 0);
}

} // namespace

namespace {

TEST(DownloadVerify, ChunksAreCheckedSideBySideWithTheSameAnswerOnOneThreadOrEight) {
    zg::test::TempDir dir;
    std::vector<zg::test::BuildFile> files;
    for (int i = 0; i < 40; ++i) files.push_back({"f" + std::to_string(i), pattern(3000, static_cast<unsigned>(i))});
    files.push_back({"empty", ""});
    const auto build = makeBuild("g1", "b1", files);
    const auto manifest = *zg::services::parseManifest(build.document());
    std::vector<zg::services::VerifyTarget> targets;
    for (const auto& f : manifest.files) {
        // targets grows by one per file, so its size is the index of the current file. This relies
        // on the manifest keeping the order of the build's files.
        std::ofstream(dir / f.path, std::ios::binary) << build.files[targets.size()].content;
        // The target points into manifest.files, so the manifest must outlive the targets.
        targets.push_back({dir / f.path, &f});
    }
    // One byte of the last chunk of one file.
    std::ofstream(dir / "f17", std::ios::binary | std::ios::in).seekp(2999).put('!');
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(threads);
        const auto checked = zg::services::verifyChunks(targets, zg::CancelToken(), threads);
        ASSERT_TRUE(checked);
        // Results are matched to targets by position, whichever thread finishes first. Only f17,
        // with its changed byte, is false; the empty file passes too.
        for (std::size_t i = 0; i < targets.size(); ++i) EXPECT_EQ((*checked)[i], i != 17) << targets[i].path;
    }
    // The error names the first file in order that cannot be read.
    fs::remove(dir / "f9");
    fs::remove(dir / "f5");
    // Eight threads may come across f9 before f5, but the error must still name f5, the earlier
    // target.
    const auto missing = zg::services::verifyChunks(targets, zg::CancelToken(), 8);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "cannot open f5");
}

} // namespace

namespace {

// One verify thread for each core the process may run on, however many that is.
TEST(DownloadVerify, ThreadsFollowTheCoresThisProcessMayUse) {
    // Keeps the starting mask, both to choose cores from and to put back at the end.
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(all), &all), 0);
    const int cores = CPU_COUNT(&all);
    EXPECT_EQ(zg::services::verifyThreads(), static_cast<unsigned>(cores));
    // Narrowed to its first core, then to up to twelve: the pool follows both ways.
    for (const int wanted : {1, 12}) {
        cpu_set_t some;
        CPU_ZERO(&some);
        int kept = 0;
        // Takes only cores from the starting mask, whose numbers may have gaps. With four cores
        // allowed, asking for 12 keeps 4, and 4 threads are expected.
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < wanted; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++kept;
            }
        ASSERT_EQ(::sched_setaffinity(0, sizeof(some), &some), 0);
        EXPECT_EQ(zg::services::verifyThreads(), static_cast<unsigned>(kept));
    }
    // Without this, tests run later in the same process would stay on the narrowed set of cores.
    ASSERT_EQ(::sched_setaffinity(0, sizeof(all), &all), 0);
}

} // namespace
