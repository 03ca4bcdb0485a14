/*
 * Sets up by hand the folders and journals that an interrupted swap or uninstall can leave in a
 * library, runs recovery on them and checks what was moved, restored or kept. RecoveryScene holds
 * one installed game whose file reads "good"; other contents, such as "previous" or "new", show
 * afterwards which copy ended up in the game folder. Tests call recoverJournal or finishUninstall
 * on a single journal, runHousekeeping on whole folders, or commitInstall, which settles a pending
 * journal first. The folders have to fit the step that the journal names, because the outcome
 * depends on both.
 */
#include "services/api_client.h"
#include "services/detail/download_impl.h"
#include "services/library_files.h"
#include "services/local_db.h"
#include "tests/services/download_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using zg::services::DownloadManager;
using zg::test::readAll;

// A library root with an installed game, and the manager's private record over it.
struct RecoveryScene {
    zg::test::DownloadWorld world;
    fs::path root = world.library();
    fs::path meta = root / ".zg";
    fs::path gameDir = root / "Game";
    // Built from the world's members, so it has to stay declared after world.
    DownloadManager::Impl impl{world.api, *world.db, world.system, {}, {}};

    RecoveryScene() {
        fs::create_directories(gameDir);
        std::ofstream(gameDir / "game.bin") << "good";
        zg::services::InstallRecord row;
        row.game_id = "g1";
        row.name = "Game";
        row.build_id = "b1";
        row.install_dir = gameDir;
        EXPECT_TRUE(world.db->saveInstall(row));
    }
    // The file name is passed apart from the document so that a test can make the two disagree.
    // The atomic write leaves a complete journal, as a real one would be after its rename.
    fs::path plant(const std::string& file, nlohmann::json doc) {
        const fs::path path = meta / "journal" / file;
        EXPECT_TRUE(zg::services::writeFileAtomic(path, doc.dump()));
        return path;
    }
    // Describes a swap to build b2 over the installed b1. staging_dir is filled with the game
    // folder; tests that stage a build put it under .zg/staging and expect it to be found there
    // all the same.
    static nlohmann::json journal(const std::string& step, const fs::path& gameDir, const fs::path& rollback,
                                  bool hadOld = true, const std::string& id = "g1") {
        return {{"v", 1},           {"game_id", id},      {"build_id", "b2"},
                {"step", step},     {"had_old", hadOld},  {"game_dir", gameDir.string()},
                {"staging_dir", gameDir.string()}, {"rollback_dir", rollback.string()}};
    }
};

// A folder outside every library that no journal may touch.
struct Precious {
    zg::test::TempDir dir;
    Precious() {
        fs::create_directories(dir / "precious");
        std::ofstream(dir / "precious" / "keep.txt") << "keep";
    }
    fs::path path() const { return dir.path(); }
};

// A journal (named `file`) planted in a scene, and what it says.
struct JournalCase {
    const char* name;
    std::string file;
    // A function, because the paths in the journal are known only once the case's own scene
    // exists.
    std::function<nlohmann::json(RecoveryScene&)> doc;
};

