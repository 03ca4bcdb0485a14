#pragma once
// The roads an update of 0.1.2 to 0.1.3 can take, each walked by real launchers: which 0.1.3
// is offered, how long its trial lasts, whether it moves the player's database on, and whether
// an earlier run prepared it.
#include "tests/explorer/launcher_releases.h"

namespace zg::test::explorer {

enum class Road {
    Kept,          // a good 0.1.3, kept as soon as it reports in
    OnTrial,       // a good 0.1.3 whose trial lasts until the player closes its window
    PutBack,       // a 0.1.3 that ends in an error at its start: put back
    CrashPutBack,  // a 0.1.3 that crashes as soon as it has reported in: put back
    Staged,        // a good 0.1.3 an earlier run prepared; the player's start installs it
    // A 0.1.3 with one more migration of the profile's database, which it moves on to a schema
    // 0.1.2 does not read, and which crashes as soon as it has reported in: put back.
    MigratedPutBack,
};

struct RoadSpec {
    Road road;
    const char* id;  // for test names
    LauncherRelease::Kind build;
    bool quickTrial;  // the trial ends as soon as the build reports in
    bool staged;      // prepared before the player's first start
    bool crashesAfterItsReport;
    bool movesTheDatabaseOn = false;  // as the build on trial reports in, its database is a schema further
};

const RoadSpec& roadSpec(Road road);
// The roads the seeded runs draw from; a road only the table walks is not among them, so the
// fixed seeds keep their runs.
inline constexpr Road kRoads[] = {Road::Kept, Road::OnTrial, Road::PutBack, Road::CrashPutBack, Road::Staged};

} // namespace zg::test::explorer
