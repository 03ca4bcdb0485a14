#pragma once
// The steps of an update, in the order the launchers take them: offer, download, unpack, each
// part of the swap, the relaunch, the trial's start, its report, its verdict, each step of a
// keep and of a put-back, and the clean-up. A step is a change one process makes to the
// install (as the shim tells it: a rename, a link, a removal, a write, a lock taken, a start),
// or a request the server holds (the offer, the download).
#include "tests/explorer/step_tracer.h"
#include "tests/explorer/update_roads.h"

#include <string>
#include <vector>

namespace zg::test::explorer {

// The nth step (counted from when it is looked for) of `role` doing `op` on names `pattern`
// fits: one path ("zenvar-games.zg-old"), or two as "from -> to". In a pattern "*" stands for
// any part of one name, "**" for any part of a path.
struct StepPattern {
    Role role;
    const char* op;
    const char* pattern;
    int nth = 1;
    bool fits(const FileStep& step) const;
};

struct UpdateStep {
    const char* name;  // as a developer says it: "swap: the executable in"
    std::vector<Road> roads;  // the roads that pass it
    StepPattern file;
    const char* request = nullptr;  // held at the server instead: the path of its request
    std::string id() const;         // the name as a test name: "swap_the_executable_in"
};

const std::vector<UpdateStep>& updateSteps();
const UpdateStep* stepById(const std::string& id);
bool onRoad(const UpdateStep& step, Road road);

// A glob as StepPattern says.
bool globMatches(const char* pattern, const char* text);

} // namespace zg::test::explorer
