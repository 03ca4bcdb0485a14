#pragma once
// A library with (optionally) an installed build and a new one staged whole,
// for tests that run the last steps of an install (assembly and the swap) on their own, and
// the checks of what a library holds afterwards.
#include "core/encoding.h"
#include "services/api_client.h"
#include "services/detail/download_impl.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "tests/services/download_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace zg::test {

inline std::map<std::string, std::string> filesOf(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) out[fs::relative(it->path(), dir).string()] = readAll(it->path());
    return out;
}

inline std::map<std::string, std::string> filesOf(const TestBuild& build) {
    std::map<std::string, std::string> out;
    for (const auto& f : build.files) out[f.path] = f.content;
    return out;
}

// The manager's private record over a database of its own, as one start of the program has it.
struct Start {
    std::unique_ptr<services::LocalDb> db;
    ScriptedTransport transport;
    services::ApiClient api{transport, scriptedConfig()};
    TestSystem system;
    std::unique_ptr<services::DownloadManager::Impl> impl;
    Start(const std::filesystem::path& base, const std::filesystem::path& dbFile, const std::filesystem::path& library)
        : system(base) {
        db = std::move(*services::LocalDb::open(dbFile));
        services::DownloadSettings settings;
        settings.libraryDir = library;
        impl = std::make_unique<services::DownloadManager::Impl>(api, *db, system, settings,
                                                                 std::vector<services::TrustedKey>{});
    }
};

struct TailScene {
    std::string gameId;
    TempDir dir;
    std::filesystem::path root = dir.path() / "library";
    std::filesystem::path gameDir = root / "Game";
    std::filesystem::path meta = root / ".zg";
    std::filesystem::path dbFile = dir.path() / "data" / "launcher.db";
    std::optional<TestBuild> old;
    TestBuild next;

    TailScene(std::optional<TestBuild> installed, TestBuild staged)
        : gameId(staged.gameId), old(std::move(installed)), next(std::move(staged)) {
        namespace fs = std::filesystem;
        auto db = std::move(*services::LocalDb::open(dbFile));
        fs::create_directories(meta / "chunks");
        if (old) {
            for (const auto& f : old->files) {
                fs::create_directories((gameDir / f.path).parent_path());
                std::ofstream(gameDir / f.path, std::ios::binary) << f.content;
            }
            const auto record = nlohmann::json{{"v", 1}, {"game_id", gameId}, {"build_id", old->buildId},
                                               {"version", old->version}, {"channel", "stable"},
                                               {"manifest", base64Encode(asBytes(old->document()))},
                                               {"signature", "c2ln"}, {"key_id", "k"}, {"platform", "linux-x64"}};
            EXPECT_TRUE(services::writeFileAtomic(services::installRecordPath(root, gameId), record.dump()));
            services::InstallRecord row;
            row.game_id = gameId;
            row.name = "Game";
            row.build_id = old->buildId;
            row.version = old->version;
            row.channel = "stable";
            row.install_dir = gameDir;
            row.executable = old->files.front().path;
            row.platform = "linux-x64";
            EXPECT_TRUE(db->saveInstall(row));
        }
        stage(meta, next);
    }

    // The build's chunks are all in place in the game's staged build, as a download leaves them.
    static void stage(const std::filesystem::path& meta, const TestBuild& build) {
        const auto manifest = *services::parseManifest(build.document());
        auto inPlace = services::detail::StagedBuild::open(meta / "chunks" / build.gameId, manifest, {}, {});
        EXPECT_TRUE(inPlace && (*inPlace)->prepareFiles());
        if (!inPlace) return;
        for (const auto& piece : (*inPlace)->pieces())
            EXPECT_TRUE((*inPlace)->place(piece, build.chunks.at(piece.chunk.sha256)));
        (*inPlace)->save();
    }

    Start start() const { return Start(dir.path(), dbFile, root); }

    // The run's context after its preparation: folders chosen, manifest checked, sources listed.
    void prepare(Start& start, services::DownloadManager::Impl::Ctx& ctx) const { prepareTail(root, next, start, ctx); }

    // The same for a scene another process made, whose library is `library` and whose game
    // folder is "Game" in it: what a process of its own that runs the scene's steps needs.
    static void prepareTail(const std::filesystem::path& library, const TestBuild& next, Start& start,
                            services::DownloadManager::Impl::Ctx& ctx) {
        const std::filesystem::path meta = library / ".zg";
        ctx.job = std::make_shared<services::Job>();
        ctx.job->gameId = next.gameId;
        ctx.job->name = "Game";
        ctx.job->channel = "stable";
        ctx.root = library;
        ctx.gameDir = library / "Game";
        ctx.stagingDir = meta / "staging" / next.gameId;
        ctx.rollbackDir = meta / "rollback" / next.gameId;
        ctx.chunkDir = meta / "chunks";
        ctx.buildDir = ctx.chunkDir / next.gameId;
        ctx.manifest = *services::parseManifest(next.document());
        ctx.envelope.manifest = base64Encode(asBytes(next.document()));
        ctx.envelope.signature = "c2ln";
        ctx.envelope.key_id = "k";
        ctx.platform = "linux-x64";
        ctx.installed = *start.db->findInstall(next.gameId);
        services::DownloadManager::Impl::collectLocalSources(*start.db, ctx);
    }

    // A start on the scene made in `base` (this scene's dir()) by another process.
    static Start startAt(const std::filesystem::path& base) { return Start(base, base / "data" / "launcher.db", base / "library"); }

    // The next start of the program: housekeeping with its journal recovery.
    void recover() const { start().impl->runHousekeeping(); }

    // A start that installs what is staged, as the next run of the job does: it assembles the
    // build and commits it. Its answer, and whether it asked the platform for anything (a chunk
    // fetched again).
    struct StagedInstall {
        Result<void> result;
        bool fetched = false;
    };
    StagedInstall installStaged() const {
        auto start = this->start();
        services::DownloadManager::Impl::Ctx ctx;
        prepare(start, ctx);
        auto r = start.impl->assembleFiles(ctx);
        if (r) r = start.impl->commitInstall(ctx);
        return {std::move(r), !start.transport.sent().empty()};
    }

    // The game is the previous or the new build, whole, with a row and a record that agree
    // (or, for a first install, absent altogether), and nothing of the swap is left over.
    void expectConsistent() const {
        namespace fs = std::filesystem;
        auto db = std::move(*services::LocalDb::open(dbFile));
        const auto folder = filesOf(gameDir);
        const auto row = *db->findInstall(gameId);
        const fs::path record = services::installRecordPath(root, gameId);
        const TestBuild* now = nullptr;
        if (folder == filesOf(next)) now = &next;
        else if (old && folder == filesOf(*old)) now = &*old;
        if (!now) {
            ASSERT_FALSE(old) << "the game folder holds neither build whole";
            EXPECT_TRUE(folder.empty()) << "the game folder holds a damaged build";
            EXPECT_FALSE(row);
            EXPECT_FALSE(fs::exists(record));
            return;
        }
        ASSERT_TRUE(row) << "the game folder holds " << now->buildId << " without a row";
        EXPECT_EQ(row->build_id, now->buildId) << "the row names another build than the disk holds";
        const auto stored = nlohmann::json::parse(readAll(record), nullptr, false);
        EXPECT_EQ(stored.value("build_id", ""), now->buildId);
        EXPECT_FALSE(fs::exists(meta / "rollback" / gameId));
        EXPECT_TRUE(!fs::exists(meta / "journal") || fs::is_empty(meta / "journal"));
    }
};

} // namespace zg::test
