#pragma once
// The fixed table CI runs: every step of every road with the faults that can meet any step (the
// process there killed or hung up, a second start), a process stopped at the steps that hold a
// lock or the profile, and each other fault at the steps where it bites; every case an update
// was once seen to break is one of its rows.
#include "tests/explorer/explorer_run.h"
#include "tests/explorer/update_faults.h"

#include <ostream>
#include <string>
#include <vector>

namespace zg::test::explorer {

struct TableRow {
    Road road;
    const UpdateStep* step;
    const UpdateFault* fault;
    std::string name() const;  // "kept__swap_the_executable_in__killed"
    RunPlan plan() const;
};

std::vector<TableRow> explorerTable();
// How gtest names a row in its messages.
void PrintTo(const TableRow& row, std::ostream* out);

// Runs of CI (a row by its name, a fixed seed as "seed_<n>") that still break one invariant on
// the code of today, and why: that invariant's breaks are left out of their verdict, every
// other still counts. A run mended leaves the list; the long seeded runs count every break.
struct KnownBroken {
    const char* run;
    int invariant;
    const char* why;
};
const std::vector<KnownBroken>& knownBrokenRuns();
// The lines of `broken` ("invariant <n> (...): ...") no known break of `run` accounts for; the
// known ones go to `known`.
std::vector<std::string> breaksNotKnown(const std::string& run, const std::vector<std::string>& broken,
                                        std::vector<std::string>& known);

} // namespace zg::test::explorer
