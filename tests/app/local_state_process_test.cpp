// The real launcher on a profile whose database was damaged, emptied or cannot be written:
// it starts, says so in its window, and still shows the games installed on disk.
#include "core/encoding.h"
#include "platform/desktop/network.h"
#include "platform/desktop/secure_store.h"
#include "platform/desktop/system.h"
#include "services/api_client.h"
#include "services/auth_session.h"
#include "services/download_manager.h"
#include "services/local_db.h"
#include "tests/support/immutable_file.h"
#include "tests/support/main_loop.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"
#include "tools/platform-server/local_platform_server.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using zg::tools::LocalPlatformServer;

const std::string kGame = "g_starter";
const std::string kTitle = "Starter Sprint";

std::string launcher() { return (zg::test::binaryDir() / "app" / "zenvar-games").string(); }

// Gives an empty string for a file that cannot be opened, so a missing file and an empty one
// compare equal.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content; the temporary stream is closed, and so flushed, at the end of the
// statement, before a launcher is started on the file.
void writeAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// One server and one profile with a game installed the launcher's own way, in the folders
// the launcher uses for `--profile`.
class LocalStateProcess : public ::testing::Test {
protected:
    // Declared before the server, so the folder is still there when the server is destroyed.
    zg::test::TempDir dir;
    std::unique_ptr<LocalPlatformServer> server;
    fs::path profile, data, config;

    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so none starts without its
        // server.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display";
        zg::tools::ServerOptions options;
        options.passwordHashIterations = 2000;
        options.logRequests = false;
        options.dataDir = dir / "server";
        server = std::make_unique<LocalPlatformServer>(options);
        ASSERT_TRUE(server->start());
        profile = dir / "p";
        data = profile / "data";
        config = dir / "platform.json";
        ASSERT_TRUE(server->writePlatformConfig(config));
        installGame();
    }

    // Installs through the services in this process rather than through the launcher's window.
    // They are all locals, so they are gone before a launcher opens the same profile. A failed
    // ASSERT only leaves this function, but GoogleTest then does not run the test body.
    void installGame() {
        zg::test::Pools pools;
        zg::services::TrustedKey key;
        key.keyId = server->keyId();
        const auto publicKey = zg::base64Decode(server->publicKeyBase64());
        // Checked before the copy, which writes into a fixed array of 32 bytes.
        ASSERT_TRUE(publicKey && publicKey->size() == 32);
        std::copy(publicKey->begin(), publicKey->end(), key.publicKey.begin());
        zg::platform::desktop::SystemOptions systemOptions;
        systemOptions.data = data;
        systemOptions.cache = profile / "cache";
        systemOptions.library = profile / "Library";
        auto system = zg::platform::desktop::makeSystemWithOptions(systemOptions);
        auto db = std::move(*zg::services::LocalDb::open(data / "launcher.db"));
        auto http = zg::platform::desktop::makeHttpTransport("ZenvarGamesLauncher/test");
        zg::platform::desktop::SecureStoreOptions storeOptions;
        storeOptions.keySource = zg::platform::desktop::StoreKeySource::KeyFile;
        // This sign-in is stored outside the profile; a launcher run that needs an account signs
        // in by itself through runLauncher's signIn.
        auto secrets = zg::platform::desktop::makeSecureStore(dir / "setup-secrets", storeOptions);
        zg::services::ApiConfig apiConfig;
        apiConfig.baseUrl = server->baseUrl();
        zg::services::ApiClient api(*http, apiConfig);
        zg::services::AuthSession auth(api, *secrets);
        std::optional<zg::Result<zg::model::User>> signedIn;
        auth.signIn(LocalPlatformServer::kDemoEmail, server->demoPassword(), "",
                    [&](zg::Result<zg::model::User> r) { signedIn = r; });
        ASSERT_TRUE(zg::test::pumpUntil([&] { return signedIn.has_value(); }));
        ASSERT_TRUE(*signedIn) << signedIn->error().message;
        zg::services::DownloadManager downloads(api, *db, *system, {}, {key});
        downloads.install(kGame, kTitle);
        ASSERT_TRUE(zg::test::pumpUntil([&] {
            return !downloads.jobs().empty() && zg::services::isFinished(downloads.jobs()[0].state);
        }, std::chrono::seconds(120)));
        ASSERT_EQ(downloads.jobs()[0].state, zg::services::JobState::Installed) << downloads.jobs()[0].error.message;
        ASSERT_TRUE(db->install(kGame));
    }

    // Writes the script, runs the launcher on the shared profile and waits for it to exit; what
    // one run leaves in the profile is there for the next.
    zg::test::ProcessResult runLauncher(const std::string& script, bool signIn) {
        const fs::path file = dir / "script.txt";
        writeAll(file, script);
        std::vector<std::string> args = {launcher(), "--profile", profile.string(), "--config", config.string(),
                                         "--window", "1280x800", "--ui-script", file.string()};
        if (signIn) {
            args.push_back("--sign-in");
            args.push_back(LocalPlatformServer::kDemoEmail);
        }
        // The password goes in through the environment, not the argument list. No bus answers on
        // this D-Bus address, which keeps the desktop's session bus out of the run. Leak reports
        // are off; other ASan errors abort the launcher.
        return zg::test::runProcess(args, {"ZG_API_BASE=", "ZG_SIGNIN_PASSWORD=" + server->demoPassword(),
                                           "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                           "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"});
    }

    // Needs data to be a folder, as directory_iterator throws otherwise. The order of the entries
    // is unspecified, so check the count before using the first one.
    std::vector<fs::path> damagedFiles() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(data))
            if (entry.path().filename().string().starts_with("launcher.db.damaged-")) found.push_back(entry.path());
        return found;
    }
};

