// Installed games found again from the library's own install records when the local
// database lost its rows: real installs through the download manager, then a fresh database.
#include "services/download_manager.h"
#include "services/install_rediscovery.h"
#include "services/library_files.h"
#include "tests/services/download_fixture.h"
#include "tests/support/main_loop.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::services::InstallRecord;
using zg::test::makeBuild;
using zg::test::pattern;
using zg::test::readAll;

// Each test installs games for real, so the library holds signed records and game folders, then
// asks rediscovery to rebuild the rows from those alone. One test restores into a second, empty
// database and compares every row with the one the install wrote. The other damages the library in
// one way at a time and expects no find and one skip message with the fitting reason. The helpers
// edit records directly on disk, and the world's own database stays open beside the fresh one as
// the source of the expected rows.
class InstallRediscovery : public ::testing::Test {
public:
    zg::test::Pools pools;
    zg::test::DownloadWorld world;

    // Installs the games through the real download path, then forgets the manager.
    void installGames(const std::vector<std::pair<std::string, std::string>>& games) {
        // The manager is a local, so it is gone before a test starts to alter the library or open
        // another database.
        DownloadManager manager(world.api, *world.db, world.system, {}, world.platform.keys());
        // The seed goes up with each file: the first game gets patterns 1 and 2, the second 3 and
        // 4. The games share file paths and sizes but not contents, so a folder can be told apart
        // only by its bytes.
        unsigned seed = 1;
        for (const auto& [id, name] : games) {
            world.platform.publish(makeBuild(id, "b1", {{"bin/game", pattern(3000, seed++), 0755}, {"data/a.pak", pattern(5000, seed++)}}));
            manager.install(id, name);
        }
        ASSERT_TRUE(zg::test::pumpUntil([&] {
            for (const auto& job : manager.jobs())
                if (job.state != zg::services::JobState::Installed) return false;
            // With no jobs listed the loop above finds nothing to object to, so the count is what
            // keeps an empty list from passing as done.
            return manager.jobs().size() == games.size();
        }));
    }
    std::unique_ptr<zg::services::LocalDb> freshDb() {
        return std::move(*zg::services::LocalDb::open(world.dir / "fresh" / "launcher.db"));
    }
    fs::path recordOf(const std::string& id) const { return zg::services::installRecordPath(world.library(), id); }
    nlohmann::json readRecord(const std::string& id) const { return nlohmann::json::parse(readAll(recordOf(id))); }
    // Replaces the whole record and does not sign it again, so a test sees how rediscovery treats
    // the edited text under the old signature.
    void writeRecord(const std::string& id, const nlohmann::json& doc) const {
        std::ofstream(recordOf(id), std::ios::binary) << doc.dump();
    }
};

// Folders are compared in normal form because the library can be given under two spellings, such
// as "lib" and "lib/.", which name the same place.
void expectSameInstall(const InstallRecord& found, const InstallRecord& original) {
    EXPECT_EQ(found.game_id, original.game_id);
    EXPECT_EQ(found.name, original.name);
    EXPECT_EQ(found.build_id, original.build_id);
    EXPECT_EQ(found.version, original.version);
    EXPECT_EQ(found.channel, original.channel);
    EXPECT_EQ(found.install_dir.lexically_normal(), original.install_dir.lexically_normal());
    EXPECT_EQ(found.executable, original.executable);
    EXPECT_EQ(found.working_dir, original.working_dir);
    EXPECT_EQ(found.args, original.args);
    EXPECT_EQ(found.size_bytes, original.size_bytes);
    EXPECT_EQ(found.platform, original.platform);
}

TEST_F(InstallRediscovery, AnEmptyDatabaseGetsBackEveryInstalledGame) {
    installGames({{"g-alpha", "Alpha Racer"}, {"g-beta", "Beta: The Return"}});
    const auto original = world.db->installs();
    ASSERT_EQ(original.size(), 2u);
    // A record written before titles and folders were kept in it: its folder is found by its files.
    nlohmann::json old = readRecord("g-beta");
    // The record keeps its old signature after both fields are erased and is still expected to be
    // accepted.
    old.erase("name");
    old.erase("folder");
    writeRecord("g-beta", old);

    auto db = freshDb();
    // The same library is passed twice under different spellings. Two games must come back, not
    // four.
    auto restored = zg::services::restoreMissingInstalls(*db, {world.library(), world.library() / "."}, world.platform.keys());
    ASSERT_TRUE(restored) << restored.error().message;
    ASSERT_EQ(restored->size(), 2u);
    const auto rows = db->installs();
    ASSERT_EQ(rows.size(), 2u);
    // The fixed indexes rely on installs() listing g-alpha before g-beta.
    expectSameInstall(*db->install("g-alpha"), original[0]);
    InstallRecord beta = original[1];
    // The title "Beta: The Return" was installed into a folder without the colon, so the restored
    // name lacks it too.
    beta.name = "Beta The Return"; // the folder's name stands in for the lost title
    expectSameInstall(*db->install("g-beta"), beta);

    // A database that lists games is left as it is.
    ASSERT_TRUE(db->removeInstall("g-beta"));
    auto again = zg::services::restoreMissingInstalls(*db, {world.library()}, world.platform.keys());
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->empty());
    // Still one row: g-beta, whose row was just removed, has not come back.
    EXPECT_EQ(db->installs().size(), 1u);
}

