#pragma once
// The update check a launcher with a window makes at its start, as its log lines about the
// update tell it. Every check a run does not let through fails and says so, and every check let
// through ends in a line too (it waits, it is skipped, it cannot update itself here, it failed,
// it was prepared for the next start, or it installed), so a run knows when each launcher has
// decided, without waiting for time. One that waits for the launcher's own trial is looked for again once that is decided.
#include <string>
#include <vector>

namespace zg::test::explorer {

enum class UpdateCheck {
    Undecided,   // not checked yet, or still working on what it found
    Decided,     // nothing more comes of it
    WaitsForItsTrial,  // a release waits until the build's own trial is decided; then it checks again
    Restarting,  // it installed an update and is on its way to the new build
};

UpdateCheck updateCheckOf(const std::vector<std::string>& updateLines);

} // namespace zg::test::explorer
