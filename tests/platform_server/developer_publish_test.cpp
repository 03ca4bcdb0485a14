// Publishing builds with the zgadmin command (a real child process) and installing them through
// the player's routes: current release, signed manifest, chunks; rollback; the upload's checks.
#include "tests/platform_server/developer_fixture.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

#include "core/encoding.h"
#include "core/sha256.h"
#include "features/developer/records/operations.h"
#include "services/manifest.h"

#include <fstream>
#include <sys/stat.h>

#ifndef ZG_ZGADMIN
// Used when the build passes no path to the command. The code still compiles, and SetUp skips
// these tests instead of starting a program that is not there.
#define ZG_ZGADMIN ""
#endif

namespace zg::test {
namespace {

namespace dev = zg::features::developer;
namespace fs = std::filesystem;

// Writes a file with exactly the given permissions, creating its folders first. The stream is a
// temporary, so it is flushed and closed before the mode is set. Setting the mode explicitly keeps
// the process's umask out of it, which matters because install compares modes. The default is
// 0600, or 384 in decimal.
void writeFile(const fs::path& path, const std::string& bytes, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, perms);
}

// Makes repeatable bytes whose 4096-byte chunks differ. Without the i >> 7 term the bytes would
// repeat every 256, all full chunks would be equal and would share one hash. With seed 1, the
// chunks at 0, 4096 and 8192 begin with 7, 39 and 71.
std::string pattern(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 7)) & 0xff);
    return out;
}

// The publish command prints the build id on the first line of its standard output. Text without a
// line break comes back whole, since find then returns npos.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Plays both ends of a build's life: the real command uploads a folder, and the helpers read it
// back as a player would. The member player holds the token that currentRelease, latestVersion and
// install send, so assigning it changes whose view they report. Some tests start the server anew
// with their own options; accounts, tokens and credentials they need are then made after that
// start.
class DeveloperPublish : public DeveloperServerTest {
protected:
    void SetUp() override {
        DeveloperServerTest::SetUp();
        // GTEST_SKIP returns from SetUp at once and keeps the test body from running. The base
        // SetUp has to come first, because ownerToken needs its server.
        if (std::string(ZG_ZGADMIN).empty()) GTEST_SKIP() << "zgadmin was not built";
        player = ownerToken("tester", kGame);
    }

    // Creates an account, gives it the game, and only then signs in. A failed sign-in is recorded
    // as a test failure and gives an empty token instead of reading a missing result.
    std::string ownerToken(const std::string& handle, const std::string& game) {
        std::string id = createStranger(handle);
        server->grantGame(id, game);
        auto tokens = server->signIn(handle, server->demoPassword());
        EXPECT_TRUE(tokens);
        return tokens ? tokens->accessToken : std::string();
    }

    // A credential of the game, made through the portal's route.
    std::pair<std::string, std::string> credential(const std::string& game = kGame) {
        auto r = call("POST", "/v1/dev/games/" + game + "/credentials", tokenOf("devlead"), {{"name", "Build machine"}});
        EXPECT_EQ(r.status, 201) << r.body;
        return {r.json().value("client_id", ""), r.json().value("client_secret", "")};
    }

