#pragma once
// The roads an update of 0.1.2 to 0.1.3 can take, each walked by real launchers: which 0.1.3
// is offered, how long its trial lasts, and whether an earlier run prepared it.
#include "tests/explorer/launcher_releases.h"

namespace zg::test::explorer {

enum class Road {
    Kept,          // a good 0.1.3, kept as soon as it reports in
    OnTrial,       // a good 0.1.3 whose trial lasts until the player closes its window
    PutBack,       // a 0.1.3 that ends in an error at its start: put back
    CrashPutBack,  // a 0.1.3 that crashes as soon as it has reported in: put back
    Staged,        // a good 0.1.3 an earlier run prepared; the player's start installs it
};

struct RoadSpec {
    Road road;
    const char* id;  // for test names
    LauncherRelease::Kind build;
    bool quickTrial;  // the trial ends as soon as the build reports in
    bool staged;      // prepared before the player's first start
    bool crashesAfterItsReport;
};

const RoadSpec& roadSpec(Road road);
inline constexpr Road kRoads[] = {Road::Kept, Road::OnTrial, Road::PutBack, Road::CrashPutBack, Road::Staged};

} // namespace zg::test::explorer