// Where the pictures of these runs are kept for a look: the build tree, not the test's folder.
std::string screens(const std::string& name) {
    const fs::path folder = zg::test::binaryDir() / "screens" / "local-state";
    fs::create_directories(folder);
    std::string file = name;
    for (char& c : file)
        if (c == ' ') c = '-';
    return (folder / file).string();
}

// The ASSERTs return from this helper alone, so a caller goes on after a failure. Closing the only
// connection also folds a write-ahead log, if there is one, into the main file.
void execSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// One way to damage the database: apply does it to the file, notice is the text the window must
// show, and keptAside says whether the damaged file must survive under another name.
struct Fault {
    const char* name;
    std::function<void(const fs::path& db)> apply;
    const char* notice;
    bool keptAside;
};

TEST_F(LocalStateProcess, ADamagedOrEmptiedDatabaseStillShowsTheInstalledGames) {
    const fs::path db = data / "launcher.db";
    // Moves what is in the write-ahead log into the main file, so that reading that one file gives
    // the whole database.
    execSql(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    const std::string healthy = readAll(db);
    const std::vector<Fault> faults = {
        {"garbage", [](const fs::path& f) { writeAll(f, std::string(8192, '\x42')); }, "Your local data was reset", true},
        {"cut short", [&](const fs::path& f) { writeAll(f, healthy.substr(0, healthy.size() / 2)); },
         "Your local data was reset", true},
        {"emptied of every table", [&](const fs::path& f) {
             // The round before left another database here, so the damage starts from the healthy
             // bytes again.
             writeAll(f, healthy);
             // The result is still a valid SQLite file, only without these tables; it must be
             // reset and kept aside just like garbage.
             execSql(f, "DROP TABLE cache; DROP TABLE settings; DROP TABLE installs; DROP TABLE download_queue; "
                        "DROP TABLE pending; PRAGMA wal_checkpoint(TRUNCATE)");
         },
         "Your local data was reset", true},
        {"emptied of installs", [&](const fs::path& f) {
             writeAll(f, healthy);
             // The tables stay and only the rows go, which is no damage: nothing is reset or set
             // aside, and the game is found again from disk.
             execSql(f, "DELETE FROM installs");
         },
         "Installed games found again", false},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        for (const auto& old : damagedFiles()) fs::remove(old);
        // Before the fault, not after: a log of the previous round does not belong to the bytes
        // written next, and SQLite could apply it to them. Removing a file that is not there is no
        // error.
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(db.string() + suffix);
        fault.apply(db);
        // Taken after the fault and before the launcher runs, as the copy kept aside must be the
        // damaged file byte for byte.
        const std::string before = readAll(db);

        const std::string shot = screens(fault.name);
        auto run = runLauncher(std::string("wait-for Demo Player\n") + "expect " + fault.notice + "\n" +
                                   "expect 1 installed game was found again in your library.\n"
                                   "audit\n"
                                   "screenshot " + shot + "-home.png\n"
                                   "route downloads\n"
                                   "wait-for " + kTitle + "\n"
                                   "expect-not No games installed\n"
                                   "audit\n"
                                   "screenshot " + shot + "-downloads.png\n",
                               true);
        EXPECT_EQ(run.exitCode, 0) << run.stderrText;

        const auto kept = damagedFiles();
        if (fault.keptAside) {
            std::string names;
            for (const auto& k : kept) names += k.filename().string() + " ";
            ASSERT_EQ(kept.size(), 1u) << names << run.stderrText;
            EXPECT_EQ(readAll(kept[0]), before);
        } else {
            EXPECT_TRUE(kept.empty());
        }
        // Opened here after the launcher has exited: the game must be back in the database, not
        // only in the window.
        auto reopened = zg::services::LocalDb::open(db);
        ASSERT_TRUE(reopened) << reopened.error().message;
        const auto row = (*reopened)->install(kGame);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, kTitle);
        EXPECT_EQ(row->install_dir, profile / "Library" / kTitle);
    }
}