    // Runs the command against the test's own server. The sign-in data goes through the
    // environment and not the argument list, and extra carries the options that differ between
    // runs, such as the channel. The small chunk size of 4096 makes the chunk counts easy to work
    // out: a file of 12305 bytes needs four.
    ProcessResult publish(const fs::path& dir, const std::string& version, const std::vector<std::string>& extra,
                          const std::vector<std::string>& env) {
        std::vector<std::string> argv = {ZG_ZGADMIN, "publish", "--game", kGame, "--version", version, "--platform", "linux-x64",
                                         "--dir", dir.string(), "--exe", "bin/skyforge", "--chunk-size", "4096"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::vector<std::string> environment = {"ZG_API_BASE=" + server->baseUrl()};
        environment.insert(environment.end(), env.begin(), env.end());
        return runProcess(argv, environment);
    }

    // A refusal becomes an object holding just the status. Looking up build_id in it then gives
    // null, so a comparison fails and the test goes on to its other checks.
    nlohmann::json currentRelease(const std::string& channel = "stable") {
        auto r = http->get("/v1/games/g_skyforge/releases/current?platform=linux-x64&channel=" + channel, player);
        return r.status == 200 ? r.json() : nlohmann::json{{"status", r.status}};
    }

    // The version the game detail, the library and the store list name for the player; all
    // three must agree with each other.
    std::string latestVersion() {
        auto detail = http->get("/v1/catalog/games/g_skyforge", player);
        auto library = http->get("/v1/library", player);
        auto store = http->get("/v1/catalog/games?q=skyforge&limit=100", player);
        EXPECT_EQ(detail.status, 200);
        EXPECT_EQ(library.status, 200);
        EXPECT_EQ(store.status, 200);
        // Starting from "missing" tells a game that is absent from a list apart from one that is
        // listed without a version.
        std::string inLibrary = "missing", inStore = "missing";
        for (const auto& item : library.json().value("items", nlohmann::json::array()))
            if (item["game"].value("id", "") == "g_skyforge") inLibrary = item["game"].value("latest_version", "");
        for (const auto& game : store.json().value("items", nlohmann::json::array()))
            if (game.value("id", "") == "g_skyforge") inStore = game.value("latest_version", "");
        const std::string version = detail.json().value("latest_version", "");
        EXPECT_EQ(inLibrary, version) << "library";
        EXPECT_EQ(inStore, version) << "store";
        return version;
    }

    // Installs the current release as the launcher would: the manifest through the client's own
    // signature and value checks, then every chunk with the envelope's token.
    std::map<std::string, std::string> install(const std::string& buildId) {
        auto envelope = http->get("/v1/games/g_skyforge/builds/" + buildId + "/manifest", player);
        EXPECT_EQ(envelope.status, 200) << envelope.body;
        nlohmann::json e = envelope.json();
        auto manifest = zg::base64Decode(e.value("manifest", ""));
        auto signature = zg::base64Decode(e.value("signature", ""));
        nlohmann::json config = server->platformConfig();
        auto key = zg::base64Decode(config["trusted_keys"][0]["public_key_b64"].get<std::string>());
        EXPECT_TRUE(manifest && signature && key && key->size() == 32);
        // gtest's ASSERT macros need a function that returns void, so the failure is recorded by
        // EXPECT and the function leaves by hand. The length check also keeps the copy below
        // within 32 bytes.
        if (!manifest || !signature || !key || key->size() != 32) return {};
        zg::services::TrustedKey trusted;
        trusted.keyId = config["trusted_keys"][0]["key_id"];
        std::copy(key->begin(), key->end(), trusted.publicKey.begin());
        // The decoded bytes are checked as they arrived, with the server's first published key as
        // the only trusted one. A build signed with a different key would fail here.
        auto checked = zg::services::verifyManifest(*manifest, *signature, e.value("key_id", ""), {trusted});
        EXPECT_TRUE(checked) << (checked ? "" : checked.error().message);
        if (!checked) return {};
        EXPECT_EQ(checked->game_id, "g_skyforge");
        EXPECT_EQ(checked->build_id, buildId);
        EXPECT_EQ(checked->platform, "linux-x64");
        std::map<std::string, std::string> files;
        for (const auto& f : checked->files) {
            std::string bytes;
            for (const auto& c : f.chunks) {
                // The request carries no sign-in token: the chunk token from the manifest envelope
                // is sent instead.
                auto chunk = http->get("/v1/content/chunks/" + c.sha256 + "?t=" + e.value("chunk_token", ""));
                EXPECT_EQ(chunk.status, 200) << f.path;
                bytes += chunk.body;
            }
            // Chunks are joined in the manifest's order, so a wrong order would show up as a wrong
            // file hash even if each chunk is intact.
            EXPECT_EQ(zg::sha256Hex(std::string_view(bytes)), f.sha256) << f.path;
            files[f.path + " " + std::to_string(f.mode)] = bytes;
        }
        return files;
    }

    std::string player;
};

TEST_F(DeveloperPublish, APublishedBuildIsWhatPlayersInstallAndARollbackTakesItBack) {
    TempDir work;
    const fs::path dir = work / "build";
    const std::string program = "#!/bin/sh\necho skyforge 2\n";
    // Gives 12305 bytes: three full chunks and one of 17 bytes. With the single chunk of the
    // program that makes the five reported below; the empty file adds none.
    const std::string world = pattern(3 * 4096 + 17, 1);
    writeFile(dir / "bin/skyforge", program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    writeFile(dir / "data/world.bin", world);
    writeFile(dir / "data/empty.cfg", "");
    // Noted before anything is published, because the rollback at the end must lead back to
    // exactly this build and version.
    const std::string before = currentRelease()["build_id"];
    const std::string versionBefore = currentRelease()["version"];
    EXPECT_EQ(latestVersion(), versionBefore);

    auto [clientId, secret] = credential();
    ProcessResult first = publish(dir, "2.0.0", {"--channel", "stable", "--rollout", "100"},
                                  {"ZGADMIN_CLIENT_ID=" + clientId, "ZGADMIN_CLIENT_SECRET=" + secret});
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    // Standard output carries the id for scripts to read, while progress and errors go to standard
    // error.
    const std::string buildId = firstLine(first.stdoutText);
    ASSERT_FALSE(buildId.empty());
    EXPECT_NE(first.stderrText.find("chunks 5/5 sent"), std::string::npos) << first.stderrText;
    EXPECT_EQ(first.stderrText.find(secret), std::string::npos) << "the secret is never printed";

    // The portal lists the build, signed by the server's key, and its release on stable.
    auto builds = dev::parseBuildPage(get("/v1/dev/games/g_skyforge/builds?limit=100").json());
    auto uploaded = std::find_if(builds.items.begin(), builds.items.end(), [&](const dev::Build& b) { return b.id == buildId; });
    ASSERT_NE(uploaded, builds.items.end());
    EXPECT_EQ(uploaded->version, "2.0.0");
    EXPECT_EQ(uploaded->platform, "linux-x64");
    EXPECT_EQ(uploaded->file_count, 3);
    // 26 bytes of program and 12305 of world data make 12331. The empty file counts as a file but
    // adds no bytes.
    EXPECT_EQ(uploaded->total_size, static_cast<long long>(program.size() + world.size()));
    EXPECT_EQ(uploaded->key_id, server->keyId());

    // The player is offered it, and installs exactly the folder's files and modes.
    nlohmann::json release = currentRelease();
    EXPECT_EQ(release["build_id"], buildId);
    EXPECT_EQ(release["version"], "2.0.0");
    EXPECT_EQ(release["channel"], "stable");
    EXPECT_EQ(latestVersion(), "2.0.0") << "the store names the version players now install";
    auto files = install(buildId);
    // The modes are decimal: 488 is 0750, as set for the program, and 384 is 0600, the default of
    // writeFile.
    EXPECT_EQ(files, (std::map<std::string, std::string>{
                         {"bin/skyforge 488", program}, {"data/empty.cfg 384", ""}, {"data/world.bin 384", world}}));

    // A second version that changes one file sends only that file's chunks, and goes to beta
    // with a developer token instead of a credential.
    writeFile(dir / "bin/skyforge", "#!/bin/sh\necho skyforge 2.1\n", fs::perms::owner_all);
    ProcessResult second = publish(dir, "2.1.0", {"--channel", "beta"}, {"ZGADMIN_TOKEN=" + tokenOf("nova")});
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    // The four chunks of world.bin are already held for this game, so only the rewritten program
    // is counted and sent.
    EXPECT_NE(second.stderrText.find("chunks 1/1 sent"), std::string::npos) << second.stderrText;
    EXPECT_EQ(currentRelease("beta")["version"], "2.1.0");
    EXPECT_EQ(currentRelease()["build_id"], buildId) << "stable keeps 2.0.0";
    EXPECT_EQ(latestVersion(), "2.0.0") << "a beta release is not the stable channel's";

    // Rolling stable back offers the build players had before.
    auto rolled = call("POST", "/v1/dev/games/g_skyforge/releases/rollback", tokenOf("devlead"),
                       {{"channel", "stable"}, {"platform", "linux-x64"}});
    ASSERT_EQ(rolled.status, 200) << rolled.body;
    EXPECT_EQ(currentRelease()["build_id"], before);
    EXPECT_EQ(latestVersion(), versionBefore) << "a rolled-back release is no longer the latest";
    // The earlier build can still be downloaded and verified after a newer one was released and
    // withdrawn.
    EXPECT_FALSE(install(before).empty());

    // Uploaded without a channel: listed, released to nobody.
    ProcessResult third = publish(dir, "2.2.0", {}, {"ZGADMIN_TOKEN=" + tokenOf("devlead")});
    ASSERT_EQ(third.exitCode, 0) << third.stderrText;
    EXPECT_NE(third.stderrText.find("already on the platform"), std::string::npos) << third.stderrText;
    EXPECT_EQ(currentRelease()["build_id"], before);
    EXPECT_EQ(currentRelease("beta")["version"], "2.1.0");
}

// Publishes to 30 percent of players and asks as 40 different owners which build they get. Both
// groups have to appear, and the store must name the version that the same player is offered.
TEST_F(DeveloperPublish, AStagedRolloutOffersTheNewBuildToItsShareOfPlayers) {
    TempDir work;
    writeFile(work / "build/bin/skyforge", "#!/bin/sh\n", fs::perms::owner_all);
    const std::string before = currentRelease()["build_id"];
    ProcessResult run = publish(work / "build", "3.0.0", {"--channel", "stable", "--rollout", "30", "--required"},
                                {"ZGADMIN_TOKEN=" + tokenOf("devlead")});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string buildId = firstLine(run.stdoutText);
    int offered = 0;
    for (int i = 0; i < 40; ++i) {
        // Replaces the token the helpers use, so the requests in this round are made as the new
        // player.
        player = ownerToken("player" + std::to_string(i), kGame);
        nlohmann::json release = currentRelease();
        if (release["build_id"] == buildId) {
            ++offered;
            EXPECT_TRUE(release["required"].get<bool>());
        } else {
            EXPECT_EQ(release["build_id"], before) << "the rest keep the previous release";
        }
        // Asking twice must give the same build, or a player could move back and forth between
        // versions.
        EXPECT_EQ(currentRelease()["build_id"], release["build_id"]) << "a player's place in the rollout stays";
        EXPECT_EQ(latestVersion(), release["version"]) << "the store names what this player is offered";
    }
    // About 12 of 40 would match 30 percent. Only the extremes are ruled out, since the exact
    // number depends on which accounts fall into the share.
    EXPECT_GT(offered, 0);
    EXPECT_LT(offered, 40);
}

TEST_F(DeveloperPublish, UploadsAreCheckedLikeEveryDeveloperRoute) {
    TempDir work;
    writeFile(work / "build/bin/skyforge", "#!/bin/sh\n", fs::perms::owner_all);
    auto [clientId, secret] = credential();
    // A credential of a second game, used to show that rights and stored chunks do not carry over
    // between games.
    auto [otherId, otherSecret] = credential("g_skyforge2");
    const std::string chunk = "chunk bytes";
    const std::string hash = zg::sha256Hex(std::string_view(chunk));
    auto serverToken = [&](const std::string& id, const std::string& s) {
        return http->post("/v1/auth/server-token", {{"client_id", id}, {"client_secret", s}}).json().value("access_token", "");
    };
    const std::string machine = serverToken(clientId, secret);
    const std::string otherMachine = serverToken(otherId, otherSecret);
    ASSERT_FALSE(machine.empty());

    // Sends raw bytes under a name chosen by the caller, so that name and content can disagree. An
    // empty token leaves the Authorization header out altogether.
    auto put = [&](const std::string& token, const std::string& name, const std::string& bytes) {
        std::map<std::string, std::string> headers = {{"Content-Type", "application/octet-stream"}};
        if (!token.empty()) headers["Authorization"] = "Bearer " + token;
        return http->send("PUT", "/v1/dev/games/g_skyforge/chunks/" + name, bytes, headers);
    };
    // Signed-in accounts without rights differ: a viewer in the studio gets 403, a stranger 404.
    // Player tokens are not accepted here at all, 401. The large body is 4 * 1048576 + 1 = 4194305
    // bytes, one over the limit. The build machine's row has to succeed, because the checks below
    // use its chunk; sending the same chunk again is also answered with 201.
    struct ChunkCase {
        const char* what;
        std::string token;
        std::string name;
        std::string bytes;
        int status;
    } chunkCases[] = {
        {"no token", "", hash, chunk, 401},
        {"a player's token", player, hash, chunk, 401},
        {"a viewer", tokenOf("kestrel"), hash, chunk, 403},
        {"a stranger to the studio", tokenOf("moss"), hash, chunk, 404},
        {"another game's credential", otherMachine, hash, chunk, 404},
        {"a name that is no SHA-256", machine, "..%2F..%2Fetc", chunk, 400},
        {"bytes of another hash", machine, hash, chunk + "!", 400},
        {"more than 4 MiB", machine, zg::sha256Hex(std::string(4194305, 'x')), std::string(4194305, 'x'), 413},
        {"a build machine", machine, hash, chunk, 201},
        {"a developer", tokenOf("nova"), hash, chunk, 201},
    };
    for (const ChunkCase& c : chunkCases) EXPECT_EQ(put(c.token, c.name, c.bytes).status, c.status) << c.what;

    // Asks about one chunk that was just stored and one that was not; the answer names only the
    // second.
    auto asked = call("POST", "/v1/dev/games/g_skyforge/chunks/missing", machine, {{"chunks", {hash, std::string(64, 'a')}}});
    ASSERT_EQ(asked.status, 200) << asked.body;
    EXPECT_EQ(asked.json()["missing"], nlohmann::json({std::string(64, 'a')}));
    // Another game's publishers cannot build from this game's chunks.
    EXPECT_EQ(call("POST", "/v1/dev/games/g_skyforge2/chunks/missing", otherMachine, {{"chunks", {hash}}}).json()["missing"],
              nlohmann::json({hash}));

    // Describes one file of a build. The mode 493 is 0755 in octal.
    auto file = [&](const std::string& path, const std::string& sha, long long size, nlohmann::json chunks) {
        return nlohmann::json{{"path", path}, {"sha256", sha}, {"size", size}, {"mode", 493}, {"chunks", chunks}};
    };
    const nlohmann::json good = file("bin/skyforge", hash, chunk.size(), {{{"sha256", hash}, {"size", chunk.size()}}});
    // Takes its file by value, so changing the mode leaves the shared good entry as it was.
    auto withMode = [](nlohmann::json f, int mode) {
        f["mode"] = mode;
        return f;
    };
    auto body = [&](nlohmann::json files, const std::string& exe = "bin/skyforge", const std::string& version = "9.0.0") {
        return nlohmann::json{{"version", version}, {"platform", "linux-x64"}, {"executable", exe}, {"chunk_size", 4096}, {"files", files}};
    };
    // The faulty rows share version 9.0.0 with the good one. If a refused build left its version
    // behind, the good row would meet a conflict, so its 201 also shows that they reserved
    // nothing. BIN/skyforge counts as the same path as bin/skyforge, because case is ignored. The
    // wrong size claims 12 bytes for an 11-byte chunk. The modes 04755, 02755 and 01644 are octal
    // and add the set-uid, set-gid and sticky bits.
    struct BuildCase {
        const char* what;
        nlohmann::json body;
        int status;
        const char* field;
    } buildCases[] = {
        {"a path out of the build", body({file("../skyforge", hash, chunk.size(), good["chunks"])}, "../skyforge"), 400, "files"},
        {"an absolute path", body({file("/bin/skyforge", hash, chunk.size(), good["chunks"])}, "/bin/skyforge"), 400, "files"},
        {"a chunk never sent", body({file("bin/skyforge", hash, 5, {{{"sha256", std::string(64, 'a')}, {"size", 5}}})}), 400, "files"},
        {"a wrong file hash", body({file("bin/skyforge", std::string(64, 'b'), chunk.size(), good["chunks"])}), 400, "files"},
        {"a wrong size", body({file("bin/skyforge", hash, chunk.size() + 1, good["chunks"])}), 400, "files"},
        {"the same path twice", body({good, file("BIN/skyforge", hash, chunk.size(), good["chunks"])}), 400, "files"},
        {"a file that is a folder too", body({good, file("bin/skyforge/x", hash, chunk.size(), good["chunks"])}), 400, "files"},
        {"no files", body(nlohmann::json::array()), 400, "files"},
        {"an executable not in the build", body({good}, "bin/other"), 400, "executable"},
        {"a bad version", body({good}, "bin/skyforge", "9 0"), 400, "version"},
        {"a set-uid file", body({withMode(good, 04755)}), 400, "files"},
        {"a set-gid file", body({withMode(good, 02755)}), 400, "files"},
        {"a sticky file", body({withMode(good, 01644)}), 400, "files"},
        {"a good build", body({good}), 201, ""},
        {"the same version again", body({good}), 409, "version"},
    };
    for (const BuildCase& c : buildCases) {
        auto r = call("POST", "/v1/dev/games/g_skyforge/builds", machine, c.body);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        // The accepted build names no field and has no error message to look at.
        if (*c.field) {
            // rfind with position 0 looks only at the start of the text, so the result is 0 when
            // the message begins with the field and npos otherwise.
            EXPECT_EQ(r.json()["error"]["message"].get<std::string>().rfind(std::string(c.field) + ": ", 0), 0u) << c.what;
        }
    }

    // A revoked credential's token stops at once, and the command says why.
    ASSERT_EQ(call("DELETE", "/v1/dev/games/g_skyforge/credentials/" + clientId, tokenOf("devlead")).status, 200);
    EXPECT_EQ(put(machine, hash, chunk).status, 401);
    // Exit code 1 means the server turned the run down, here at sign-in. The call below leaves out
    // required options and ends with 2 and the usage text.
    ProcessResult refused = publish(work / "build", "9.1.0", {}, {"ZGADMIN_CLIENT_ID=" + clientId, "ZGADMIN_CLIENT_SECRET=" + secret});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.stderrText.find("not correct"), std::string::npos) << refused.stderrText;
    ProcessResult usage = runProcess({ZG_ZGADMIN, "publish", "--game", kGame});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.stderrText.find("usage: zgadmin publish"), std::string::npos);
}

