/*
 * Launches a small fake game through the real runner and checks what the game is told, what the
 * platform is sent and what stays in the local database. Each test saves an install record whose
 * arguments script the game, launches it, and waits for its exit code to reach the exit listener.
 * The game writes key=value lines to an output file, which the helpers parse, while the scripted
 * transport keeps the requests for comparison in order. Platform answers are looked up by path
 * ending, so a test makes one call fail by replacing one entry. Later tests add a program started
 * outside the runner and a clock moved by hand.
 */
#include "platform/desktop/ipc.h"
#include "platform/desktop/process_launcher.h"
#include "services/game_runner.h"
#include "services/local_db.h"
#include "tests/services/auth_fixture.h"
#include "tests/support/process_tree.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <thread>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace zg;
using services::GameRunner;
using services::RunningGame;

// A file that can't be opened gives no lines rather than an error, so a test can poll the output
// file before the game has created it.
std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The key has to start the line and be followed by "=", so "broker" does not match
// "legacy_broker=...". The first match wins. A line "password=" gives an empty string, which stays
// distinct from "<missing>" for a key that was not written at all.
std::string valueOf(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& l : lines)
        if (l.rfind(key + "=", 0) == 0) return l.substr(key.size() + 1);
    return "<missing>";
}

// Keeps the order in which the game wrote its replies, so index 0 answers its first --request. The
// 6 is the length of "reply=".
std::vector<std::string> replies(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        if (l.rfind("reply=", 0) == 0) out.push_back(l.substr(6));
    return out;
}

// Connects from the test process itself, which is not part of the game's job, and sends one
// request line. The read blocks until a newline or the end of the connection, and whatever arrived
// before an early close is returned.
std::string exchangeAsStranger(const std::string& socketPath, const std::string& line) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed, so copying at most one byte less than the array leaves the path
    // terminated.
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "connect failed";
    const std::string data = line + "\n";
    (void)!::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    std::string reply;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
    ::close(fd);
    return reply;
}

// A signed-in session over a scripted platform, a real database, real processes and a real
// broker channel, with one installed copy of the stand-in game.
class GameRunnerTest : public test::AuthFixture {
protected:
    void SetUp() override {
        AuthFixture::SetUp();
        // A game's job outlives the call that started it; as its subreaper the test finds all
        // of it at its end, a game whose supervisor ended among it.
        ASSERT_TRUE(test::adoptOrphans());
        // Placed in the launcher's own environment so that a test can check that the game does not
        // get to see it.
        env.set("ZG_SIGNIN_PASSWORD", "hunter2");
        installDir = dir / "Library" / "fake";
        fs::create_directories(installDir / "data");
        // Every test gets its own copy of the binary, so it can add links to the install folder or
        // move it without affecting another test.
        fs::copy_file(test::binaryDir() / "tests" / "fake-game" / "zg-fake-game", installDir / "fake-game");
        db = std::move(*services::LocalDb::open(dir / "launcher.db"));
        launcher = platform::desktop::makeProcessLauncher();
        ipc = platform::desktop::makeIpc();
        signedInAs("access-1", "refresh-1", "u1");
        // Pending entries belong to a user: loadPending returns those of the user set here, and
        // the replay test relies on that.
        db->setUser("u1");
        transport.setHandler([this](const test::SentRequest& sent, const platform::HttpRequest&) -> Result<platform::HttpResponse> {
            return platformAnswer(sent);
        });
        runner = std::make_unique<GameRunner>(*api, *session, *db, *launcher, *ipc);
        runner->setExitListener([this](const std::string& id, int code, long long seconds) {
            exits.push_back({id, code});
            EXPECT_GE(seconds, 0);
        });
        runner->setPresenceListener([this](const std::string& state, const std::string& id) { presence.push_back(state + ":" + id); });
    }
    void TearDown() override {
        // The runner goes before the base fixture is torn down, because it was built on that
        // fixture's api and session. It also goes before the sweep, which then kills whatever
        // descendants remain. A process that survives even that fails the test.
        runner.reset();
        const std::vector<pid_t> left = test::endAllDescendants();
        EXPECT_TRUE(left.empty()) << "still running after being killed:\n" << test::describeProcesses(left);
        AuthFixture::TearDown();
    }

