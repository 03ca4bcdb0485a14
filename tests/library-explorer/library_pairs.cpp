#include "tests/library-explorer/library_pairs.h"

#include <cctype>

namespace zg::test::library {

const std::vector<FaultPair>& libraryPairs() {
    static const std::vector<FaultPair> pairs = {
        // The game folder immutable at the next start, and a file of the game unreadable there
        // too: the start fails at the folder, and says so in its own words (not "in use").
        {{Road::Update, {{"swap remove#2", Fault::GameFolderImmutable}}, {{"#1", Fault::ReadFails}}}, false},
        {{Road::Update, {{"fetch chunk 12", Fault::GameFolderImmutable}}, {{"#5", Fault::ReadFails}}}, false},
        {{Road::Update, {{"rename game -> rollback", Fault::GameFolderImmutable}}, {{"#9", Fault::ReadFails}}}, false},
        {{Road::FreshInstall, {{"syncdir journals#6", Fault::GameFolderImmutable}}, {{"#3", Fault::ReadFails}}}, false},
        // A second game planned at a step the road never reached, its job failed or paused before:
        // never queued, it is owed nothing.
        {{Road::Update, {{"rename staging -> game", Fault::DiskFull}, {"swap remove#2", Fault::SecondGame}}, {}}, false},
        {{Road::FreshInstall, {{"syncdir staged/data", Fault::StagedFileDeleted}, {"fetch chunk 4", Fault::SecondGame}}, {}}, false},
        {{Road::Update, {{"syncdir stagedbuild#2", Fault::StagedFileLinked}, {"swap remove#3", Fault::SecondGame}}, {}}, false},
        {{Road::FreshInstall, {{"fetch manifest", Fault::Pause}, {"swap write#6", Fault::SecondGame}}, {}}, false},
        // The same the other way round: the second game queued first, the first job then failed
        // or paused; the second is installed all the same.
        {{Road::FreshInstall, {{"fetch chunk 0", Fault::SecondGame}, {"rename staging -> game", Fault::DiskFull}}, {}}},
        {{Road::FreshInstall, {{"fetch chunk 0", Fault::SecondGame}, {"syncdir journals", Fault::StagedFileDeleted}}, {}}},
        {{Road::Update, {{"fetch chunk 10", Fault::SecondGame}, {"syncdir rollbacks", Fault::StagedFileLinked}}, {}}},
        {{Road::FreshInstall, {{"fetch chunk 2", Fault::SecondGame}, {"fetch chunk 6", Fault::Pause}}, {}}},
        {{Road::Update, {{"fetch chunk 11", Fault::SecondGame}, {"fetch chunk 13", Fault::Pause}}, {}}},
        // Paused and resumed mid-download, then a power cut before a staged file's sync: the
        // progress record kept at the pause lists chunks of that file the disk never held, and
        // those are fetched again; no chunk the disk did hold is.
        {{Road::Update, {{"fetch chunk 11", Fault::Resume}, {"sync staged/data/a.dat", Fault::PowerCut}}, {}}},
        // A recovery at the next start (or a rollback) that meets a second fault while it moves
        // the build back, puts the previous version or its record back, or reads a journal a
        // failed write left behind the swap.
        // The rename back after a failed move leaves the previous version in both places: the
        // game folder is not the new build, which stays whole in staging.
        {{Road::Update, {{"rename staging -> game", Fault::DiskFull}, {"syncdir rollbacks#2", Fault::PowerCut}}, {}}},
        // A write of the journal that fails stops the swap and undoes it; a cut while it does,
        // or a folder that cannot move back at the next start, leaves what recovery reads right.
        {{Road::FreshInstall, {{"sync journal.tmp#2", Fault::DiskFull}, {"syncdir journals#2", Fault::PowerCut}}, {}}},
        {{Road::Update, {{"sync journal.tmp#2", Fault::DiskFull}, {"syncdir library#2", Fault::PowerCut}}, {}}},
        {{Road::FreshInstall, {{"sync journal.tmp#3", Fault::DiskFull}, {"rename game -> staged", Fault::GameFolderImmutable}}, {}}},
        // The previous install record cannot be written back at the next start.
        {{Road::Update, {{"swap database", Fault::PowerCut}}, {{"sync record.tmp", Fault::DiskFull}}}},
        // The build in the game folder cannot go back beside its progress record at the next start.
        {{Road::Update, {{"syncdir stagings#2", Fault::ReadFailsAtTheNextStart}}, {{"rename game -> staged", Fault::DiskFull}}}},
        {{Road::Update, {{"syncdir journals#3", Fault::MountInside}}, {{"rename game -> staged", Fault::DiskFull}}}},
        // The build whole in staging cannot go back at the next start's housekeeping.
        {{Road::FreshInstall, {{"sync journal.tmp", Fault::Kill}}, {{"rename staging -> staged", Fault::DiskFull}}}},
        {{Road::FreshInstall, {{"syncdir stagedbuild#3", Fault::LinkedAtTheNextStart}}, {{"rename staging -> staged", Fault::DiskFull}}}},
        {{Road::FreshInstall, {{"syncdir meta#3", Fault::LibraryChanged}}, {{"rename staging -> staged", Fault::DiskFull}}}},
    };
    return pairs;
}

std::string pairName(const FaultPair& pair) {
    std::string name;
    for (char c : describe(pair.plan)) {
        if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
        else if (!name.empty() && name.back() != '_') name.push_back('_');
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

void PrintTo(const FaultPair& pair, std::ostream* out) { *out << describe(pair.plan); }

} // namespace zg::test::library