// Chunks that no build names yet count towards an upload quota, here 100 bytes. The test follows
// three chunks of 40 bytes: a ends up in a build, b is dropped when that build is made, and c is
// abandoned when the server stops.
TEST_F(DeveloperPublish, ChunksNoBuildNamesAreBoundedPerGameAndDropped) {
    TempDir data;
    zg::tools::ServerOptions options = quickOptions();
    options.dataDir = data.path();
    options.uploadQuotaBytes = 100;
    startServer(options);
    // Signed in afresh for every request: the sessions of one run end with it.
    auto token = [&] {
        auto r = http->post("/v1/auth/login", loginBody("devlead", server->demoPassword(), "developer"));
        return r.json().value("access_token", "");
    };
    auto put = [&](const std::string& bytes) {
        return http->send("PUT", "/v1/dev/games/" + std::string(kGame) + "/chunks/" + zg::sha256Hex(std::string_view(bytes)), bytes,
                          {{"Content-Type", "application/octet-stream"}, {"Authorization", "Bearer " + token()}});
    };
    // Takes contents, not hashes: the parameter is a copy, and its entries are replaced by their
    // hashes before the question is sent. Returns how many of them the server lacks.
    auto missing = [&](std::vector<std::string> names) {
        for (auto& n : names) n = zg::sha256Hex(std::string_view(n));
        auto r = call("POST", "/v1/dev/games/" + std::string(kGame) + "/chunks/missing", token(), {{"chunks", names}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["missing"].size();
    };
    // Looks at the data directory itself, where a chunk's file is named by its hash, so the check
    // does not depend on what the server answers.
    auto onDisk = [&](const std::string& bytes) { return fs::exists(data / "chunks" / zg::sha256Hex(std::string_view(bytes))); };
    const std::string a(40, 'a'), b(40, 'b'), c(40, 'c');

    ASSERT_EQ(put(a).status, 201);
    ASSERT_EQ(put(b).status, 201);
    // a and b use 80 of the 100 bytes, so another 40 would make 120.
    auto over = put(c);
    EXPECT_EQ(over.status, 413);
    EXPECT_EQ(over.errorCode(), "quota_exceeded");
    EXPECT_EQ(put(a).status, 201) << "a chunk already held costs nothing";

    // A build of the first chunk only: the other one goes.
    const std::string aHash = zg::sha256Hex(std::string_view(a));
    nlohmann::json build = {{"version", "7.0.0"}, {"platform", "linux-x64"}, {"executable", "bin/run"}, {"chunk_size", 4096},
                            {"files", {{{"path", "bin/run"}, {"sha256", aHash}, {"size", a.size()}, {"mode", 493},
                                        {"chunks", {{{"sha256", aHash}, {"size", a.size()}}}}}}}};
    ASSERT_EQ(call("POST", "/v1/dev/games/" + std::string(kGame) + "/builds", token(), build).status, 201);
    EXPECT_EQ(missing({a}), 0u);
    EXPECT_EQ(missing({b}), 1u);
    EXPECT_TRUE(onDisk(a));
    EXPECT_FALSE(onDisk(b));
    // a now belongs to a build and b is gone, so neither counts any more and the 40 bytes fit.
    EXPECT_EQ(put(c).status, 201) << "room again once the build was made";

    // An upload abandoned when the server stops does not outlive the run.
    ASSERT_TRUE(onDisk(c));
    server->stop();
    // The same options bring back the same data directory. The chunk of the finished build has to
    // be there still, while the one without a build is gone from disk and from the server's
    // answers.
    startServer(options);
    EXPECT_FALSE(onDisk(c));
    EXPECT_TRUE(onDisk(a));
    EXPECT_EQ(missing({c}), 1u);
    EXPECT_EQ(missing({a}), 0u);
}

// Shows that the quota belongs to the account and not to the game, and that it has two limits, 100
// bytes and four chunks. The machine's credential is made by devlead, so its uploads count against
// devlead's share.
TEST_F(DeveloperPublish, OneUploadQuotaPerAccountAcrossItsGamesByBytesAndChunks) {
    zg::tools::ServerOptions options = quickOptions();
    options.uploadQuotaBytes = 100;
    options.uploadQuotaChunks = 4;
    startServer(options);
    auto [clientId, secret] = credential("g_skyforge2");
    const std::string machine =
        http->post("/v1/auth/server-token", {{"client_id", clientId}, {"client_secret", secret}}).json().value("access_token", "");
    ASSERT_FALSE(machine.empty());
    auto put = [&](const std::string& game, const std::string& token, const std::string& bytes) {
        return http->send("PUT", "/v1/dev/games/" + game + "/chunks/" + zg::sha256Hex(std::string_view(bytes)), bytes,
                          {{"Content-Type", "application/octet-stream"}, {"Authorization", "Bearer " + token}});
    };
    const std::string lead = tokenOf("devlead"), other = tokenOf("nova");
    const std::string a(60, 'a'), b(40, 'b');

    // Rows depend on those before them. devlead holds 60 bytes, so 41 more would be 101 and are
    // refused, while 40 fit exactly. Sending those again costs nothing, and then even one byte
    // from the machine is too much. nova's five chunks are one byte each, so there the count of
    // four decides and not the size.
    struct Step {
        const char* what;
        const char* game;
        // Points at the local tokens above, which outlive the table.
        const std::string* token;
        std::string bytes;
        int status;
    } const steps[] = {
        {"the first game's chunk", "g_skyforge", &lead, a, 201},
        {"one byte past the quota, for another game", "g_skyforge2", &lead, std::string(41, 'b'), 413},
        {"exactly the quota's rest", "g_skyforge2", &lead, b, 201},
        {"the same chunk again", "g_skyforge2", &lead, b, 201},
        {"the maker's credential shares the quota", "g_skyforge2", &machine, "c", 413},
        {"another developer has a quota of its own", "g_skyforge", &other, "1", 201},
        {"their second chunk", "g_skyforge2", &other, "2", 201},
        {"their third chunk", "g_skyforge", &other, "3", 201},
        {"their fourth chunk", "g_skyforge2", &other, "4", 201},
        {"one chunk more than the count allows, however small", "g_skyforge", &other, "5", 413},
    };
    for (const Step& step : steps) {
        auto r = put(step.game, *step.token, step.bytes);
        EXPECT_EQ(r.status, step.status) << step.what << ": " << r.body;
        if (step.status == 413) {
            EXPECT_EQ(r.errorCode(), "quota_exceeded") << step.what;
        }
    }

    // A build of the first game names its chunk: that leaves the quota, the other game's stays.
    const std::string aHash = zg::sha256Hex(std::string_view(a));
    nlohmann::json build = {{"version", "7.0.0"}, {"platform", "linux-x64"}, {"executable", "bin/run"}, {"chunk_size", 4096},
                            {"files", {{{"path", "bin/run"}, {"sha256", aHash}, {"size", a.size()}, {"mode", 493},
                                        {"chunks", {{{"sha256", aHash}, {"size", a.size()}}}}}}}};
    ASSERT_EQ(call("POST", "/v1/dev/games/g_skyforge/builds", lead, build).status, 201);
    // With a in a build, only the 40 bytes of b still count. The machine's 60 bring the shared
    // quota back to exactly 100, so one more byte from devlead is refused by size, although it
    // would be just the third chunk.
    EXPECT_EQ(put("g_skyforge2", machine, std::string(60, 'd')).status, 201);
    EXPECT_EQ(put("g_skyforge2", lead, "e").status, 413);
}

// Restarts the server on the same data directory. The account, its ownership of the game, the
// release and the chunks must still be there, because the last install needs them together.
TEST_F(DeveloperPublish, UploadedBuildsSurviveARestart) {
    TempDir data;
    zg::tools::ServerOptions options = quickOptions();
    options.dataDir = data.path();
    startServer(options);
    player = ownerToken("keeper", kGame);
    TempDir work;
    writeFile(work / "build/bin/skyforge", pattern(9000, 4), fs::perms::owner_all);
    ProcessResult run = publish(work / "build", "4.0.0", {"--channel", "stable"}, {"ZGADMIN_TOKEN=" + tokenOf("devlead")});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const std::string buildId = firstLine(run.stdoutText);
    server->stop();
    startServer(options);
    // Signs in again for a token of the new run, since sessions end with the server that issued
    // them.
    auto tokens = server->signIn("keeper", server->demoPassword());
    ASSERT_TRUE(tokens);
    player = tokens->accessToken;
    EXPECT_EQ(currentRelease()["build_id"], buildId);
    auto files = install(buildId);
    // 9000 bytes make chunks of 4096, 4096 and 808, so the contents are joined from several stored
    // pieces. The mode 448 is 0700, the owner_all set above.
    EXPECT_EQ(files["bin/skyforge 448"], pattern(9000, 4));
}

} // namespace
} // namespace zg::test