    // What the platform answers, by the longest matching path ending; tests change entries to make calls fail.
    Result<platform::HttpResponse> platformAnswer(const test::SentRequest& sent) {
        std::lock_guard lock(answersMutex);
        // The longest ending wins whatever the map order. "/play-sessions/s2/end" matches both
        // "/end" (4 characters) and, once a test adds it, "/play-sessions/s2/end" (21), so the
        // second decides. The strict comparison against a starting length of 0 means an empty
        // ending would not match.
        const Result<platform::HttpResponse>* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [suffix, reply] : answers)
            if (sent.path().ends_with(suffix) && suffix.size() > bestLength) {
                best = &reply;
                bestLength = suffix.size();
            }
        // A path without an entry succeeds with an empty object, which is why heartbeats and
        // session ends are accepted unless a test says otherwise. The reply is copied while the
        // lock is still held, so setAnswer can't change it halfway.
        return best ? *best : test::answerJson(200, nlohmann::json::object());
    }
    // The new reply stays in force for later requests too. A longer ending set earlier still takes
    // precedence over it.
    void setAnswer(const std::string& suffix, Result<platform::HttpResponse> reply) {
        std::lock_guard lock(answersMutex);
        answers[suffix] = std::move(reply);
    }

    // Writes only the database record; the files were put in place by SetUp. The game id is fixed,
    // so calling it again within a test changes what the next launch of g1 runs.
    void install(std::vector<std::string> args, std::string executable = "fake-game", std::string workingDir = "") {
        services::InstallRecord r;
        r.game_id = "g1";
        r.name = "Fake Game";
        r.build_id = "b1";
        r.version = "1.0";
        r.channel = "stable";
        r.install_dir = installDir;
        r.executable = std::move(executable);
        r.working_dir = std::move(workingDir);
        r.args = std::move(args);
        ASSERT_TRUE(db->saveInstall(r));
    }

    // Returns when the launch has been answered, not when the game has ended, so tests wait on
    // exits separately. If no answer comes in time, the expectation fails and the caller gets a
    // "no_result" error instead of reading an empty optional.
    Result<RunningGame> launchAndWait(const std::string& gameId = "g1") {
        std::optional<Result<RunningGame>> result;
        runner->launch(gameId, [&](Result<RunningGame> r) { result = std::move(r); });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result ? *result : fail(Error::Kind::Internal, "no_result", "no result");
    }

    // Lists paths in sending order, so comparing the whole vector checks the sequence and also
    // that no extra request was made.
    std::vector<std::string> paths(const std::string& method) {
        std::vector<std::string> out;
        for (const auto& s : transport.sent())
            if (s.method == method) out.push_back(s.path());
        return out;
    }

    // Has to stay above out, whose initializer uses it: members are initialized in declaration
    // order. For the same reason it is destroyed after the database, which keeps its file in this
    // folder.
    test::TempDir dir;
    test::ScopedEnv env;
    fs::path installDir;
    fs::path out = dir / "game-output.txt";
    std::unique_ptr<services::LocalDb> db;
    std::unique_ptr<platform::ProcessLauncher> launcher;
    std::unique_ptr<platform::Ipc> ipc;
    std::unique_ptr<GameRunner> runner;
    std::mutex answersMutex;
    // Keys are path endings, so "/launch-grants" also serves "/games/g1/launch-grants".
    // "/play-sessions" answers only the request that creates a session; "/play-sessions/s1/end"
    // ends differently and gets the default reply.
    std::map<std::string, Result<platform::HttpResponse>> answers = {
        {"/play-sessions", test::answerJson(201, {{"id", "s1"}})},
        {"/launch-grants", test::answerJson(201, {{"grant", "grant-token"}})},
    };
    // One entry per ended run, oldest first. Tests that launch several times use its size to tell
    // which run has finished.
    std::vector<std::pair<std::string, int>> exits;
    std::vector<std::string> presence;
};

