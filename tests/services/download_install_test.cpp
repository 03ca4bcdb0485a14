#include "services/detail/download_impl.h"
#include "services/detail/file_ops.h"
#include "services/download_manager.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::DownloadSettings;
using zg::services::JobSnapshot;
using zg::services::JobState;
using zg::test::BuildFile;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::pumpUntil;
using zg::test::readAll;

class DownloadInstall : public ::testing::Test {
protected:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;
    std::unique_ptr<DownloadManager> manager;
    std::vector<JobSnapshot> seen;

    void start(DownloadSettings settings = {}) {
        manager = std::make_unique<DownloadManager>(world.api, *world.db, world.system, settings, world.platform.keys());
        manager->setListener([this](const JobSnapshot& s) { seen.push_back(s); });
    }
    ~DownloadInstall() override { manager.reset(); }

    std::optional<JobSnapshot> job(const std::string& id) {
        for (const auto& s : manager->jobs())
            if (s.gameId == id) return s;
        return std::nullopt;
    }
    JobSnapshot waitFinished(const std::string& id) {
        EXPECT_TRUE(pumpUntil([&] {
            auto s = job(id);
            return s && zg::services::isFinished(s->state);
        }));
        return *job(id);
    }
    void expectFolderIs(const fs::path& dir, const zg::test::TestBuild& build) {
        std::size_t count = 0;
        for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
            if (it->is_regular_file()) ++count;
        EXPECT_EQ(count, build.files.size());
        for (const auto& f : build.files) EXPECT_EQ(readAll(dir / f.path), f.content) << f.path;
    }
};

const std::string kGame = "g-rally";

zg::test::TestBuild buildOne() {
    return makeBuild(kGame, "b1",
                     {{"bin/rally", pattern(5000, 1), 0755}, {"data/track.dat", pattern(3000, 2)}, {"empty.txt", ""}});
}

zg::test::TestBuild buildTwo() {
    // bin/rally unchanged, the track changed, a new file.
    return makeBuild(kGame, "b2",
                     {{"bin/rally", pattern(5000, 1), 0755}, {"data/track.dat", pattern(3000, 3)},
                      {"data/extra.dat", pattern(2100, 4)}});
}

