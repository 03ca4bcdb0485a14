// Who gets the profile while a trial of the installed build is on, with real launchers: the build
// on trial takes it at once, never a launcher of another build that happens to hold it, and a
// start whose build was swapped away while it waited gives it to the build now on disk. The
// trial's watcher is the test itself, holding the watch of the installed version; the "other
// build" is the installed file replaced by a copy of itself (another file on the same file
// system, as a swap leaves it). Each wait stops at the first log line that shows the fault.
#include "tests/services/selfupdate_launcher_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

namespace fs = std::filesystem;
using namespace zg::services::selfupdate;
using namespace std::chrono_literals;

// How long a test waits for a start to end: a deadline that means never (the start's own bound
// is its settling wait), so a loaded machine's slow start is no failure.
constexpr std::int64_t kStartEnds = 180000;

class ProfileOwner : public zg::test::LauncherStarts {
protected:
    void SetUp() override {
        LauncherStarts::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        location = locateApp(install / "zenvar-games");
        faultLines.push_back("Z ERROR ");
    }

    void TearDown() override {
        if (watcherHold >= 0) ::close(watcherHold);
        LauncherStarts::TearDown();
    }

    // A watcher watching a trial of the installed build: its watch, held locked.
    void holdATrialOfTheInstalledBuild() {
        const fs::path watch = startWatchFile(location, "0.1.2");
        zg::test::writeBytes(watch, "{}");
        watcherHold = ::open(watch.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(watcherHold, 0);
        ASSERT_EQ(::flock(watcherHold, LOCK_EX | LOCK_NB), 0);
    }

    void endTheTrial() {
        fs::remove(startWatchFile(location, "0.1.2"));
        if (watcherHold >= 0) ::close(watcherHold);
        watcherHold = -1;
    }

    // The file at the install path becomes another one (a copy of it): what runs from the path
    // until now is another build than the one there from now on.
    void swapTheInstalledFile() {
        const fs::path exe = install / "zenvar-games";
        fs::path copy = exe;
        copy += ".swapped-in";
        fs::copy_file(exe, copy);
        fs::rename(copy, exe);
    }

    // A start that ended because its build's trial is undecided told the player why, once, and
    // nothing else at ERROR.
    void expectOneMessageThatTheTrialIsUndecided() {
        const std::string text = zg::test::readBytes(log);
        EXPECT_EQ(zg::test::occurrences(text, "Z ERROR "), 1u) << text;
        EXPECT_EQ(zg::test::occurrences(text, "0.1.2 is still on trial and its build does not answer; this start ends: "
                                              "Zenvar Games is finishing an update"),
                  1u)
            << text;
    }

    AppLocation location;
    int watcherHold = -1;
};

// The build on trial is the one the trial waits for: it never leaves the profile to a trial
// (itself), it takes the profile and reports in. Left to itself it would wait out the trial's
// whole bound (a minute and a half) before starting as usual, and its report would come late.
TEST_F(ProfileOwner, TheBuildOnTrialTakesTheProfileAndReportsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(holdATrialOfTheInstalledBuild());
    faultLines.push_back("is on trial; leaving this profile to it");
    startOne({"--updated-from", "0.1.1"});
    EXPECT_TRUE(waitUntil([&](const std::string&) { return fs::exists(startedMarker(location, "0.1.2")); },
                          "the build on trial to report in"));
}

// The real build on trial notes its own process before it takes the profile: a watcher ended
// between starting it and noting it still leaves a start able to end it, should it hang. Here
// the profile is held, and the build's first ask of the holder comes only after its attempt to
// take it: by then its record is there, naming the very process that asks.
TEST_F(ProfileOwner, TheBuildOnTrialNotesItselfBeforeItTakesTheProfile) {
    ASSERT_NO_FATAL_FAILURE(holdATrialOfTheInstalledBuild());
    const fs::path data = profile / "data";
    fs::create_directories(data);
    const int held = ::open((data / "launcher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (data / "launcher.sock").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listening, 4), 0);

    startOne({"--updated-from", "0.1.1"});
    pollfd asked{listening, POLLIN, 0};
    ASSERT_EQ(::poll(&asked, 1, 30000), 1) << "the build on trial never asked the profile's holder";
    const int client = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(client, 0);
    ucred peer{};
    socklen_t size = sizeof peer;
    ASSERT_EQ(::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
    const std::string noted = zg::test::readBytes(trialBuildFile(location, "0.1.2"));
    ASSERT_FALSE(noted.empty()) << "the build on trial did not note itself before it took the profile";
    const nlohmann::json record = nlohmann::json::parse(noted, nullptr, false);
    EXPECT_EQ(record.is_object() ? record.value("pid", 0) : 0, peer.pid) << noted;
    ::close(client);
    ::close(listening);
    fs::remove(socketPath);
    ::close(held);
    // The profile free, the build on trial takes it and reports in.
    EXPECT_TRUE(waitUntil([&](const std::string&) { return fs::exists(startedMarker(location, "0.1.2")); },
                          "the build on trial to report in"));
}

// A launcher of another build (here the file the path held before a swap) holds the profile when
// the build on trial starts: the build on trial asks it to show itself, and must not take that
// answer for its own build's, which would count as its report (the trial kept on a start that
// never ran). The holder, its build no longer on disk, hands over; the start it hands over to
// leaves the profile to the trial, and the build on trial reports in only once the holder has
// let the profile go.
TEST_F(ProfileOwner, TheBuildOnTrialDoesNotTakeAnotherBuildHoldingTheProfileForItself) {
    startOne();
    ASSERT_TRUE(waitForLog("[app] platform API at")) << "the first launcher did not take the profile";
    swapTheInstalledFile();
    ASSERT_NO_FATAL_FAILURE(holdATrialOfTheInstalledBuild());
    faultLines.push_back("already holds this profile");
    leftToTrialAtMost = 1;
    startOne({"--updated-from", "0.1.1"});
    ASSERT_TRUE(waitForLog("[update] handed over to the build at"));
    ASSERT_TRUE(waitUntil([&](const std::string&) { return fs::exists(startedMarker(location, "0.1.2")); },
                          "the build on trial to report in"));
    EXPECT_EQ(starts.front()->wait(kStartEnds), std::optional<int>(0)) << "the launcher replaced did not end";
    // The holder's last line before it lets go of the profile comes before the report.
    const std::string text = zg::test::readBytes(log);
    const auto letGo = text.find("[app] shut-down: worker pools joined");
    const auto reported = text.find("[update] updated from 0.1.1 to 0.1.2");
    ASSERT_NE(reported, std::string::npos) << text;
    EXPECT_LT(letGo, reported) << "the build on trial reported in while another build held the profile\n" << text;
}

// A trial whose watcher is stopped (a frozen session, a debugger) and whose build never comes
// to answer: a start on its profile waits for it only within its own bound, then ends with one
// message and no window, long before the watcher's bound would end the trial: it is a process
// of the build on trial, which the verdict may yet put back.
TEST_F(ProfileOwner, AStartLeavesATrialWhoseBuildNeverAnswersWithinItsOwnBoundWithAMessage) {
    ASSERT_NO_FATAL_FAILURE(holdATrialOfTheInstalledBuild());
    leftToTrialAtMost = 1;
    // Its message is the one line at ERROR; a window would be the fault.
    faultLines.erase(std::find(faultLines.begin(), faultLines.end(), "Z ERROR "));
    faultLines.push_back("[app] platform API at");
    startOne();
    ASSERT_TRUE(waitForLog("0.1.2 is on trial; leaving this profile to it"));
    // Its wait for the trial is half a minute at most; its end comes right after.
    EXPECT_EQ(starts.back()->wait(kStartEnds), std::optional<int>(1));
    expectOneMessageThatTheTrialIsUndecided();
}

// The build on trial stops before its report (here at its start's settling, where it holds the
// update lock) while its watcher lives, and the player starts the launcher meanwhile: that start
// is a process of the build on trial. It runs no window of it, which the put-back at the
// watcher's bound would take from under it, but ends within its bound with one message. Once
// the verdict is in (the build on trial ended, the previous build put back, the watch gone) the
// next start runs the installed build.
TEST_F(ProfileOwner, AStartDuringATrialWhoseBuildIsStoppedRunsNoWindowThePutBackTakesAway) {
    ASSERT_NO_FATAL_FAILURE(holdATrialOfTheInstalledBuild());
    const fs::path hold = holdPipe();
    leftToTrialAtMost = 1;
    startOne({"--updated-from", "0.1.1"}, {{"ZG_TEST_UPDATE_HOLD", "settle:" + hold.string()}});
    {
        const int said = ::open(hold.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(said, 0);
        char step[16] = {};
        EXPECT_GT(::read(said, step, sizeof step - 1), 0);
        ::close(said);
        ASSERT_STREQ(step, "settle\n") << "the build on trial did not come to its settling";
    }
    const pid_t onTrial = static_cast<pid_t>(starts.front()->pid());
    ASSERT_EQ(::kill(onTrial, SIGSTOP), 0);
    // The start waits for the update lock the stopped build holds, in vain: that is the fault.
    faultLines = {"[app] platform API at"};
    startOne();
    EXPECT_EQ(starts.back()->wait(kStartEnds), std::optional<int>(1)) << "the start did not end";
    expectOneMessageThatTheTrialIsUndecided();

    // The watcher's verdict at its bound: the build on trial ended, the previous build back at
    // the path, the trial over.
    ::kill(onTrial, SIGKILL);
    EXPECT_TRUE(starts.front()->wait(kStartEnds).has_value());
    swapTheInstalledFile();
    endTheTrial();
    // The next start's lines alone.
    ASSERT_EQ(::truncate(log.c_str(), 0), 0);
    faultLines = {"another process keeps the launcher's files busy", "Z ERROR "};
    startOne();
    ASSERT_TRUE(waitForLog("[app] platform API at")) << "the next start did not take the profile";
    const std::vector<pid_t> running = zg::test::descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(running.front()), starts.back()->pid());
    for (const pid_t pid : zg::test::descendantsOf()) {
        std::error_code ec;
        const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
        EXPECT_EQ(exe.find(" (deleted)"), std::string::npos) << "process " << pid << " runs a build taken away: " << exe;
    }
}

// A start that waited while a trial was on (leaving the profile to it) finds, once the trial
// is over, another build at the install path than its own (put back or swapped in meanwhile):
// it takes the profile only to let go of it and starts the build on disk in its place.
TEST_F(ProfileOwner, AStartWhoseBuildWasSwappedWhileItWaitedGivesTheProfileToTheBuildOnDisk) {
    ASSERT_NO_FATAL_FAILURE(holdATrialOfTheInstalledBuild());
    leftToTrialAtMost = 1;
    startOne();
    ASSERT_TRUE(waitForLog("0.1.2 is on trial; leaving this profile to it"));
    swapTheInstalledFile();
    endTheTrial();
    // Logged once the profile is kept: by the start that waited, the fault; by the build it
    // handed over to, only after the hand-over.
    faultLines.push_back("[app] platform API at");
    ASSERT_TRUE(waitForLog("[update] handed over to the build at"));
    EXPECT_EQ(starts.front()->wait(30000), std::optional<int>(0));
    faultLines.pop_back();
    ASSERT_TRUE(waitForLog("[app] platform API at")) << "the build on disk did not take the profile";
    EXPECT_EQ(zg::test::descendantsRunning(fs::canonical(install / "zenvar-games")).size(), 1u);
}

// A launcher whose build is replaced at the install path while it runs (put back, or swapped in
// by another start), with no game or download of its own under way, ends and starts the build
// there in its place; that one takes the profile the first let go of, and is the only launcher
// left, none of them running from the file taken away.
TEST_F(ProfileOwner, ALauncherWhoseBuildIsReplacedOnDiskHandsOverToTheBuildThere) {
    startOne();
    ASSERT_TRUE(waitForLog("[app] platform API at"));
    const pid_t first = static_cast<pid_t>(starts.back()->pid());
    swapTheInstalledFile();
    ASSERT_TRUE(waitForLog("[update] handed over to the build at"));
    EXPECT_EQ(starts.back()->wait(kStartEnds), std::optional<int>(0)) << "the launcher replaced did not end";
    ASSERT_TRUE(waitForLog("[app] platform API at", 2)) << "the build on disk did not take the profile";
    const std::string text = zg::test::readBytes(log);
    EXPECT_EQ(zg::test::occurrences(text, "a launcher is already running on this profile"), 0u) << text;
    const std::vector<pid_t> running = zg::test::descendantsRunning(fs::canonical(install / "zenvar-games"));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_NE(running.front(), first);
    for (const pid_t pid : zg::test::descendantsOf()) {
        std::error_code ec;
        const std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
        EXPECT_EQ(exe.find(" (deleted)"), std::string::npos) << "process " << pid << " runs a build taken away: " << exe;
    }
}


// A start that was itself handed over (one --handed-over for each start of its chain that gave
// way) and then finds the build at the path replaced again (a put-back after the hand-over): it
// follows the change while its chain is short, passing one more --handed-over on, and past the
// bound it starts nothing and tells the player why in one message.
struct ChainCase {
    const char* name;
    int handOvers;       // of the chain before this start
    bool handsOverAgain;
};

class HandedOverStart : public ProfileOwner, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(HandedOverStart, FollowsTheBuildOnDiskOnlySoFar) {
    const ChainCase& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(holdATrialOfTheInstalledBuild());
    leftToTrialAtMost = 1;
    std::vector<std::string> chain(static_cast<std::size_t>(row.handOvers), "--handed-over");
    startOne(chain);
    ASSERT_TRUE(waitForLog("0.1.2 is on trial; leaving this profile to it"));
    swapTheInstalledFile();
    if (!row.handsOverAgain) faultLines.erase(std::find(faultLines.begin(), faultLines.end(), "Z ERROR "));
    endTheTrial();
    if (row.handsOverAgain) {
        faultLines.push_back("[app] platform API at");
        ASSERT_TRUE(waitForLog("changed again while this start was handed over; handing over to it"));
        ASSERT_TRUE(waitForLog("[update] handed over to the build at"));
        EXPECT_EQ(starts.front()->wait(kStartEnds), std::optional<int>(0));
        faultLines.pop_back();
        ASSERT_TRUE(waitForLog("[app] platform API at")) << "the build on disk did not take the profile";
        const std::vector<pid_t> running = zg::test::descendantsRunning(fs::canonical(install / "zenvar-games"));
        ASSERT_EQ(running.size(), 1u);
        const std::string command = zg::test::procText("/proc/" + std::to_string(running.front()) + "/cmdline");
        EXPECT_EQ(zg::test::occurrences(command, std::string("--handed-over") + '\0'),
                  static_cast<std::size_t>(row.handOvers + 1))
            << "the hand-over does not carry its chain on";
        return;
    }
    EXPECT_EQ(starts.front()->wait(kStartEnds), std::optional<int>(1));
    const std::string text = zg::test::readBytes(log);
    EXPECT_EQ(zg::test::occurrences(text, "Z ERROR "), 1u) << text;
    EXPECT_EQ(zg::test::occurrences(text, "hand-overs; this start ends: Zenvar Games was changed on disk again"), 1u)
        << text;
    EXPECT_EQ(zg::test::occurrences(text, "[update] handed over to the build at"), 0u) << text;
    EXPECT_TRUE(zg::test::descendantsRunning(fs::canonical(install / "zenvar-games")).empty());
}

INSTANTIATE_TEST_SUITE_P(ProfileOwner, HandedOverStart,
                         ::testing::Values(ChainCase{"OnceBefore", 1, true}, ChainCase{"TwiceBefore", 2, true},
                                           ChainCase{"AtTheBound", 3, false}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

} // namespace