TEST_F(GameRunnerTest, GameGetsItsChannelOneGrantAndAPlaySession) {
    // Two well-formed requests with the same nonce: the first should get the grant and the second
    // should be refused.
    install({"--out", out.string(), "--request", "ok", "--request", "ok", "--exit", "3"});
    auto started = launchAndWait();
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(started->name, "Fake Game");
    EXPECT_GT(started->pid, 0u);
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    EXPECT_EQ(exits[0], std::make_pair(std::string("g1"), 3));
    EXPECT_FALSE(runner->isRunning("g1"));

    const auto lines = readLines(out);
    const std::string broker = valueOf(lines, "broker");
    const auto semicolon = broker.find(';');
    ASSERT_NE(semicolon, std::string::npos);
    // The value is "path;nonce", and this counts the characters after the semicolon, so the nonce
    // must be 32 long.
    EXPECT_EQ(broker.size() - semicolon - 1, 32u);
    EXPECT_EQ(valueOf(lines, "legacy_broker"), broker);
    EXPECT_EQ(valueOf(lines, "game_id"), "g1");
    EXPECT_EQ(valueOf(lines, "legacy_game_id"), "g1");
    EXPECT_EQ(valueOf(lines, "password"), ""); // the launcher's secrets stay with the launcher
    // The expected path is made canonical because a process reports its working directory with
    // links resolved, and the temporary folder may be reached through one.
    EXPECT_EQ(fs::path(valueOf(lines, "cwd")), fs::canonical(installDir));
    const auto got = replies(lines);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], R"({"api_base":"http://127.0.0.1:9","grant":"grant-token","ok":true,"v":1})");
    EXPECT_EQ(got[1], R"({"error":"nonce_used","ok":false,"v":1})");

    // The session is created before the grant is asked for. A single launch-grants request for two
    // broker requests shows that the used nonce was turned away without asking the platform again.
    EXPECT_EQ(paths("POST"), (std::vector<std::string>{"/play-sessions", "/games/g1/launch-grants", "/play-sessions/s1/end"}));
    EXPECT_EQ(presence, (std::vector<std::string>{"in_game:g1", "online:"}));
}

TEST_F(GameRunnerTest, BrokerRefusalsLeaveTheGrantForTheRealRequest) {
    // The three bad requests come first on purpose: if one of them used up the nonce, the final
    // good request would get "nonce_used" instead of a grant.
    install({"--out", out.string(), "--request", "junk", "--request", "bad-nonce", "--request", "wrong-game", "--request", "ok"});
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    const auto got = replies(readLines(out));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], R"({"error":"bad_request","ok":false,"v":1})");
    EXPECT_EQ(got[1], R"({"error":"invalid_nonce","ok":false,"v":1})");
    EXPECT_EQ(got[2], R"({"error":"wrong_game","ok":false,"v":1})");
    EXPECT_NE(got[3].find("\"ok\":true"), std::string::npos) << got[3];
}

TEST_F(GameRunnerTest, StrangerProcessIsRefusedAndStopIsNoCrash) {
    install({"--out", out.string(), "--sleep-ms", "30000"});
    ASSERT_TRUE(launchAndWait());
    // A finished launch does not mean the game has written its file yet, so the test waits for the
    // line before taking the path and nonce from it.
    ASSERT_TRUE(waitFor([&] { return valueOf(readLines(out), "broker") != "<missing>"; }));
    const std::string broker = valueOf(readLines(out), "broker");
    const std::string path = broker.substr(0, broker.find(';'));
    const std::string nonce = broker.substr(broker.find(';') + 1);
    const std::string request = nlohmann::json{{"v", 1}, {"op", "grant"}, {"nonce", nonce}, {"game_id", "g1"}}.dump();
    EXPECT_EQ(exchangeAsStranger(path, request), R"({"error":"forbidden_process","ok":false,"v":1})");
    // The nonce and game id were right, yet no launch-grants request went out: the caller was
    // refused before the platform was involved.
    EXPECT_TRUE(paths("POST") == std::vector<std::string>{"/play-sessions"});

    EXPECT_TRUE(runner->isRunning("g1"));
    ASSERT_EQ(runner->running().size(), 1u);
    runner->stop("g1");
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    // The game would have slept for 30 seconds, so this exit comes from stop(), and a requested
    // stop is reported as code 0. Compare the killed game in the last test, which must not report
    // 0.
    EXPECT_EQ(exits[0].second, 0);
}