TEST(JournalRecovery, AJournalNamingFoldersItDoesNotOwnDeletesNothing) {
    const Precious outside;
    // Each case breaks one rule and keeps the rest in order. In "...json" the part before the
    // extension is "..", so file name and game id agree and only a check of the id itself can
    // catch it. had_old is false in all of them, so the journal gives no hint of a previous build
    // to keep.
    const JournalCase cases[] = {
        {"game folder outside the library", "g2.json",
         [&](RecoveryScene&) { return RecoveryScene::journal("new_moved", outside.path() / "precious", outside.path(), false, "g2"); }},
        {"game folder of another game", "g2.json",
         [](RecoveryScene& s) { return RecoveryScene::journal("new_moved", s.gameDir, s.gameDir, false, "g2"); }},
        {"game id climbing out", "...json",
         [](RecoveryScene& s) { return RecoveryScene::journal("old_moved", s.gameDir, s.gameDir, false, ".."); }},
        {"file name and game id differ", "g3.json",
         [](RecoveryScene& s) { return RecoveryScene::journal("old_moved", s.root / "Other", s.gameDir, false, "g1"); }},
        {"the library folder itself", "g2.json",
         [](RecoveryScene& s) { return RecoveryScene::journal("old_moved", s.root / ".zg", s.gameDir, false, "g2"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so damage done by one cannot show up in the next; only
        // outside is shared.
        RecoveryScene s;
        fs::create_directories(s.root / "Other");
        std::ofstream(s.root / "Other" / "x") << "x";
        const fs::path j = s.plant(c.file, c.doc(s));
        s.impl.recoverJournal(j);
        EXPECT_EQ(readAll(outside.path() / "precious" / "keep.txt"), "keep");
        EXPECT_EQ(readAll(s.gameDir / "game.bin"), "good");
        EXPECT_EQ(readAll(s.root / "Other" / "x"), "x");
        // Kept, unlike the unreadable journals that housekeeping removes: this one can be read but
        // names folders that are not its own.
        EXPECT_TRUE(fs::exists(j)) << "the journal is kept for a person to look at";
    }
}

// An uninstall journal moves to the trash only the game's own folder directly in the library
// it lies in; one naming anything else (damaged, or put there) is kept, said in the log, and
// leaves the row and every folder as they were.
TEST(JournalRecovery, AnUninstallJournalNamingAFolderOutsideItsLibraryMovesNothing) {
    const Precious outside;
    // With the default id and the file g1.json the journal is in order except for its folder, so a
    // refusal can only come from the folder.
    auto uninstall = [](const fs::path& gameDir, const std::string& id = "g1") {
        return nlohmann::json{{"game_id", id}, {"game_dir", gameDir.string()}, {"keep_folder", false}};
    };
    // The path root/../Beside begins with the library's own path, so comparing the start of the
    // text would accept it; it has to be resolved first. The library, its metadata folder and a
    // subfolder of the game test that exactly one level below the root is allowed.
    const JournalCase cases[] = {
        {"a folder outside the library", "g1.json", [&](RecoveryScene&) { return uninstall(outside.path() / "precious"); }},
        {"a folder beside the library", "g1.json", [&](RecoveryScene& s) { return uninstall(s.root / ".." / "Beside"); }},
        {"the library itself", "g1.json", [&](RecoveryScene& s) { return uninstall(s.root); }},
        {"the library's metadata folder", "g1.json", [&](RecoveryScene& s) { return uninstall(s.meta); }},
        {"a folder inside the game's folder", "g1.json", [&](RecoveryScene& s) { return uninstall(s.gameDir / "saves"); }},
        {"file name and game id differ", "g2.json", [&](RecoveryScene& s) { return uninstall(s.gameDir); }},
        {"a game id climbing out", "...json", [&](RecoveryScene& s) { return uninstall(s.gameDir, ".."); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecoveryScene s;
        const fs::path beside = s.root.parent_path() / "Beside";
        fs::create_directories(beside);
        std::ofstream(beside / "x") << "x";
        // The folders named by the cases are really there, so a wrong move would have something to
        // take and the checks below would notice.
        fs::create_directories(s.gameDir / "saves");
        std::ofstream(s.gameDir / "saves" / "slot1") << "saved";
        const fs::path j = s.meta / "uninstall" / c.file;
        ASSERT_TRUE(zg::services::writeFileAtomic(j, c.doc(s).dump()));
        std::string log;
        {
            // The text is read while the capture is still in scope, and kept in log for the checks
            // after it.
            zg::test::LogCapture capture;
            s.impl.finishUninstall(j);
            log = capture.text();
        }
        EXPECT_EQ(readAll(outside.path() / "precious" / "keep.txt"), "keep");
        EXPECT_EQ(readAll(beside / "x"), "x");
        EXPECT_EQ(readAll(s.gameDir / "game.bin"), "good");
        EXPECT_EQ(readAll(s.gameDir / "saves" / "slot1"), "saved");
        EXPECT_TRUE(!fs::exists(s.meta / "trash") || fs::is_empty(s.meta / "trash")) << "something went to the trash";
        EXPECT_TRUE(*s.world.db->findInstall("g1")) << "the game's row went";
        EXPECT_TRUE(fs::exists(j)) << "the journal is kept for a person to look at";
        EXPECT_NE(log.find("uninstall journal " + c.file + " kept: it does not name a game folder of its library"),
                  std::string::npos)
            << log;
    }
    // The same journal naming the game's own folder finishes the uninstall.
    RecoveryScene s;
    // The counterpart to the cases above: with the right folder the same helper's journal is
    // carried out, so the refusals are not due to some other flaw in it.
    const fs::path j = s.meta / "uninstall" / "g1.json";
    ASSERT_TRUE(zg::services::writeFileAtomic(j, uninstall(s.gameDir).dump()));
    s.impl.finishUninstall(j);
    EXPECT_FALSE(fs::exists(s.gameDir));
    EXPECT_FALSE(*s.world.db->findInstall("g1"));
    EXPECT_FALSE(fs::exists(j));
}

TEST(JournalRecovery, AStaleRollbackIsNeverRestoredOverAGoodInstall) {
    RecoveryScene s;
    const fs::path rollback = s.meta / "rollback" / "g1";
    fs::create_directories(rollback);
    std::ofstream(rollback / "game.bin") << "stale";
    // "begin" is noted before the installed folder is moved, so a game folder still in place is
    // the good one and whatever lies in rollback is older.
    const auto j = s.plant("g1.json", RecoveryScene::journal("begin", s.gameDir, rollback));
    s.impl.recoverJournal(j);
    EXPECT_EQ(readAll(s.gameDir / "game.bin"), "good");
    EXPECT_FALSE(fs::exists(j));

    // With the game folder absent, "begin" does restore it.
    fs::remove_all(s.gameDir);
    // Works whether or not the first recovery removed the folder, and opening the stream below
    // replaces any old content.
    fs::create_directories(rollback);
    std::ofstream(rollback / "game.bin") << "previous";
    s.impl.recoverJournal(s.plant("g1.json", RecoveryScene::journal("begin", s.gameDir, rollback)));
    EXPECT_EQ(readAll(s.gameDir / "game.bin"), "previous");
    EXPECT_FALSE(fs::exists(rollback));
}

TEST(JournalRecovery, RestoreMovesTheCurrentFolderAsideAndPutsTheRecordBack) {
    RecoveryScene s;
    const fs::path rollback = s.meta / "rollback" / "g1";
    fs::create_directories(rollback);
    std::ofstream(rollback / "game.bin") << "previous";
    const fs::path record = zg::services::installRecordPath(s.root, "g1");
    // The state after the new build went in: the record already says b2, the saved one b1, and the
    // scene's row still b1. Undoing the swap must bring all of them back to b1.
    ASSERT_TRUE(zg::services::writeFileAtomic(record, R"({"build_id":"b2"})"));
    ASSERT_TRUE(zg::services::writeFileAtomic(zg::services::savedRecordPath(s.root, "g1"), R"({"build_id":"b1"})"));
    s.impl.recoverJournal(s.plant("g1.json", RecoveryScene::journal("new_moved", s.gameDir, rollback)));
    EXPECT_EQ(readAll(s.gameDir / "game.bin"), "previous");
    EXPECT_EQ(readAll(record), R"({"build_id":"b1"})");
    EXPECT_FALSE(fs::exists(zg::services::savedRecordPath(s.root, "g1")));
    // The replaced folder goes by way of the trash, which has to be emptied by the end of the
    // recovery.
    EXPECT_TRUE(!fs::exists(s.meta / "trash") || fs::is_empty(s.meta / "trash"));
}

// A crash in the middle of an update's swap: the previous version comes back, and the new
// build, whole in the staging folder, goes back beside its progress record for the next try.
TEST(JournalRecovery, AnInterruptedUpdateSwapKeepsItsDownloadedBuild) {
    for (const char* step : {"begin", "old_moved"}) {
        SCOPED_TRACE(step);
        RecoveryScene s;
        const fs::path rollback = s.meta / "rollback" / "g1";
        const fs::path staging = s.meta / "staging" / "g1";
        const fs::path build = s.meta / "chunks" / "g1";
        // Puts the disk in the state the step describes: at "begin" the game folder is still in
        // place, at "old_moved" it lies in rollback and nothing is in its place.
        if (std::string(step) == "old_moved") {
            fs::create_directories(rollback.parent_path());
            fs::rename(s.gameDir, rollback);
        }
        fs::create_directories(staging / "bin");
        std::ofstream(staging / "bin" / "game") << "new build";
        fs::create_directories(build);
        // The build_id is the b2 of the journal, so the progress record and the staged files
        // belong to the same build.
        std::ofstream(build / "state") << R"({"v":1,"build_id":"b2"})";
        s.impl.recoverJournal(s.plant("g1.json", RecoveryScene::journal(step, s.gameDir, rollback)));
        // Holds for both steps, by leaving the folder alone at "begin" and by moving it back from
        // rollback at "old_moved".
        EXPECT_EQ(readAll(s.gameDir / "game.bin"), "good");
        EXPECT_FALSE(fs::exists(staging));
        EXPECT_EQ(readAll(build / "files" / "bin" / "game"), "new build");
        EXPECT_EQ(readAll(build / "state"), R"({"v":1,"build_id":"b2"})");
        EXPECT_FALSE(fs::exists(s.meta / "journal" / "g1.json"));
    }
}

// A journal's write cut off before its rename leaves a temporary file that is never read as a
// journal; a later start removes it, in both kinds of journal folder, as it removes those of
// the saved previous install record and of the install record.
TEST(JournalRecovery, MalformedJournalsAreRemovedOnlyJsonFilesAreReadAndUnfinishedWritesGo) {
    RecoveryScene s;
    const fs::path journals = s.meta / "journal";
    const fs::path uninstalls = s.meta / "uninstall";
    fs::create_directories(journals);
    fs::create_directories(uninstalls);
    // Valid JSON but without a game id or folders; b.json below is not JSON at all. Both count as
    // malformed and are removed.
    std::ofstream(journals / "a.json") << "{}";
    std::ofstream(journals / "b.json") << "not json";
    // Complete enough to pass for a journal, with "/" as its folder, so that reading it by mistake
    // would matter. Only the .tmp ending marks it as unfinished.
    std::ofstream(journals / "g1.json.tmp") << R"({"game_id":"g1","step":"begin","game_dir":"/","rollback_dir":"/"})";
    std::ofstream(uninstalls / "g1.json.tmp") << R"({"game_id":"g1","game_dir":"/"})";
    std::ofstream(journals / "g1.record.tmp") << "{}";
    fs::create_directories(s.meta / "installs");
    std::ofstream(s.meta / "installs" / "g2.json.tmp") << "{}";
    // The extension is compared with its case, so this is not a journal. e.tmp below stays as
    // well: it lacks the .json or .record before .tmp that the removed temporaries have.
    std::ofstream(journals / "d.JSON") << "{}";
    std::ofstream(journals / "e.tmp") << "{}";
    s.impl.runHousekeeping();
    EXPECT_FALSE(fs::exists(journals / "a.json"));
    EXPECT_FALSE(fs::exists(journals / "b.json"));
    EXPECT_FALSE(fs::exists(journals / "g1.json.tmp"));
    EXPECT_FALSE(fs::exists(uninstalls / "g1.json.tmp"));
    EXPECT_FALSE(fs::exists(journals / "g1.record.tmp"));
    EXPECT_FALSE(fs::exists(s.meta / "installs" / "g2.json.tmp"));
    EXPECT_TRUE(fs::exists(journals / "d.JSON"));
    EXPECT_TRUE(fs::exists(journals / "e.tmp"));
    EXPECT_EQ(readAll(s.gameDir / "game.bin"), "good") << "a journal's unfinished write was read";
    EXPECT_TRUE(*s.world.db->findInstall("g1"));
}

TEST(JournalRecovery, APendingJournalIsRecoveredBeforeTheNextSwapAndARollbackBlocksIt) {
    RecoveryScene s;
    const fs::path rollback = s.meta / "rollback" / "g1";
    // Only the fields these two calls need are set; the manifest stays empty and no earlier
    // install is given.
    DownloadManager::Impl::Ctx ctx;
    ctx.job = std::make_shared<zg::services::Job>();
    ctx.job->gameId = "g1";
    ctx.root = s.root;
    ctx.gameDir = s.gameDir;
    ctx.rollbackDir = rollback;
    ctx.stagingDir = s.meta / "staging" / "g1";

    // An unrecoverable leftover: a rollback folder without a journal.
    fs::create_directories(rollback);
    // The swap moves the installed folder to this very path, so going on could cost the only copy
    // of an earlier version. It must refuse before it touches the game folder.
    auto r = s.impl.commitInstall(ctx);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, "rollback_pending");
    // A restart mends nothing here: the player is told what does.
    EXPECT_EQ(r.error().message.find("restart"), std::string::npos) << r.error().message;
    EXPECT_NE(r.error().message.find(rollback.string()), std::string::npos) << r.error().message;
    EXPECT_EQ(readAll(s.gameDir / "game.bin"), "good");

    // With its journal it is settled first (here: the previous version comes back).
    std::ofstream(rollback / "game.bin") << "previous";
    s.plant("g1.json", RecoveryScene::journal("old_moved", s.gameDir, rollback));
    // "old_moved" means the game folder is absent, so it is removed to fit the journal; left in
    // place it would be a different case.
    fs::remove_all(s.gameDir);
    fs::create_directories(ctx.stagingDir);
    std::ofstream(ctx.stagingDir / "game.bin") << "new";
    // One call does two things in order: recovery brings "previous" back from rollback, then the
    // swap moves it aside again and puts "new" in. Without the first part the rollback folder
    // would block the call as it did above.
    r = s.impl.commitInstall(ctx);
    ASSERT_TRUE(r) << r.error().message;  // the staged build survived the recovery
    EXPECT_EQ(readAll(s.gameDir / "game.bin"), "new");
    EXPECT_FALSE(fs::exists(rollback));
    EXPECT_FALSE(fs::exists(ctx.stagingDir));
}

} // namespace