// One way to spoil a sound library: apply changes the files on disk, and reason is a piece of text
// that the skip message must contain.
struct Tamper {
    const char* name;
    std::function<void(InstallRediscovery&)> apply;
    const char* reason;
};

TEST_F(InstallRediscovery, RecordsAreCheckedLikeAnyOtherOutsideInput) {
    installGames({{"g-alpha", "Alpha"}});
    const fs::path lib = world.library();
    const fs::path game = lib / "Alpha";
    const std::vector<Tamper> cases = {
        {"a signature that does not match",
         [](InstallRediscovery& t) {
             auto doc = t.readRecord("g-alpha");
             // 64 bytes is the length of an Ed25519 signature, so the record is refused for the
             // signature's value and not for its size or encoding.
             doc["signature"] = zg::base64Encode(zg::Bytes(64, 7));
             t.writeRecord("g-alpha", doc);
         },
         "signature"},
        {"a record under another game's name",
         [](InstallRediscovery& t) { fs::rename(t.recordOf("g-alpha"), t.recordOf("g-other")); }, "does not match"},
        {"a name that is no game id",
         [](InstallRediscovery& t) { fs::rename(t.recordOf("g-alpha"), t.recordOf("g-alpha").parent_path() / "..json"); },
         "not a game id"},
        {"not JSON", [](InstallRediscovery& t) { std::ofstream(t.recordOf("g-alpha")) << "{not json"; }, "not a JSON object"},
        {"a folder outside the library",
         [&](InstallRediscovery& t) {
             // The game is really moved to where "../Alpha" leads, with all its files. The refusal
             // therefore comes from the place and not from a missing folder.
             auto doc = t.readRecord("g-alpha");
             doc["folder"] = "../Alpha";
             t.writeRecord("g-alpha", doc);
             fs::create_directories(lib.parent_path() / "Alpha");
             fs::rename(game, lib.parent_path() / "Alpha");
         },
         "no folder"},
        {"a game folder that lost a file", [&](InstallRediscovery&) { fs::remove(game / "data" / "a.pak"); }, "no folder"},
        {"a game folder that is a link",
         [&](InstallRediscovery&) {
             // The files stay complete behind the link, so only the link itself can be the cause
             // of the refusal.
             fs::rename(game, lib.parent_path() / "elsewhere");
             fs::create_directory_symlink(lib.parent_path() / "elsewhere", game);
         },
         "no folder"},
        {"a swap still pending",
         [&](InstallRediscovery&) {
             fs::create_directories(lib / ".zg" / "journal");
             // An empty object is enough: the case gives the journal no swap details, and the game
             // must still be left alone.
             std::ofstream(zg::services::journalPath(lib, "g-alpha")) << "{}";
         },
         "still being settled"},
    };
    // The cases destroy what they touch, so each one starts from this untouched copy. Links are
    // copied as links, not followed.
    const fs::path saved = world.dir / "saved-library";
    fs::copy(lib, saved, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(lib, ec);
        // Two cases move the game out beside the library, and removing the library does not reach
        // those folders. They are cleared here so that nothing carries over into the next case.
        fs::remove_all(lib.parent_path() / "Alpha", ec);
        fs::remove_all(lib.parent_path() / "elsewhere", ec);
        fs::copy(saved, lib, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        c.apply(*this);
        const auto found = zg::services::rediscoverInstalls({lib}, world.platform.keys());
        EXPECT_TRUE(found.found.empty());
        ASSERT_EQ(found.skipped.size(), 1u);
        EXPECT_NE(found.skipped[0].find(c.reason), std::string::npos) << found.skipped[0];
    }
    // And a sound record is found only with the key that signed it.
    std::error_code ec;
    fs::remove_all(lib, ec);
    fs::copy(saved, lib, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The same copy with no tampering gives one find, which shows that the refusals above came
    // from the changes and not from the copying.
    EXPECT_EQ(zg::services::rediscoverInstalls({lib}, world.platform.keys()).found.size(), 1u);
    zg::test::Ed25519Signer stranger;
    const auto untrusted = zg::services::rediscoverInstalls({lib}, {stranger.trusted("key-1")});
    EXPECT_TRUE(untrusted.found.empty());
    // A record whose key is not trusted is still reported as skipped, not passed over in silence.
    EXPECT_EQ(untrusted.skipped.size(), 1u);
}

} // namespace