TEST_F(GameRunnerTest, LaunchRefusals) {
    struct Case { std::string executable; std::string workingDir; std::string code; };
    // The name "escape" looks like a plain file inside the folder, so only resolving the link
    // shows that it leads outside. That separates "path_escape" from "unsafe_path", given for an
    // empty or absolute path, a backslash, ".." or ".".
    fs::create_symlink("/bin/sh", installDir / "escape");
    // This link leads back to the install folder itself, and as a working directory it is still
    // expected to be refused with "path_escape".
    fs::create_symlink(installDir, installDir / "here");
    const Case cases[] = {
        {"", "", "unsafe_path"},          {"/bin/sh", "", "unsafe_path"},     {"a\\b", "", "unsafe_path"},
        {"../fake-game", "", "unsafe_path"}, {"fake-game", ".", "unsafe_path"}, {"missing", "", "not_found"},
        {"escape", "", "path_escape"},    {"fake-game", "here", "path_escape"},
    };
    for (const auto& c : cases) {
        install({}, c.executable, c.workingDir);
        auto result = launchAndWait();
        ASSERT_FALSE(result) << c.executable;
        EXPECT_EQ(result.error().code, c.code) << c.executable << " / " << c.workingDir;
    }
    auto unknown = launchAndWait("nope");
    EXPECT_EQ(unknown.error().code, "not_installed");
    // Restores a launchable record first, so that the missing folder is the only reason left for
    // the refusal. The rename comes last because the cases above need the folder in place.
    install({});
    fs::rename(installDir, dir / "moved");
    EXPECT_EQ(launchAndWait().error().message, "the install folder is missing");
    EXPECT_TRUE(runner->running().empty());
}

