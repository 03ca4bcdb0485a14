/*
 * Pairs each step a clean run meets with the faults that can bite there, giving one test row for
 * each pair. libraryTable walks the roads, has seenOf unpack a step's five flags, hands them to
 * faultsAt and drops the rows isKnownBroken matches. Which faults come out depends on the flags,
 * the road and the start of the step's name ("fetch ", "swap "), so no run is needed to build the
 * table. The step lists are observations: a change in the order or number of the pipeline's disk
 * changes, or in the test builds' chunks, makes them stale.
 */
#include "tests/library-explorer/library_table.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace zg::test::library {

namespace {

// Observed on a clean run of each road (LibraryExplorerSteps prints them anew when they change).
const std::vector<TableStep> kFreshInstallSteps = {
    {"fetch release", "00000"},
    {"fetch manifest", "00000"},
    {"syncdir library", "00000"},
    {"syncdir meta", "00000"},
    {"syncdir chunks", "00000"},
    {"syncdir stagedbuild", "00000"},
    {"syncdir staged", "00000"},
    {"syncdir staged#2", "00000"},
    {"syncdir staged#3", "01000"},
    {"syncdir staged/bin", "01000"},
    {"syncdir staged/data", "01000"},
    {"fetch chunk 0", "01000"},
    {"fetch chunk 1", "01000"},
    {"fetch chunk 2", "01000"},
    {"sync staged/bin/explore", "11000"},
    {"fetch chunk 3", "01000"},
    {"fetch chunk 4", "01000"},
    {"fetch chunk 5", "01000"},
    {"sync staged/data/a.dat", "11000"},
    {"fetch chunk 6", "01000"},
    {"sync staged/readme.txt", "11000"},
    {"sync progress.tmp", "11000"},
    {"syncdir stagedbuild#2", "01001"},
    {"syncdir staged/bin#2", "01001"},
    {"syncdir staged/data#2", "01001"},
    {"syncdir staged#4", "01001"},
    {"syncdir meta#2", "01001"},
    {"rename staged -> staging", "11001"},
    {"syncdir stagings", "01001"},
    {"syncdir stagedbuild#3", "01001"},
    {"syncdir meta#3", "01001"},
    {"swap write", "01001"},
    {"syncdir meta#4", "01001"},
    {"sync journal.tmp", "11001"},
    {"syncdir journals", "01001"},
    {"swap write#2", "01001"},
    {"sync journal.tmp#2", "11001"},
    {"syncdir journals#2", "01001"},
    {"swap rename", "01001"},
    {"rename staging -> game", "11001"},
    {"syncdir library#2", "00101"},
    {"syncdir stagings#2", "00101"},
    {"swap write#3", "00101"},
    {"sync journal.tmp#3", "10101"},
    {"syncdir journals#3", "00101"},
    {"swap write#4", "00101"},
    {"sync savedrecord.tmp", "10101"},
    {"syncdir journals#4", "00101"},
    {"swap write#5", "00101"},
    {"syncdir meta#5", "00101"},
    {"sync record.tmp", "10101"},
    {"syncdir records", "00101"},
    {"swap database", "00101"},
    {"swap write#6", "00101"},
    {"sync journal.tmp#4", "10101"},
    {"syncdir journals#5", "00101"},
    {"swap remove", "00101"},
    {"syncdir journals#6", "00101"},
    {"swap remove#2", "00101"},
    {"syncdir rollbacks", "00101"},
    {"swap remove#3", "00101"},
    {"syncdir journals#7", "00101"},
};

// The game folder's flag (the third) is 0 between the two renames: the old build has left and the
// new one has not arrived, so no immutable game folder is tried there. The staged flag (the
// second) outlasts the second rename because the build set aside counts too; it falls after "swap
// remove#2". Fetches start at chunk 10 because chunkName counts through both builds: 0 to 6 are
// the first build's, and 7 to 9 repeat its executable.
const std::vector<TableStep> kUpdateSteps = {
    {"fetch release", "00110"},
    {"fetch manifest", "00110"},
    {"syncdir meta", "00110"},
    {"syncdir chunks", "00110"},
    {"syncdir stagedbuild", "00110"},
    {"syncdir staged", "00110"},
    {"syncdir staged#2", "00110"},
    {"syncdir staged/data", "01110"},
    {"fetch chunk 10", "01110"},
    {"fetch chunk 11", "01110"},
    {"fetch chunk 12", "01110"},
    {"sync staged/data/a.dat", "11110"},
    {"fetch chunk 13", "01110"},
    {"fetch chunk 14", "01110"},
    {"sync staged/data/b.dat", "11110"},
    {"sync progress.tmp", "11110"},
    {"syncdir stagedbuild#2", "01111"},
    {"syncdir staged/bin", "01101"},
    {"syncdir staged/data#2", "01101"},
    {"syncdir staged#3", "01101"},
    {"syncdir meta#2", "01101"},
    {"rename staged -> staging", "11101"},
    {"syncdir stagings", "01101"},
    {"syncdir stagedbuild#3", "01101"},
    {"swap write", "01101"},
    {"sync journal.tmp", "11101"},
    {"syncdir journals", "01101"},
    {"swap rename", "01101"},
    {"rename game -> rollback", "11101"},
    {"syncdir rollbacks", "01001"},
    {"syncdir library", "01001"},
    {"swap write#2", "01001"},
    {"sync journal.tmp#2", "11001"},
    {"syncdir journals#2", "01001"},
    {"swap rename#2", "01001"},
    {"rename staging -> game", "11001"},
    {"syncdir library#2", "01101"},
    {"syncdir stagings#2", "01101"},
    {"swap write#3", "01101"},
    {"sync journal.tmp#3", "11101"},
    {"syncdir journals#3", "01101"},
    {"swap write#4", "01101"},
    {"sync savedrecord.tmp", "11101"},
    {"syncdir journals#4", "01101"},
    {"swap write#5", "01101"},
    {"sync record.tmp", "11101"},
    {"syncdir records", "01101"},
    {"swap database", "01101"},
    {"swap write#6", "01101"},
    {"sync journal.tmp#4", "11101"},
    {"syncdir journals#5", "01101"},
    {"swap remove", "01101"},
    {"syncdir journals#6", "01101"},
    {"swap remove#2", "01101"},
    {"syncdir rollbacks#2", "00101"},
    {"swap remove#3", "00101"},
    {"syncdir journals#7", "00101"},
};

// Nothing is staged and nothing fetched here, so neither the staged-file faults nor the network's
// apply. The game folder's flag falls once the folder is renamed to the trash.
const std::vector<TableStep> kUninstallSteps = {
    {"syncdir meta", "00100"},
    {"sync uninstalljournal.tmp", "10100"},
    {"syncdir uninstalls", "00100"},
    {"swap uninstall_row_removed", "00100"},
    {"syncdir meta#2", "00100"},
    {"rename game -> trash", "10100"},
    {"syncdir library", "00000"},
    {"syncdir trashdir", "00000"},
    {"swap remove", "00000"},
    {"syncdir uninstalls#2", "00000"},
};

// The requests where the network's faults go: the manifest, and of the chunks the first, one
// mid-way and the last (the faults are the same at every chunk; the table stays small).
bool networkFaultsGoAt(const std::string& step, Road road) {
    if (step == "fetch manifest") return true;
    std::vector<std::string> chunks;
    for (const auto& seen : stepsOf(road))
        if (std::string_view(seen.step).starts_with("fetch chunk ")) chunks.push_back(seen.step);
    // The empty check comes first because front() and back() need an element, and an uninstall has
    // no chunks. A fresh install's seven chunks give 0, 3 (7 / 2 = 3) and 6; an update's five give
    // 10, 12 and 14.
    return !chunks.empty() && (step == chunks.front() || step == chunks[chunks.size() / 2] || step == chunks.back());
}

// Fills StepSeen by position, so the flags' order must stay that of its fields, and a bites string
// must hold five characters. "11001" reads as can fail, staged file, no game folder, no later
// read, checked chunks kept.
StepSeen seenOf(const TableStep& step) {
    const std::string bites = step.bites;
    return {step.step, bites[0] == '1', bites[1] == '1', bites[2] == '1', bites[3] == '1', bites[4] == '1'};
}

} // namespace

