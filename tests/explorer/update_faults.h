#pragma once
// What the machine and the player can do to an update at any step: a process killed, stopped
// or hung up; more starts; the next version offered; a record left from an earlier attempt; a
// set-aside copy deleted or made a link; a change refused (an immutable file, a read-only
// folder, a full disk); an output nobody reads; a file system mounted inside a work folder; the
// power cut; a program's start refused at a limit of processes.
// A fault is applied while the step is held; it says whether it could be applied there.
#include <functional>
#include <string>
#include <vector>

namespace zg::test::explorer {

class ExplorerRun;

struct UpdateFault {
    const char* name;      // as a player or a developer says it: "the watcher killed"
    bool smallVolume = false;  // the install must lie on a file system small enough to fill
    std::function<bool(ExplorerRun&)> apply;  // false: nothing to apply it to at this step
    bool cutsThePower = false;  // the run records what the launchers sync, for the cut
    std::string id() const;
};

// The faults the seeded runs draw from. Appending one changes every seed's run, so a fault
// only the table needs goes in tableOnlyFaults(), and the fixed seeds keep their runs.
const std::vector<UpdateFault>& updateFaults();
const std::vector<UpdateFault>& tableOnlyFaults();
// Either list's.
const UpdateFault* faultById(const std::string& id);

} // namespace zg::test::explorer
