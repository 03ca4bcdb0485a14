#pragma once
// What must hold after every explorer run, as the player would state it; each check looks at
// the install, the processes and what the player saw, never at the update's own records of
// its progress (it reads a record only to learn which trial is on and what it would go back to).
// A check gives the breaks it found, one line each; none when it holds.
#include "tests/explorer/build_ledger.h"
#include "tests/explorer/explorer_install.h"
#include "tests/explorer/player_starts.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zg::test::explorer {

// 1. The install is one whole build: every file of one version (and nothing of another), and
// that build runs (it answers its probe with that version). `version` gets the build's. (On a
// road whose new build moved the player's database on, the build there finds it as the player
// left it: player_database.h.)
std::vector<std::string> installIsOneWholeBuild(const std::filesystem::path& install, BuildLedger& ledger,
                                                std::string* version = nullptr);

// 2. While a trial is undecided, a whole way back exists: the build it would go back to can
// be put together from the install's files and their set-aside copies. `stateHome` holds the
// verdicts a folder that refused them left elsewhere.
std::vector<std::string> anUndecidedTrialHasAWholeWayBack(const std::filesystem::path& install,
                                                          const std::filesystem::path& stateHome, BuildLedger& ledger);

// 3. Every start ends within a bound, with a window or one clear message.
inline constexpr std::chrono::seconds kStartBound{60};
struct StartOutcome {
    const PlayerStart* start = nullptr;
    std::optional<std::chrono::steady_clock::time_point> endedAt;  // or seen holding the profile
    bool holdsTheProfile = false;  // it runs, and answers on its profile with its window
    bool windowOnItsProfile = false;  // a launcher answers on its profile now
    bool excused = false;          // a fault ended it (killed, or a window closed by a hang-up)
    bool stoppedForAWhile = false;  // a fault stopped it: its time stood still meanwhile
};
std::vector<std::string> everyStartEndedInAWindowOrAMessage(const std::vector<StartOutcome>& outcomes,
                                                            const ExplorerInstall& world);

// 4. Nothing outside the install, its work folders and the profile is written or removed.
std::vector<std::string> nothingOutsideWasTouched(const ExplorerInstall& world);

// 5 (its half that looks at the install): after the next version was offered with the fault
// gone, the install is that version, whole. The driver offers it and starts the player.
std::vector<std::string> theNextVersionWasInstalled(const std::filesystem::path& install, BuildLedger& ledger,
                                                    const std::string& next);

// 6. No launcher runs a build other than the one installed (which, while a trial is on, is the
// build on trial): each of `launchers` runs the executable at the install's path (or a copy
// of the same build's), never another build's deleted or replaced there since it started.
std::vector<std::string> everyLauncherRunsTheInstalledBuild(const std::filesystem::path& install,
                                                            const std::vector<pid_t>& launchers, BuildLedger& ledger);

} // namespace zg::test::explorer