// A database a newer version made (put back to this one after it moved the schema on): this
// version cannot read it, says so in its window, and leaves the file as it is for the newer one.
TEST_F(LocalStateProcess, ADatabaseOfANewerVersionIsSaidInTheWindowAndKept) {
    const fs::path db = data / "launcher.db";
    execSql(db, "PRAGMA user_version=99; PRAGMA wal_checkpoint(TRUNCATE)");
    // The checkpoint emptied the log, so nothing is lost and the main file alone is the state to
    // compare.
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(db.string() + suffix);
    const std::string before = readAll(db);
    auto run = runLauncher("wait-for Your local data is from a newer Zenvar Games\n"
                           "expect saved by a newer version\n"
                           "audit\n"
                           "screenshot " + screens("newer-database") + ".png\n",
                           false);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(readAll(db), before) << "the newer version's file was changed";
    // Unlike a damaged file, it is not set aside under another name: it stays where the newer
    // version left it.
    EXPECT_TRUE(damagedFiles().empty());
}

TEST_F(LocalStateProcess, AnUnwritableDataFolderIsReportedInTheWindow) {
    const std::string script = "wait-for Zenvar Games can't save its data\n"
                               "expect Nothing you change is kept, and downloads wait until\n"
                               "audit\n"
                               "screenshot " + screens("read-only") + "-sign-in.png\n";
    // The database file made immutable, in a folder that can be written.
    {
        const std::string before = readAll(data / "launcher.db");
        zg::test::ScopedImmutable locked(data / "launcher.db");
        // Setting the flag can fail; the case is then left out with a note instead of failing the
        // test.
        if (locked.set()) {
            auto run = runLauncher(script + "expect The local database cannot be written\n", false);
            EXPECT_EQ(run.exitCode, 0) << run.stderrText;
        } else {
            std::fprintf(stderr, "immutable database not tried: this file system does not take the flag here\n");
        }
        EXPECT_EQ(readAll(data / "launcher.db"), before);
    }
    // The folder made immutable: nobody, root included, may add a file to it.
    {
        const std::string before = readAll(data / "launcher.db");
        // Limited to this block: remove_all below could not empty the folder while the flag is
        // set.
        zg::test::ScopedImmutable locked(data);
        if (locked.set()) {
            auto run = runLauncher(script, false);
            EXPECT_EQ(run.exitCode, 0) << run.stderrText;
            EXPECT_NE(run.stderrText.find("the data folder cannot be written"), std::string::npos) << run.stderrText;
        } else {
            std::fprintf(stderr, "immutable data folder not tried: this file system does not take the flag here\n");
        }
        EXPECT_EQ(readAll(data / "launcher.db"), before);
    }
    // A file where the folder should be.
    fs::remove_all(data);
    // A regular file in the folder's place stops every user, root included, from creating anything
    // under it.
    writeAll(data, "not a folder");
    auto run = runLauncher(script, false);
    EXPECT_EQ(run.exitCode, 0) << run.stderrText;
    // The file must be left as it is, neither deleted nor replaced by a folder.
    EXPECT_EQ(readAll(data), "not a folder");
}

} // namespace