TEST_F(DownloadInstall, FreshInstallUpdateVerifyAndUninstall) {
    const auto one = buildOne();
    world.platform.publish(one);
    start();
    manager->install(kGame, "Star Rally: Turbo Edition!");
    auto done = waitFinished(kGame);
    ASSERT_EQ(done.state, JobState::Installed) << done.error.code << " " << done.error.message;
    EXPECT_EQ(done.version, "v-b1");
    EXPECT_FALSE(done.isUpdate);
    EXPECT_EQ(done.bytesTotal, 8000);
    EXPECT_EQ(done.bytesDone, 8000);

    const fs::path gameDir = world.library() / "Star Rally Turbo Edition";
    expectFolderIs(gameDir, one);
    struct stat st{};
    ASSERT_EQ(::stat((gameDir / "bin/rally").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((gameDir / "data/track.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    auto row = world.db->findInstall(kGame);
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->build_id, "b1");
    EXPECT_EQ((*row)->install_dir, gameDir);
    EXPECT_EQ((*row)->platform, "linux-x64");
    EXPECT_EQ((*row)->name, "Star Rally: Turbo Edition!");
    const auto record = nlohmann::json::parse(readAll(zg::services::installRecordPath(world.library(), kGame)));
    EXPECT_EQ(record["build_id"], "b1");
    EXPECT_EQ(record["channel"], "stable");
    EXPECT_TRUE(world.db->loadQueue()->empty());
    const fs::path meta = world.library() / ".zg";
    EXPECT_TRUE(fs::is_empty(meta / "chunks"));
    EXPECT_FALSE(fs::exists(meta / "journal" / (kGame + ".json")));
    EXPECT_FALSE(fs::exists(meta / "staging" / kGame));
    EXPECT_FALSE(fs::exists(meta / "rollback" / kGame));

    // The last snapshot may still be on its way to the main thread.
    ASSERT_TRUE(pumpUntil([&] { return !seen.empty() && seen.back().state == JobState::Installed; }));
    std::vector<std::string> states;
    for (const auto& s : seen) states.push_back(zg::services::stateId(s.state));
    // One snapshot per change, in order. The queueing one is taken when it is published, so the
    // worker may already be further on: it can repeat the state that follows it.
    ASSERT_EQ(states.size(), 6u);
    states.erase(std::unique(states.begin(), states.end()), states.end());
    if (states.front() == "queued") states.erase(states.begin());
    EXPECT_EQ(states, (std::vector<std::string>{"fetching_manifest", "downloading", "verifying", "installing", "completed"}));

    // The update fetches only what changed and keeps the unchanged file.
    const auto two = buildTwo();
    world.platform.publish(two);
    std::optional<zg::Result<std::vector<std::string>>> updates;
    manager->checkForUpdates([&](auto r) { updates = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return updates.has_value(); }));
    ASSERT_TRUE(*updates);
    EXPECT_EQ(**updates, std::vector<std::string>{kGame});

    const int before = world.platform.chunkRequests();
    manager->install(kGame, "");
    done = waitFinished(kGame);
    ASSERT_EQ(done.state, JobState::Installed) << done.error.message;
    EXPECT_TRUE(done.isUpdate);
    EXPECT_EQ(done.bytesTotal, 3000 + 2100);
    EXPECT_EQ(world.platform.chunkRequests() - before, 3 + 3);
    expectFolderIs(gameDir, two);
    row = world.db->findInstall(kGame);
    EXPECT_EQ((*row)->build_id, "b2");
    EXPECT_EQ((*row)->name, "Star Rally: Turbo Edition!");

    std::optional<zg::Result<bool>> verified;
    manager->verify(kGame, [&](auto r) { verified = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return verified.has_value(); }));
    ASSERT_TRUE(*verified);
    EXPECT_TRUE(**verified);

    {
        std::ofstream(gameDir / "data/track.dat", std::ios::binary | std::ios::in) << "X";
    }
    verified.reset();
    manager->verify(kGame, [&](auto r) { verified = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return verified.has_value(); }));
    ASSERT_TRUE(*verified);
    EXPECT_FALSE(**verified);

    std::optional<zg::Result<bool>> removed;
    manager->uninstall(kGame, [&](auto r) { removed = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return removed.has_value(); }));
    ASSERT_TRUE(*removed) << removed->error().message;
    EXPECT_FALSE(fs::exists(gameDir));
    EXPECT_FALSE(*world.db->findInstall(kGame));
    EXPECT_FALSE(fs::exists(zg::services::installRecordPath(world.library(), kGame)));
    EXPECT_FALSE(job(kGame));
}

TEST_F(DownloadInstall, UpdateHardLinksOnlyTheGamesOwnFiles) {
    // Another game ships the same file; it is copied, never linked across games.
    const auto other = makeBuild("g-other", "o1", {{"bin/other", pattern(5000, 1), 0755}});
    world.platform.publish(other);
    world.platform.publish(buildOne());
    start();
    manager->install("g-other", "Other");
    ASSERT_EQ(waitFinished("g-other").state, JobState::Installed);
    const int before = world.platform.chunkRequests();
    manager->install(kGame, "Rally");
    ASSERT_EQ(waitFinished(kGame).state, JobState::Installed);
    EXPECT_EQ(world.platform.chunkRequests() - before, 3); // only the track: bin/rally came from the other game
    struct stat a{}, b{};
    ::stat((world.library() / "Other/bin/other").c_str(), &a);
    ::stat((world.library() / "Rally/bin/rally").c_str(), &b);
    EXPECT_NE(a.st_ino, b.st_ino);

    world.platform.publish(buildTwo());
    manager->install(kGame, "Rally");
    ASSERT_EQ(waitFinished(kGame).state, JobState::Installed);
    struct stat c{};
    ::stat((world.library() / "Rally/bin/rally").c_str(), &c);
    EXPECT_EQ(b.st_ino, c.st_ino); // linked from its own previous build
}

