#pragma once
// The player's starts of the launcher, as from a desktop: each in a session of its own, on a
// profile, with its output where the player's is (a file; or a pipe nobody reads any more, or
// one whose reader is gone). Every start is kept with the moment it came, for the invariant
// that each one ends in a window or a message.
#include "tests/explorer/explorer_install.h"
#include "tests/explorer/launcher_processes.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zg::test::explorer {

enum class Output {
    File,        // a file of its own
    FullPipe,    // a pipe already full that nobody reads (a pager not scrolled, a held terminal)
    ClosedPipe,  // a pipe whose reader has gone
};

struct PlayerStart {
    pid_t pid = 0;
    std::filesystem::path profile;
    std::filesystem::path output;  // the file its output went to (Output::File)
    Output kind = Output::File;
    std::chrono::steady_clock::time_point at;
    std::string why;  // what made it: "the player", "a second start", ...
    std::uintmax_t logAt = 0;  // the size of its profile's log when it came

    // A line at ERROR it wrote (to its output, or to its profile's log after it came).
    bool saidAnError(const std::filesystem::path& profileLog) const;
    // When it first wrote a line holding `text` to its own output (the line's time, which sorts
    // as text), or nothing: no such line, or an output that is no file.
    std::optional<std::string> loggedAt(const std::string& text) const;
};

class PlayerStarts {
public:
    PlayerStarts(const ExplorerInstall& world, std::vector<std::pair<std::string, std::string>> environment);
    ~PlayerStarts();
    PlayerStarts(const PlayerStarts&) = delete;
    PlayerStarts& operator=(const PlayerStarts&) = delete;

    // Starts the installed launcher; 0 when it could not be started (the reason is in `why`).
    pid_t start(const std::string& why, const std::filesystem::path& profile, Output output = Output::File,
                const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {});

    const std::vector<PlayerStart>& all() const { return starts_; }
    // What the starts wrote to their own output, one block per start.
    std::string outputs() const;

private:
    const ExplorerInstall& world_;
    std::vector<std::pair<std::string, std::string>> environment_;
    std::vector<PlayerStart> starts_;
    std::vector<int> heldPipes_;  // the write ends kept full, so they stay full
};

} // namespace zg::test::explorer