const std::vector<TableStep>& stepsOf(Road road) {
    switch (road) {
    case Road::FreshInstall: return kFreshInstallSteps;
    case Road::Update: return kUpdateSteps;
    case Road::Uninstall: return kUninstallSteps;
    }
    // Reached only with a value outside the enum; the switch has no default, so a compiler can
    // warn when a new road lacks a case.
    return kFreshInstallSteps;
}

// For example, "fetch chunk 0" of a fresh install ("01000") gets 19 faults: the kill and the power
// cut, three on the staged file, the changed library, eight player's actions and five of the
// network. "syncdir library" of an uninstall ("00000") gets three: the kill, the power cut and the
// mount.
std::vector<Fault> faultsAt(const StepSeen& step, Road road) {
    std::vector<Fault> out{Fault::Kill, Fault::PowerCut};
    if (step.canFail) out.push_back(Fault::DiskFull);
    if (step.stagedFile) {
        out.push_back(Fault::StagedFileDeleted);
        out.push_back(Fault::StagedFileLinked);
        out.push_back(Fault::LinkedAtTheNextStart);
    }
    if (step.gameFolder) out.push_back(Fault::GameFolderImmutable);
    if (road != Road::FreshInstall) out.push_back(Fault::MountInside);
    // An update stays in its game's library; only a new install takes the library setting.
    if (road == Road::FreshInstall) out.push_back(Fault::LibraryChanged);
    // This fault waits for a read in the same start, so after the last read it could not land. In
    // the lists above only the update's steps carry the flag, up to "syncdir stagedbuild#2".
    if (step.readLater) out.push_back(Fault::ReadFails);
    // The next start reads back the chunks kept checked, and an update the installed files it takes.
    if (step.stagedFile && (step.checkedKept || road == Road::Update)) out.push_back(Fault::ReadFailsAtTheNextStart);
    // The player's buttons (a second launcher, a second game queued) meet the job mid-download
    // (at each request the platform answers) and mid-swap (at each of its steps).
    if (road != Road::Uninstall && (step.step.starts_with("fetch ") || step.step.starts_with("swap ")))
        for (Fault action : {Fault::Pause, Fault::Resume, Fault::Cancel, Fault::Verify, Fault::Uninstall, Fault::Play,
                             Fault::SecondStart, Fault::SecondGame})
            out.push_back(action);
    if (networkFaultsGoAt(step.step, road))
        for (Fault fault : {Fault::ConnectionCut, Fault::BytesCorrupted, Fault::TokenExpired, Fault::ServerBusy,
                            Fault::NetworkGone})
            // The manifest's request carries no chunk token.
            if (fault != Fault::TokenExpired || step.step.starts_with("fetch chunk ")) out.push_back(fault);
    return out;
}

