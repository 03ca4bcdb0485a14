// A staged file is the launcher's own: one made a link (to a file of the player's outside the
// library) is never written through, neither by the run it happens in nor by the next, and is
// never installed as a link.
#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/detail/staged_build.h"
#include "services/manifest.h"
#include "tests/services/swap_scene.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using zg::services::detail::StagedBuild;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::readAll;

const std::string kOutside = "the player's own file";

// The members initialise in the order they are declared, and later ones read earlier ones: victim
// and buildDir need dir, and manifest needs build. Reordering them would read members not yet
// constructed.
struct LinkedStage {
    zg::test::TempDir dir;
    fs::path victim = dir.path() / "outside" / "victim.txt";
    fs::path buildDir = dir.path() / "library" / ".zg" / "chunks" / "g-link";
    zg::test::TestBuild build =
        makeBuild("g-link", "b1", {{"bin/game", pattern(3000, 1), 0755}, {"data/a.dat", pattern(2000, 2)}}, 1000);
    // Parsed from the document of the same build, so the hash of a piece finds its bytes in
    // build.chunks; at() would throw on a hash from another build.
    zg::services::Manifest manifest = *zg::services::parseManifest(build.document());

    LinkedStage() {
        fs::create_directories(victim.parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test links to the file or reads it.
        std::ofstream(victim) << kOutside;
    }
    fs::path staged(const StagedBuild& s, const char* name) const { return s.filesDir() / name; }
    // The old entry goes first because create_symlink fails on a path that exists. fs::remove
    // takes away the name itself and does not follow a link, so victim is left alone.
    void makeLink(const fs::path& at) const {
        fs::remove(at);
        fs::create_symlink(victim, at);
    }
    // Picks the pieces with at least one place in the file of that index; 0 is bin/game here. A
    // piece with two places in the file is listed twice. The pointers refer to the pieces of s, so
    // s has to outlive the result.
    std::vector<const StagedBuild::Piece*> piecesOf(const StagedBuild& s, std::size_t file) const {
        std::vector<const StagedBuild::Piece*> out;
        for (const auto& piece : s.pieces())
            for (const auto& place : piece.places)
                if (place.file == file) out.push_back(&piece);
        return out;
    }
};

TEST(StagedLinks, AStagedFileMadeALinkDuringTheRunIsNotWrittenThrough) {
    LinkedStage s;
    auto staged = StagedBuild::open(s.buildDir, s.manifest, {}, {});
    ASSERT_TRUE(staged);
    ASSERT_TRUE((*staged)->prepareFiles());
    // Linked after prepareFiles(), so the preparation saw an ordinary file and the refusal has to
    // come from place() itself.
    s.makeLink(s.staged(**staged, "bin/game"));
    for (const auto* piece : s.piecesOf(**staged, 0)) {
        // The bytes offered are the right ones for the piece, so wrong content cannot be what
        // makes place() refuse.
        EXPECT_FALSE((*staged)->place(*piece, s.build.chunks.at(piece->chunk.sha256))) << "written through the link";
        EXPECT_FALSE((*staged)->isDone(*piece));
    }
    EXPECT_EQ(readAll(s.victim), kOutside);
}

TEST(StagedLinks, TheNextRunReplacesALinkWithTheFileAndFetchesWhatItHeld) {
    LinkedStage s;
    {
        auto staged = StagedBuild::open(s.buildDir, s.manifest, {}, {});
        ASSERT_TRUE(staged);
        ASSERT_TRUE((*staged)->prepareFiles());
        for (const auto& piece : (*staged)->pieces())
            ASSERT_TRUE((*staged)->place(piece, s.build.chunks.at(piece.chunk.sha256)));
        (*staged)->save();
        // The link comes after save(), so what was saved dates from when each piece was in place
        // in a regular file. The next open() meets that state together with a changed file.
        s.makeLink(s.staged(**staged, "bin/game"));
    }
    auto next = StagedBuild::open(s.buildDir, s.manifest, {}, {});
    ASSERT_TRUE(next);
    ASSERT_TRUE((*next)->prepareFiles());
    const fs::path file = s.staged(**next, "bin/game");
    // symlink_status looks at the entry itself. fs::status would follow the link, find victim and
    // report a regular file even if the link had stayed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << "the link stayed";
    for (const auto* piece : s.piecesOf(**next, 0)) {
        EXPECT_FALSE((*next)->isDone(*piece)) << "a chunk read through the link counted as staged";
        ASSERT_TRUE((*next)->place(*piece, s.build.chunks.at(piece->chunk.sha256)));
    }
    EXPECT_EQ(readAll(file), s.build.files[0].content);
    EXPECT_EQ(readAll(s.victim), kOutside);
}

// Makes one staged file a link at the moment its bytes are synced, its descriptor still open.
class LinkAtSync final : public zg::services::detail::FileOps {
public:
    // Registers itself as the process's file operations once both paths are set. The destructor
    // clears the registration, so the object must live exactly as long as the calls it is to
    // intercept.
    LinkAtSync(fs::path file, fs::path target) : file_(std::move(file)), target_(std::move(target)) {
        zg::services::detail::setFileOps(this);
    }
    ~LinkAtSync() override { zg::services::detail::setFileOps(nullptr); }
    // A copy would not be the registered object, yet its destructor would clear the registration
    // of the one still in use.
    LinkAtSync(const LinkAtSync&) = delete;
    LinkAtSync& operator=(const LinkAtSync&) = delete;
    // Acts only on the first sync of file_; other paths and later syncs go straight on. The real
    // sync still runs on fd, which refers to the removed file and not to the link, so the swap
    // causes no sync error by itself.
    bool syncFile(int fd, const fs::path& path) override {
        if (path == file_ && !linked) {
            linked = true;
            std::error_code ec;
            fs::remove(path, ec);
            fs::create_symlink(target_, path, ec);
        }
        return FileOps::syncFile(fd, path);
    }
    bool linked = false;

private:
    fs::path file_, target_;
};

TEST(StagedLinks, AnAssemblyWhoseFileWasMadeALinkInstallsNothingAndTheNextRunInstallsTheFile) {
    const auto build = makeBuild("g-link", "b1", {{"bin/game", pattern(3000, 1), 0755}, {"data/a.dat", pattern(20, 2)}});
    zg::test::TailScene scene(std::nullopt, build);
    const fs::path victim = scene.dir.path() / "outside" / "victim.txt";
    fs::create_directories(victim.parent_path());
    std::ofstream(victim) << kOutside;
    {
        auto start = scene.start();
        zg::services::DownloadManager::Impl::Ctx ctx;
        scene.prepare(start, ctx);
        // Installed after prepare(), so only the syncs of assembleFiles() pass through it. It is
        // destroyed at the end of this block, before start, and the second install below runs with
        // ordinary file operations.
        LinkAtSync link(ctx.buildDir / "files" / "bin" / "game", victim);
        const auto assembled = start.impl->assembleFiles(ctx);
        // Without this the test could pass for nothing: had the assembly never synced bin/game, no
        // link would have been made.
        ASSERT_TRUE(link.linked);
        EXPECT_FALSE(assembled) << "a build with a link in it was assembled";
    }
    EXPECT_EQ(readAll(victim), kOutside);
    EXPECT_FALSE(fs::exists(scene.gameDir));
    // victim was created by a plain stream, which gives no execute bit, so one found here could
    // only come from the 0755 of bin/game applied through the link.
    EXPECT_EQ(fs::status(victim).permissions() & fs::perms::owner_exec, fs::perms::none) << "its mode was applied";

    // The next run has the file again (its chunks staged anew) and installs the build whole.
    zg::test::TailScene::stage(scene.meta, build);
    const auto installed = scene.installStaged();
    ASSERT_TRUE(installed.result) << installed.result.error().message;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scene.gameDir / "bin" / "game")));
    scene.expectConsistent();
    EXPECT_EQ(readAll(victim), kOutside);
}

