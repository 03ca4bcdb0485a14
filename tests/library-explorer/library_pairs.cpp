#include "tests/library-explorer/library_pairs.h"

#include <cctype>

namespace zg::test::library {

const std::vector<RunPlan>& libraryPairs() {
    static const std::vector<RunPlan> pairs = {
        // The game folder immutable at the next start, and a file of the game unreadable there
        // too: the start fails at the folder, and says so in its own words (not "in use").
        {Road::Update, {{"swap remove#2", Fault::GameFolderImmutable}}, {{"#1", Fault::ReadFails}}},
        {Road::Update, {{"fetch chunk 12", Fault::GameFolderImmutable}}, {{"#5", Fault::ReadFails}}},
        {Road::Update, {{"rename game -> rollback", Fault::GameFolderImmutable}}, {{"#9", Fault::ReadFails}}},
        {Road::FreshInstall, {{"syncdir journals#6", Fault::GameFolderImmutable}}, {{"#3", Fault::ReadFails}}},
        // A second game planned at a step the road never reached, its job failed or paused before:
        // never queued, it is owed nothing.
        {Road::Update, {{"rename staging -> game", Fault::DiskFull}, {"swap remove#2", Fault::SecondGame}}, {}},
        {Road::FreshInstall, {{"syncdir staged/data", Fault::StagedFileDeleted}, {"fetch chunk 4", Fault::SecondGame}}, {}},
        {Road::Update, {{"syncdir stagedbuild#2", Fault::StagedFileLinked}, {"swap remove#3", Fault::SecondGame}}, {}},
        {Road::FreshInstall, {{"fetch manifest", Fault::Pause}, {"swap write#6", Fault::SecondGame}}, {}},
        // The same the other way round: the second game queued first, the first job then failed
        // or paused; the second is installed all the same.
        {Road::FreshInstall, {{"fetch chunk 0", Fault::SecondGame}, {"rename staging -> game", Fault::DiskFull}}, {}},
        {Road::FreshInstall, {{"fetch chunk 0", Fault::SecondGame}, {"syncdir journals", Fault::StagedFileDeleted}}, {}},
        {Road::Update, {{"fetch chunk 10", Fault::SecondGame}, {"syncdir rollbacks", Fault::StagedFileLinked}}, {}},
        {Road::FreshInstall, {{"fetch chunk 2", Fault::SecondGame}, {"fetch chunk 6", Fault::Pause}}, {}},
        {Road::Update, {{"fetch chunk 11", Fault::SecondGame}, {"fetch chunk 13", Fault::Pause}}, {}},
    };
    return pairs;
}

std::string pairName(const RunPlan& plan) {
    std::string name;
    for (char c : describe(plan)) {
        if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
        else if (!name.empty() && name.back() != '_') name.push_back('_');
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

void PrintTo(const RunPlan& plan, std::ostream* out) { *out << describe(plan); }

} // namespace zg::test::library