// A run that failed leaves its staged build for the next one. A staged file that grew
// meanwhile is cut to the manifest's size, so the installed file is exactly the signed one.
TEST_F(DownloadInstall, AStagedFileLongerThanItsManifestSizeIsCutBeforeTheSwap) {
    const auto one = buildOne();
    world.platform.publish(one);
    std::set<std::string> trackChunks;
    for (const auto& file : one.manifest["files"])
        if (file["path"] == "data/track.dat")
            for (const auto& chunk : file["chunks"]) trackChunks.insert(chunk["sha256"].get<std::string>());
    ASSERT_FALSE(trackChunks.empty());
    std::atomic<bool> failing = true;
    world.platform.setChunkFault([&](const std::string& sha, const auto&, int) {
        return failing && trackChunks.contains(sha) ? std::optional<zg::test::ChunkAnswer>(zg::test::ChunkAnswer{404})
                                                    : std::nullopt;
    });
    start();
    manager->install(kGame, "Rally");
    ASSERT_EQ(waitFinished(kGame).error.code, "chunk_missing");

    const fs::path stagedRally = world.library() / ".zg" / "chunks" / kGame / "files" / "bin" / "rally";
    ASSERT_TRUE(fs::exists(stagedRally));
    std::ofstream(stagedRally, std::ios::binary | std::ios::app) << std::string(700, 'x');
    ASSERT_EQ(fs::file_size(stagedRally), 5000u + 700u);

    failing = false;
    manager->install(kGame, "Rally");
    const auto done = waitFinished(kGame);
    ASSERT_EQ(done.state, JobState::Installed) << done.error.message;
    EXPECT_EQ(fs::file_size(world.library() / "Rally" / "bin" / "rally"), 5000u);
    EXPECT_TRUE(readAll(world.library() / "Rally" / "bin" / "rally") == one.files[0].content);
    std::optional<zg::Result<bool>> verified;
    manager->verify(kGame, [&](auto r) { verified = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return verified.has_value(); }));
    ASSERT_TRUE(*verified);
    EXPECT_TRUE(**verified);
}

// The files a chunk goes into stay open across their chunks, but a build whose files all wait
// on one shared chunk holds no more descriptors than a few, whatever its count of files, and
// none of them is still open when the build is moved into place.
TEST_F(DownloadInstall, ManyFilesWaitingOnTheirChunksStayWithinAFewOpenFiles) {
    constexpr unsigned kFiles = 300;
    const std::string shared = pattern(1024, 999);
    std::vector<BuildFile> files;
    for (unsigned i = 0; i < kFiles; ++i) files.push_back({"data/f" + std::to_string(i), pattern(1024, i + 1) + shared});
    const auto build = makeBuild(kGame, "b1", files, 1024);
    world.platform.publish(build);

    // Counts, when the build is moved, the descriptors still open inside it.
    class OpenAtSwap final : public zg::services::detail::FileOps {
    public:
        std::optional<std::size_t> open;
        std::error_code rename(const fs::path& from, const fs::path& to) override {
            if (!open) {
                open = 0;
                for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
                    std::error_code ec;
                    const std::string target = fs::read_symlink(fd.path(), ec).string();
                    if (!ec && target.starts_with(from.string() + "/")) ++*open;
                }
            }
            return FileOps::rename(from, to);
        }
    } ops;
    zg::services::detail::setFileOps(&ops);
    // Room for the process's own descriptors and a hundred more: fewer than the build's files.
    std::size_t inUse = 0;
    for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++inUse;
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = inUse + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);

    DownloadSettings settings;
    settings.parallelConnections = 8;
    start(settings);
    manager->install(kGame, "Rally");
    const auto done = waitFinished(kGame);
    ::setrlimit(RLIMIT_NOFILE, &before);
    zg::services::detail::setFileOps(nullptr);
    ASSERT_EQ(done.state, JobState::Installed) << done.error.message;
    ASSERT_TRUE(ops.open.has_value());
    EXPECT_EQ(*ops.open, 0u);
    expectFolderIs(world.library() / "Rally", build);
}