TEST_F(GameRunnerTest, SecondLaunchWhileTheFirstIsUnderWayIsRefused) {
    install({"--out", out.string(), "--sleep-ms", "30000"}, "fake-game", "data");
    std::vector<Result<RunningGame>> results;
    // Both calls are made before the test waits for anything, so the second arrives while the
    // first is still under way. Which callback comes first is not assumed; the test only counts
    // that exactly one result is "already_running".
    runner->launch("g1", [&](Result<RunningGame> r) { results.push_back(std::move(r)); });
    runner->launch("g1", [&](Result<RunningGame> r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(waitFor([&] { return results.size() == 2; }));
    int refused = 0;
    for (const auto& r : results) refused += !r && r.error().code == "already_running";
    EXPECT_EQ(refused, 1);
    ASSERT_TRUE(waitFor([&] { return valueOf(readLines(out), "cwd") != "<missing>"; }));
    EXPECT_EQ(fs::path(valueOf(readLines(out), "cwd")), fs::canonical(installDir / "data"));
    runner->stop("g1");
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
}

TEST_F(GameRunnerTest, OfflineRunsAndFailedEndsAreQueuedAndReplayed) {
    install({"--out", out.string()});
    // No server session: the run is recorded locally.
    setAnswer("/play-sessions", fail(Error::Kind::Network, "connect_failed", "no route"));
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(waitFor([&] { return exits.size() == 1; }));
    // The run itself succeeded without a server session; only its record waits here for a later
    // replay.
    auto queued = db->loadPending().value();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].kind, "offline_play_session");
    const auto payload = nlohmann::json::parse(queued[0].payload);
    EXPECT_EQ(payload["game_id"], "g1");
    EXPECT_TRUE(payload["started_at"].is_string());
    // Without any space in the payload, the JSON is compact and the start time has no blank
    // between date and time.
    EXPECT_EQ(queued[0].payload.find(' '), std::string::npos);

    // Ends that fail with 503 are queued; a 404 is final.
    setAnswer("/play-sessions", test::answerJson(201, {{"id", "s2"}}));
    // This ending matches the end request of every session, so the runs with s2 and s3 each leave
    // a queued end.
    setAnswer("/end", test::errorAnswer(503, "unavailable"));
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(waitFor([&] { return exits.size() == 2; }));
    setAnswer("/play-sessions", test::answerJson(201, {{"id", "s3"}}));
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(waitFor([&] { return exits.size() == 3; }));
    setAnswer("/play-sessions", test::answerJson(201, {{"id", "s4"}}));
    setAnswer("/end", test::errorAnswer(404, "not_found"));
    ASSERT_TRUE(launchAndWait());
    ASSERT_TRUE(waitFor([&] { return exits.size() == 4; }));
    // Queued after the real entries, so the replay reaches it only once s3 has gone through. The
    // next entry belongs to u2 and is therefore left out of the count of 4 below.
    ASSERT_TRUE(db->addPending("u1", "play_session_end", "not json"));
    ASSERT_TRUE(db->addPending("u2", "play_session_end", R"({"session_id":"other-user"})"));
    EXPECT_EQ(db->loadPending()->size(), 4u); // offline, s2, s3, malformed

    // Replay: s2 goes through, s3 meets a 503 and stops the flush with the rest kept.
    transport.clear();
    // These longer endings override the "/end" entry still answering 404, so each session's replay
    // can be scripted on its own.
    setAnswer("/play-sessions/s2/end", test::answerJson(200, nlohmann::json::object()));
    setAnswer("/play-sessions/s3/end", test::errorAnswer(503, "unavailable"));
    runner->flushPending();
    // Four entries less the accepted s2 leaves three. The extra pumping afterwards gives a flush
    // that wrongly went on past the 503 time to show itself in the requests or the queue.
    ASSERT_TRUE(waitFor([&] { return db->loadPending()->size() == 3; }));
    test::pumpFor(std::chrono::milliseconds(200));
    auto left = db->loadPending().value();
    ASSERT_EQ(left.size(), 3u);
    // The offline run is first in the queue, but the requests checked below hold only the two
    // session ends: this flush neither sends it nor drops it.
    EXPECT_EQ(left[0].kind, "offline_play_session");
    EXPECT_EQ(nlohmann::json::parse(left[1].payload)["session_id"], "s3");
    EXPECT_EQ(left[2].payload, "not json");
    EXPECT_EQ(paths("POST"), (std::vector<std::string>{"/play-sessions/s2/end", "/play-sessions/s3/end"}));

    // Once s3 is accepted the malformed entry is dropped too; the other user's stays.
    setAnswer("/play-sessions/s3/end", test::answerJson(200, nlohmann::json::object()));
    runner->flushPending();
    ASSERT_TRUE(waitFor([&] { return db->loadPending()->size() == 1; }));
    // Switching user shows that u2's entry survived both flushes made for u1.
    db->setUser("u2");
    EXPECT_EQ(db->loadPending()->size(), 1u);
}

TEST_F(GameRunnerTest, GrantFailuresAreMappedForTheGame) {
    struct Case { Result<platform::HttpResponse> answer; std::string code; };
    // The platform's "not_owned" reaches the game by name, while a 404 becomes "grant_failed" and
    // a network failure "unavailable". In the last case the request succeeds, but the grant is a
    // number instead of a string, which counts as a failed grant.
    const Case cases[] = {
        {test::errorAnswer(403, "not_owned", "You do not own this game"), "not_owned"},
        {test::errorAnswer(404, "not_found"), "grant_failed"},
        {fail(Error::Kind::Network, "connect_failed", "refused"), "unavailable"},
        {test::answerJson(201, {{"grant", 5}}), "grant_failed"},
    };
    int n = 0;
    for (const auto& c : cases) {
        setAnswer("/launch-grants", c.answer);
        // Removes the previous round's output, so the single reply read below can only come from
        // this run.
        fs::remove(out);
        install({"--out", out.string(), "--request", "ok"});
        ASSERT_TRUE(launchAndWait());
        // Exits pile up over the rounds: with n at 0 the first waits for one, and the fourth, with
        // n at 3, waits for four.
        ASSERT_TRUE(waitFor([&] { return static_cast<int>(exits.size()) == n + 1; }));
        ++n;
        const auto got = replies(readLines(out));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], R"({"error":")" + c.code + R"(","ok":false,"v":1})");
    }
}

