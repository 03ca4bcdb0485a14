/*
 * Starts the launcher with posix_spawn under a chosen kind of output and reads back what each
 * start wrote. start() notes how long the profile's log already is, sets up the output, merges the
 * environment, spawns, and records the start; a start that fails returns 0 and leaves no record.
 * The records answer from the files themselves, read anew at each call, so an answer can change
 * while the launcher still writes.
 */
#include "tests/explorer/player_starts.h"

#include "tests/services/selfupdate_fixture.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

// Goes through a map, so each name comes out once and a later value replaces an earlier one: A=1
// followed by A=2 gives only A=2. An inherited entry without '=' is left out.
std::vector<std::string> mergedEnvironment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::map<std::string, std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const auto equals = entry.find('=');
        if (equals != std::string::npos) entries[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    for (const auto& [name, value] : added) entries[name] = value;
    std::vector<std::string> out;
    for (const auto& [name, value] : entries) out.push_back(name + "=" + value);
    return out;
}

// Writes into the pipe until it takes no more: the next write of the start waits for a reader.
void fill(int writeEnd) {
    // O_NONBLOCK lets the loop end with a failed write once the pipe is full, instead of hanging
    // the test. The old flags must come back afterwards: they belong to the open pipe, which the
    // launcher's stdout and stderr share, and its writes are meant to block.
    const int flags = ::fcntl(writeEnd, F_GETFL);
    ::fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (::write(writeEnd, block.data(), block.size()) > 0) {
    }
    ::fcntl(writeEnd, F_SETFL, flags);
}

} // namespace

PlayerStarts::PlayerStarts(const ExplorerInstall& world, std::vector<std::pair<std::string, std::string>> environment)
    : world_(world), environment_(std::move(environment)) {}

PlayerStarts::~PlayerStarts() {
    for (const int fd : heldPipes_) ::close(fd);
}

pid_t PlayerStarts::start(const std::string& why, const fs::path& profile, Output output,
                          const std::vector<std::pair<std::string, std::string>>& extraEnvironment) {
    PlayerStart start;
    start.profile = profile;
    start.kind = output;
    start.why = why;
    std::error_code ec;
    // A log that does not exist yet sets ec; the offset is then 0, so whatever the log holds later
    // counts for this start.
    start.logAt = fs::file_size(world_.logOf(profile), ec);
    if (ec) start.logAt = 0;
    int out = -1;
    if (output == Output::File) {
        // Failed starts are not in starts_, so the next one takes the same number and O_TRUNC
        // empties the file.
        start.output = world_.folder() / ("start-" + std::to_string(starts_.size() + 1) + ".txt");
        out = ::open(start.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } else {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return 0;
        out = ends[1];
        if (output == Output::FullPipe) {
            fill(ends[1]);
            heldPipes_.push_back(ends[0]);  // never read, never closed while the run lasts
        } else {
            ::close(ends[0]);
        }
    }
    if (out < 0) return 0;

    std::vector<std::string> args = {world_.executable().string(), "--profile", profile.string(), "--config",
                                     world_.config().string(), "--window", "800x600"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto extra = environment_;
    // Appended last so that this start's own values win over those given to the constructor.
    extra.insert(extra.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<std::string> environment = mergedEnvironment(extra);
    std::vector<char*> envp;
    // argv and envp point into these strings, so neither vector of strings may change before
    // posix_spawn returns.
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals survive an exec; without these two sets the launcher would
    // inherit the test's.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // As from a desktop: a session of its own, no terminal of the test's.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out);
    if (rc != 0) return 0;
    start.pid = pid;
    start.at = std::chrono::steady_clock::now();
    starts_.push_back(start);
    return pid;
}

// Only the log past logAt counts, since what came before it belongs to earlier starts: with logAt
// 500, a log of 500 bytes or fewer is not searched at all.
bool PlayerStart::saidAnError(const fs::path& profileLog) const {
    const std::string ownOutput = kind == Output::File ? readBytes(output) : std::string();
    const std::string log = readBytes(profileLog);
    return ownOutput.find(" ERROR ") != std::string::npos ||
           (log.size() > logAt && log.find(" ERROR ", logAt) != std::string::npos);
}

std::optional<std::string> PlayerStart::loggedAt(const std::string& text) const {
    if (kind != Output::File) return std::nullopt;
    const std::string ownOutput = readBytes(output);
    const std::size_t at = ownOutput.find(text);
    if (at == std::string::npos) return std::nullopt;
    // Steps back to the start of the matching line, then cuts at its first space: in "a\n12:00:01
    // INFO ready", looking for "ready" gives lineStart 2 and the result "12:00:01".
    const std::size_t lineStart = ownOutput.rfind('\n', at) == std::string::npos ? 0 : ownOutput.rfind('\n', at) + 1;
    return ownOutput.substr(lineStart, ownOutput.find(' ', lineStart) - lineStart);
}

std::string PlayerStarts::outputs() const {
    std::string text;
    for (const PlayerStart& start : starts_) {
        text += "--- " + start.why + " (process " + std::to_string(start.pid) + ")";
        if (start.kind == Output::File)
            text += ":\n" + readBytes(start.output);
        else
            text += start.kind == Output::FullPipe ? ": its output a full pipe\n" : ": its output a closed pipe\n";
    }
    return text;
}

} // namespace zg::test::explorer