// The rule behind the test above, without chunk threads whose timing decides whether a
// fault shows: a descriptor lent out stays its file's until it is given back, while two
// hundred other files are opened (the longest idle ones close to make room) and while the
// file itself is completed and synced through another descriptor (which closes files that
// take no more writes). A descriptor closed under its holder would, once its number is
// reused, write one file's chunk into another.
TEST(StagedBuildFiles, ADescriptorStillLentIsNeverClosedUnderItsHolder) {
    zg::test::TempDir dir;
    std::vector<BuildFile> files;
    for (unsigned i = 0; i < 200; ++i) files.push_back({"data/f" + std::to_string(i), pattern(1024, i + 1)});
    const auto build = makeBuild(kGame, "b1", files, 1024);
    const auto manifest = *zg::services::parseManifest(build.document());
    auto opened = zg::services::detail::StagedBuild::open(dir / "build", manifest, {}, {});
    ASSERT_TRUE(opened);
    auto& staged = **opened;
    ASSERT_TRUE(staged.prepareFiles());
    const auto& pieces = staged.pieces();
    auto named = [](int fd) {
        std::error_code ec;
        return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    };

    const auto held = staged.openPlace(pieces[0].places[0]);
    ASSERT_GE(held.fd(), 0);
    const fs::path file = named(held.fd());
    ASSERT_EQ(file.filename(), "f0");

    for (std::size_t i = 1; i < pieces.size(); ++i) ASSERT_GE(staged.openPlace(pieces[i].places[0]).fd(), 0);
    EXPECT_EQ(named(held.fd()), file) << "closed to make room for other files";
    EXPECT_LE(staged.openFiles(), 65u);

    for (const auto& piece : pieces) ASSERT_TRUE(staged.place(piece, build.chunks.at(piece.chunk.sha256)));
    EXPECT_EQ(named(held.fd()), file) << "closed once its file was complete";
    EXPECT_EQ(readAll(file), files[0].content);
}