// Starts the stand-in game by hand, outside the runner and so outside the game's job, with the
// broker variables a snooping program read from the real game's environment.
class Outsider {
public:
    // The argument and environment arrays hold pointers into the strings of all and env, so both
    // vectors must be complete before the pointers are taken and must live until the spawn
    // returns. Each array ends with a null pointer, as posix_spawn requires. The child gets just
    // these two variables and inherits nothing else from the test's environment.
    Outsider(const std::string& broker, std::vector<std::string> args) {
        std::vector<std::string> all{(test::binaryDir() / "tests" / "fake-game" / "zg-fake-game").string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env{"ZENVAR_GAMES_BROKER=" + broker, "ZENVAR_GAMES_GAME_ID=g1"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Outsider() {
        // The check matters beyond skipping work: kill() with -1 would signal every process this
        // user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        // Reaps the killed child so that it does not linger as a zombie, and tries again when a
        // signal interrupts the wait.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Creates the file the stand-in game waits for when it goes, so a failed test never leaves the
// game waiting.
struct GoSignal {
    fs::path file;
    // The temporary stream is closed at the end of the statement, so the file exists when this
    // returns. Giving the signal twice only rewrites the same byte, so the destructor may repeat
    // an explicit call.
    void give() const { std::ofstream(file).put('x'); }
    ~GoSignal() { give(); }
};

// Waits for a line of a file the stand-in game writes ("<missing>" when it never came).
std::string awaitValue(const fs::path& file, const std::string& key, int seconds) {
    // Blocks the test thread between reads. The file is read before the deadline is checked, so a
    // value already there is found even with a limit of 0 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string value;
    while ((value = valueOf(readLines(file), key)) == "<missing>" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return value;
}

TEST_F(GameRunnerTest, AProgramThatJoinsTheGamesGroupGetsNoGrant) {
    const GoSignal go{dir / "go"};
    // The game holds back its request until the go file appears, which lets the outside program
    // make its attempt while the nonce is still unused.
    install({"--out", out.string(), "--wait-file", go.file.string(), "--request", "ok"});
    auto started = launchAndWait();
    ASSERT_TRUE(started) << started.error().message;
    const std::string broker = awaitValue(out, "broker", 20);
    ASSERT_NE(broker, "<missing>");

    const fs::path stolen = dir / "attacker.txt";
    Outsider attacker(broker, {"--out", stolen.string(), "--join-group", std::to_string(started->pid), "--request", "ok"});
    ASSERT_TRUE(attacker.started());
    // Waiting for the reply line means the attempt is over before the file is read as a whole; the
    // join result is expected in it as well.
    ASSERT_NE(awaitValue(stolen, "reply", 20), "<missing>");
    const auto attempt = readLines(stolen);
    EXPECT_EQ(valueOf(attempt, "join"), std::to_string(EPERM)) << "the game's group is closed to other sessions";
    EXPECT_EQ(replies(attempt), std::vector<std::string>{R"({"error":"forbidden_process","ok":false,"v":1})"});

    go.give();
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    const auto got = replies(readLines(out));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("\"ok\":true"), std::string::npos) << "the real game still gets its grant: " << got[0];
}

TEST_F(GameRunnerTest, AFloodOfIdleConnectionsDoesNotHoldUpTheGamesGrant) {
    const GoSignal go{dir / "go"};
    install({"--out", out.string(), "--wait-file", go.file.string(), "--request", "ok"});
    ASSERT_TRUE(launchAndWait());
    const std::string broker = awaitValue(out, "broker", 20);
    ASSERT_NE(broker, "<missing>");

    // A thousand connections that never say a word, from a program of the same user, kept open.
    const fs::path flood = dir / "flood.txt";
    // The long sleep keeps the connections open while the real game asks for its grant. The
    // destructor kills the program, so the test does not wait out the ten minutes.
    Outsider flooder(broker, {"--out", flood.string(), "--flood", "1000", "--sleep-ms", "600000"});
    ASSERT_TRUE(flooder.started());
    // Generous: each is turned away at once; held for seconds each, they would take hours.
    EXPECT_EQ(awaitValue(flood, "flooded", 120), "1000");

    go.give();
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    const auto got = replies(readLines(out));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("\"ok\":true"), std::string::npos) << got[0];
}

} // namespace

namespace {

// A clock that moves only when the test says, and counts how often the session looked at it,
// so the test knows when a loop round has seen a new time.
class SteppedClock final : public services::RealtimeClock {
public:
    // Counts the look and takes the time under one lock, so a look counted after advance() has
    // returned has seen the new time.
    TimePoint now() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return now_;
    }
    // Ignores the deadline: only a notification, or a spurious wake, ends the wait, so real time
    // passing can't trigger anything.
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, TimePoint) override { wake.wait(lock); }
    // Wakes nobody and does not count as a look; callers watch reads() to learn that the new time
    // was noticed.
    void advance(std::chrono::seconds step) {
        std::lock_guard lock(mutex_);
        now_ += step;
    }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    std::mutex mutex_;
    TimePoint now_ = TimePoint{} + std::chrono::hours(1);
    int reads_ = 0;
};

} // namespace

TEST_F(GameRunnerTest, HeartbeatsEverySixtySecondsOfTheSessionsClock) {
    auto clock = std::make_shared<SteppedClock>();
    // Replaces the runner from SetUp to pass in the clock. Listeners belong to the old runner, so
    // the exit listener has to be set again; presence is not recorded in this test.
    runner = std::make_unique<GameRunner>(*api, *session, *db, *launcher, *ipc, clock);
    runner->setExitListener([this](const std::string& id, int code, long long) { exits.push_back({id, code}); });
    install({"--out", out.string(), "--sleep-ms", "600000"});
    ASSERT_TRUE(launchAndWait());
    auto heartbeats = [&] {
        int n = 0;
        for (const auto& p : paths("POST")) n += p == "/play-sessions/s1/heartbeat";
        return n;
    };
    // Moves the clock, then lets the session loop look at it twice (a whole round).
    auto moveAndLetItLook = [&](std::chrono::seconds step) {
        clock->advance(step);
        // Taken after the clock has moved, so looks made at the old time can't satisfy the wait. A
        // look that slips in between only makes the test wait for one more.
        const int seen = clock->reads();
        ASSERT_TRUE(waitFor([&] { return clock->reads() >= seen + 2; }));
    };
    // The session has taken its start time and looked once more.
    ASSERT_TRUE(waitFor([&] { return clock->reads() >= 2; }));
    // The steps add up to 59, 60, 119 and 120 seconds, with 0, 1, 1 and 2 heartbeats expected.
    // Stopping one second short each time would expose an interval that is too short or is not
    // restarted.
    moveAndLetItLook(std::chrono::seconds(59));
    EXPECT_EQ(heartbeats(), 0) << "a heartbeat before 60 s";
    moveAndLetItLook(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return heartbeats() == 1; }));
    moveAndLetItLook(std::chrono::seconds(59));
    EXPECT_EQ(heartbeats(), 1) << "the interval restarts at each heartbeat";
    moveAndLetItLook(std::chrono::seconds(1));
    ASSERT_TRUE(waitFor([&] { return heartbeats() == 2; }));
    runner->stop("g1");
    ASSERT_TRUE(waitFor([&] { return exits.size() == 1; }));
}

TEST_F(GameRunnerTest, AGameThatCrashesStillEndsItsPlaySession) {
    install({"--out", out.string(), "--sleep-ms", "600000"});
    auto started = launchAndWait();
    ASSERT_TRUE(started);
    ASSERT_TRUE(waitFor([&] { return valueOf(readLines(out), "broker") != "<missing>"; }));
    // SIGKILL can't be caught, so the game gets no chance to clean up or choose its exit code;
    // ending the session is left entirely to the runner.
    ASSERT_EQ(::kill(static_cast<pid_t>(started->pid), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return exits.size() == 1; }));
    EXPECT_NE(exits[0].second, 0) << "a crash is not reported as a clean exit";
    EXPECT_EQ(paths("POST"), (std::vector<std::string>{"/play-sessions", "/play-sessions/s1/end"}));
    EXPECT_EQ(presence, (std::vector<std::string>{"in_game:g1", "online:"}));
    // The end request got the default success reply, so nothing should be queued for a later
    // replay.
    EXPECT_TRUE(db->loadPending()->empty());
}