// An installed file the player made a link (to a copy of the same bytes elsewhere) is taken
// into the update by its bytes: the new build holds a file of its own, and the file the link
// names keeps its bytes and its mode.
TEST(StagedLinks, AnUpdateTakesALinkedInstalledFileAsAFileAndLeavesWhatItNames) {
    // bin/game is identical in both builds while the data files differ in name and content, so the
    // folder's contents still tell which build is installed.
    const auto a = makeBuild("g-link", "b1", {{"bin/game", pattern(3000, 1), 0755}, {"data/a.dat", pattern(20, 2)}});
    const auto b = makeBuild("g-link", "b2", {{"bin/game", pattern(3000, 1), 0755}, {"data/b.dat", pattern(30, 3)}});
    zg::test::TailScene scene(a, b);
    const fs::path elsewhere = scene.dir.path() / "outside" / "game-copy";
    fs::create_directories(elsewhere.parent_path());
    std::ofstream(elsewhere, std::ios::binary) << a.files[0].content;
    // Read and write only, so that the 0755 of bin/game would show if it were applied to this
    // file.
    fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::owner_write);
    fs::remove(scene.gameDir / "bin" / "game");
    fs::create_symlink(elsewhere, scene.gameDir / "bin" / "game");

    const auto install = scene.installStaged();
    ASSERT_TRUE(install.result) << install.result.error().message;
    const fs::path installed = scene.gameDir / "bin" / "game";
    // Needed beside expectConsistent(), which compares files by following links and would accept a
    // link to the right bytes.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installed))) << "the new build holds a link";
    EXPECT_EQ(readAll(installed), b.files[0].content);
    EXPECT_NE(fs::status(installed).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(readAll(elsewhere), a.files[0].content);
    EXPECT_EQ(fs::status(elsewhere).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << "the mode was applied through the link";
    // Also checks that the row and the record name the installed build, and that no rollback
    // folder or journal is left.
    scene.expectConsistent();
}

} // namespace
