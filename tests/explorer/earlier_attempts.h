#pragma once
// Records an earlier attempt at the same update leaves, made the way that attempt made them:
// by the update service itself (in the test's own process), stopped where a crash or a power
// cut stops it, so each record is one the launcher really writes.
#include <filesystem>
#include <string>

namespace zg::tools {
class LocalPlatformServer;
}

namespace zg::test::explorer {

// An earlier trial of `version` interrupted (its build and watcher ended by a crash or a power
// cut), and then the player's copy of the current build put over the folder by hand: the
// current build's files at their paths, while the hidden records of that trial stay.
bool leaveAnInterruptedTrialUnderACopiedBackBuild(tools::LocalPlatformServer& server,
                                                  const std::filesystem::path& install, const std::string& version);

// An earlier run that prepared `version` and left it for the next start to install, as the
// update flow does when it may not install at once (a game running, a late check).
bool leaveAPreparedUpdate(tools::LocalPlatformServer& server, const std::filesystem::path& install,
                          const std::filesystem::path& profile, const std::string& version);

// An earlier swap of `version` killed after it wrote its journal, before its first move.
bool leaveAJournalOfASwapKilledBeforeItsFirstMove(tools::LocalPlatformServer& server,
                                                  const std::filesystem::path& install, const std::string& version);

} // namespace zg::test::explorer
