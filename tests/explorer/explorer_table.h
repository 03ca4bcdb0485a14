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

} // namespace zg::test::explorer