const std::vector<KnownBroken>& knownBrokenRows() {
    // Each still breaks its invariant on the code of today; a row mended comes back into the
    // table by leaving this list (the seeded run draws them all the while).
    static const std::vector<KnownBroken> rows = {
    };
    return rows;
}

// Step names are compared whole, turn included: an entry for "swap write" leaves "swap write#2" in
// the table. An entry with no steps covers its fault on the whole road.
bool isKnownBroken(const TableRow& row) {
    for (const auto& known : knownBrokenRows())
        if (known.road == row.road && known.fault == row.fault &&
            (known.steps.empty() || std::find(known.steps.begin(), known.steps.end(), row.step) != known.steps.end()))
            return true;
    return false;
}

std::vector<TableRow> libraryTable() {
    std::vector<TableRow> rows;
    for (Road road : {Road::FreshInstall, Road::Update, Road::Uninstall})
        for (const auto& step : stepsOf(road))
            for (Fault fault : faultsAt(seenOf(step), road))
                if (TableRow row{road, step.step, fault}; !isKnownBroken(row)) rows.push_back(row);
    return rows;
}

// A run of other characters becomes one "_", with none at either end: "rename staging -> game"
// gives "rename_staging_game" and "swap write#2" gives "swap_write_2". The double "__" therefore
// never occurs inside the step's part. Steps that differ only in punctuation would share a name.
std::string rowName(const TableRow& row) {
    std::string step;
    for (char c : row.step) {
        // isalnum is undefined for a negative char, hence the cast.
        const bool kept = std::isalnum(static_cast<unsigned char>(c));
        if (kept) step.push_back(c);
        else if (!step.empty() && step.back() != '_') step.push_back('_');
    }
    while (!step.empty() && step.back() == '_') step.pop_back();
    return std::string(roadName(row.road)) + "__" + step + "__" + faultName(row.fault);
}

// gtest finds this by argument-dependent lookup, so it must stay in TableRow's namespace.
void PrintTo(const TableRow& row, std::ostream* out) {
    *out << roadName(row.road) << ", " << faultName(row.fault) << " at " << row.step;
}

} // namespace zg::test::library
