#pragma once
// The steps of each road as a clean run meets them (observed, and checked against a fresh
// observation by a test of their own), and the fixed table CI runs: every step with the faults
// any step meets (a kill, a power cut), and each other fault at the steps where it bites.
#include "tests/library-explorer/library_steps.h"
#include "tests/library-explorer/library_world.h"

#include <ostream>
#include <string>
#include <vector>

namespace zg::test::library {

// A step as observed, with the faults that bite there
// ("<canFail><stagedFile><gameFolder><readLater><checkedKept>").
struct TableStep {
    const char* step;
    const char* bites;
};
const std::vector<TableStep>& stepsOf(Road road);

struct TableRow {
    Road road;
    std::string step;
    Fault fault;
};
// The faults that bite at a step of the road (a mount inside the game folder stands from the
// road's beginning, so only where a game is installed before it; the network's faults at the
// manifest and at the road's first, middle and last chunk).
std::vector<Fault> faultsAt(const StepSeen& step, Road road);
// Every row, those known to break an invariant still left out.
std::vector<TableRow> libraryTable();
// Rows left out of the table because they still break an invariant: the fault at each of
// `steps` of the road (every step when empty), the invariant it breaks, and why.
struct KnownBroken {
    Road road;
    Fault fault;
    std::vector<std::string> steps;
    const char* invariant;
    const char* why;
};
bool isKnownBroken(const TableRow& row);
const std::vector<KnownBroken>& knownBrokenRows();

// "<road>__<step>__<fault>" with every character a test name cannot hold made "_".
std::string rowName(const TableRow& row);
// How gtest shows a row.
void PrintTo(const TableRow& row, std::ostream* out);

} // namespace zg::test::library