TEST_F(DownloadInstall, FailuresBecomeFailedJobsWithTheirErrors) {
    struct Case {
        const char* name;
        std::function<void(zg::test::DownloadWorld&)> arrange;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {"no release", [](auto&) {}, "not_found", "no release"},
        {"untrusted key", [](auto& w) { w.platform.publish(buildOne()); w.platform.keyId = "other"; }, "untrusted_key", ""},
        {"other platform",
         [](auto& w) {
             auto b = makeBuild(kGame, "b1", {{"bin/rally", "x"}}, 1024, "linux-arm64");
             b.platform = "linux-x64"; // the release says x64, the signed manifest says arm64
             w.platform.publish(b);
         },
         "manifest_mismatch", "manifest is for another platform"},
        // The build's 8000 bytes are written in place once, plus the margin.
        {"no space", [](auto& w) { w.platform.publish(buildOne()); w.system.freeSpace = 8000 + 67108864 - 1; },
         "no_space", ""},
        {"missing chunk",
         [](auto& w) {
             w.platform.publish(buildOne());
             w.platform.setChunkFault([](const std::string&, const auto&, int) {
                 return std::optional<zg::test::ChunkAnswer>(zg::test::ChunkAnswer{404});
             });
         },
         "chunk_missing", "a required chunk is not available on the server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zg::test::DownloadWorld w;
        c.arrange(w);
        DownloadManager m(w.api, *w.db, w.system, {}, w.platform.keys());
        m.install(kGame, "Rally");
        ASSERT_TRUE(pumpUntil([&] { return zg::services::isFinished(m.jobs().at(0).state); }));
        const auto s = m.jobs().at(0);
        EXPECT_EQ(s.state, JobState::Failed);
        EXPECT_EQ(s.error.code, c.code);
        if (!c.message.empty()) {
            EXPECT_EQ(s.error.message, c.message);
        }
        EXPECT_FALSE(fs::exists(w.library() / ".zg" / "staging" / kGame));
        EXPECT_TRUE(w.db->loadQueue()->empty());
        EXPECT_FALSE(*w.db->findInstall(kGame));
    }
}

// Chunks are written straight into the staged files, so a build needs its own size once (plus
// the margin), and an update only what changed: unchanged files are links to the game's own.
TEST_F(DownloadInstall, TheFreeSpaceCheckCountsWhatTheInstallHoldsAtItsPeak) {
    auto& w = world;
    w.platform.publish(buildOne());
    w.system.freeSpace = 8000 + 67108864;
    DownloadManager m(w.api, *w.db, w.system, {}, w.platform.keys());
    m.install(kGame, "Rally");
    ASSERT_TRUE(pumpUntil([&] { return zg::services::isFinished(m.jobs().at(0).state); }));
    EXPECT_EQ(m.jobs().at(0).state, JobState::Installed) << m.jobs().at(0).error.message;

    // b2 changes only the 3000-byte track.
    w.platform.publish(makeBuild(kGame, "b2",
                                 {{"bin/rally", pattern(5000, 1), 0755}, {"data/track.dat", pattern(3000, 9)}, {"empty.txt", ""}}));
    w.system.freeSpace = 3000 + 67108864;
    m.install(kGame, "Rally");
    ASSERT_TRUE(pumpUntil([&] {
        const auto row = w.db->findInstall(kGame);
        const JobState state = m.jobs().back().state;
        return (state == JobState::Installed && row && *row && (*row)->build_id == "b2") || state == JobState::Failed;
    }));
    EXPECT_EQ(m.jobs().back().state, JobState::Installed) << m.jobs().back().error.message;
}

TEST(DownloadFolderName, FromTheDisplayTitle) {
    using zg::services::installFolderName;
    EXPECT_EQ(installFolderName("Star Rally: Turbo Edition!", "g1"), "Star Rally Turbo Edition");
    EXPECT_EQ(installFolderName(" .. Dots and spaces .. ", "g1"), "Dots and spaces");
    EXPECT_EQ(installFolderName("\xC3\xA9\xC3\xA9", "game_9-x!"), "game9-x");
    EXPECT_EQ(installFolderName(std::string(70, 'a'), "g1"), std::string(64, 'a'));
    EXPECT_EQ(installFolderName("CON", "g1"), "g1");
    EXPECT_EQ(installFolderName("", "!!"), "game");
}

TEST(DownloadGameIds, OnlyOneSafeSegmentNamesAFolder) {
    using zg::services::isSafeGameId;
    EXPECT_TRUE(isSafeGameId("g-rally_2"));
    for (const char* bad : {"", ".", "..", "a/b", "../x", ".hidden", "a\\b", "nul"}) EXPECT_FALSE(isSafeGameId(bad)) << bad;
}

} // namespace

namespace {

TEST(DownloadLibraryPath, ALibraryFolderThatIsNotUtf8IsRefusedBeforeAnythingIsWritten) {
    zg::test::Pools pools;
    zg::test::DownloadWorld w;
    w.platform.publish(buildOne());
    DownloadSettings settings;
    settings.libraryDir = w.dir.path() / "games\xff";
    DownloadManager m(w.api, *w.db, w.system, settings, w.platform.keys());
    m.install(kGame, "Rally");
    ASSERT_TRUE(pumpUntil([&] { return zg::services::isFinished(m.jobs().at(0).state); }));
    EXPECT_EQ(m.jobs()[0].error.code, "invalid_library_path");
    EXPECT_FALSE(fs::exists(settings.libraryDir));
}

} // namespace
