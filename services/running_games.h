#pragma once
// What the download manager asks before it changes or removes a game's folder: whether the
// game is running from it. On Linux a folder in use can still be renamed and deleted, so the
// refusal a locked folder would give has to be asked for. Called on worker and "io" threads.
#include <string>

namespace zg::services {

class RunningGames {
public:
    virtual bool isRunning(const std::string& gameId) const = 0;

protected:
    ~RunningGames() = default;
};

} // namespace zg::services
