#pragma once
// What the download manager asks before it changes or removes a game's folder: whether the
// game is running from it. On Linux a folder in use can still be renamed and deleted, so the
// refusal a locked folder would give has to be asked for. Called on worker and "io" threads.
#include "core/error.h"

#include <string>

namespace zg::services {

class RunningGames {
public:
    virtual bool isRunning(const std::string& gameId) const = 0;

protected:
    ~RunningGames() = default;
};

// What the game runner asks before it starts a game: the download manager refuses while that
// game's folder is being swapped. The swap in turn refuses a game that counts as running, so a
// game never starts from a folder that is being replaced. Called on "io" threads.
class LaunchGate {
public:
    virtual Result<void> launchAllowed(const std::string& gameId) const = 0;

protected:
    ~LaunchGate() = default;
};

} // namespace zg::services
