#include "tests/library-explorer/library_table.h"

#include <algorithm>
#include <cctype>

namespace zg::test::library {

namespace {

// Observed on a clean run of each road (LibraryExplorerSteps prints them anew when they change).
const std::vector<TableStep> kFreshInstallSteps = {
    {"fetch release", "000"},
    {"fetch manifest", "000"},
    {"syncdir library", "000"},
    {"syncdir meta", "000"},
    {"syncdir chunks", "000"},
    {"syncdir stagedbuild", "000"},
    {"syncdir staged", "000"},
    {"syncdir staged#2", "000"},
    {"syncdir staged#3", "010"},
    {"syncdir staged/bin", "010"},
    {"syncdir staged/data", "010"},
    {"fetch chunk 0", "010"},
    {"fetch chunk 1", "010"},
    {"fetch chunk 2", "010"},
    {"sync staged/bin/explore", "110"},
    {"fetch chunk 3", "010"},
    {"fetch chunk 4", "010"},
    {"fetch chunk 5", "010"},
    {"sync staged/data/a.dat", "110"},
    {"fetch chunk 6", "010"},
    {"sync staged/readme.txt", "110"},
    {"sync progress.tmp", "110"},
    {"syncdir stagedbuild#2", "010"},
    {"syncdir staged/bin#2", "010"},
    {"syncdir staged/data#2", "010"},
    {"syncdir staged#4", "010"},
    {"syncdir meta#2", "010"},
    {"rename staged -> staging", "110"},
    {"syncdir stagings", "010"},
    {"syncdir stagedbuild#3", "010"},
    {"syncdir meta#3", "010"},
    {"swap write", "010"},
    {"syncdir meta#4", "010"},
    {"sync journal.tmp", "110"},
    {"syncdir journals", "010"},
    {"swap write#2", "010"},
    {"sync journal.tmp#2", "110"},
    {"syncdir journals#2", "010"},
    {"swap rename", "010"},
    {"rename staging -> game", "110"},
    {"syncdir library#2", "001"},
    {"syncdir stagings#2", "001"},
    {"swap write#3", "001"},
    {"sync journal.tmp#3", "101"},
    {"syncdir journals#3", "001"},
    {"swap write#4", "001"},
    {"sync savedrecord.tmp", "101"},
    {"syncdir journals#4", "001"},
    {"swap write#5", "001"},
    {"syncdir meta#5", "001"},
    {"sync record.tmp", "101"},
    {"syncdir records", "001"},
    {"swap database", "001"},
    {"swap write#6", "001"},
    {"sync journal.tmp#4", "101"},
    {"syncdir journals#5", "001"},
    {"swap remove", "001"},
    {"syncdir journals#6", "001"},
    {"swap remove#2", "001"},
    {"syncdir rollbacks", "001"},
    {"swap remove#3", "001"},
    {"syncdir journals#7", "001"},
};

const std::vector<TableStep> kUpdateSteps = {
    {"fetch release", "001"},
    {"fetch manifest", "001"},
    {"syncdir meta", "001"},
    {"syncdir chunks", "001"},
    {"syncdir stagedbuild", "001"},
    {"syncdir staged", "001"},
    {"syncdir staged#2", "001"},
    {"syncdir staged/data", "011"},
    {"fetch chunk 10", "011"},
    {"fetch chunk 11", "011"},
    {"fetch chunk 12", "011"},
    {"sync staged/data/a.dat", "111"},
    {"fetch chunk 13", "011"},
    {"fetch chunk 14", "011"},
    {"sync staged/data/b.dat", "111"},
    {"sync progress.tmp", "111"},
    {"syncdir stagedbuild#2", "011"},
    {"syncdir staged/bin", "011"},
    {"syncdir staged/data#2", "011"},
    {"syncdir staged#3", "011"},
    {"syncdir meta#2", "011"},
    {"rename staged -> staging", "111"},
    {"syncdir stagings", "011"},
    {"syncdir stagedbuild#3", "011"},
    {"swap write", "011"},
    {"sync journal.tmp", "111"},
    {"syncdir journals", "011"},
    {"swap rename", "011"},
    {"rename game -> rollback", "111"},
    {"syncdir rollbacks", "010"},
    {"syncdir library", "010"},
    {"swap write#2", "010"},
    {"sync journal.tmp#2", "110"},
    {"syncdir journals#2", "010"},
    {"swap rename#2", "010"},
    {"rename staging -> game", "110"},
    {"syncdir library#2", "011"},
    {"syncdir stagings#2", "011"},
    {"swap write#3", "011"},
    {"sync journal.tmp#3", "111"},
    {"syncdir journals#3", "011"},
    {"swap write#4", "011"},
    {"sync savedrecord.tmp", "111"},
    {"syncdir journals#4", "011"},
    {"swap write#5", "011"},
    {"sync record.tmp", "111"},
    {"syncdir records", "011"},
    {"swap database", "011"},
    {"swap write#6", "011"},
    {"sync journal.tmp#4", "111"},
    {"syncdir journals#5", "011"},
    {"swap remove", "011"},
    {"syncdir journals#6", "011"},
    {"swap remove#2", "011"},
    {"syncdir rollbacks#2", "001"},
    {"swap remove#3", "001"},
    {"syncdir journals#7", "001"},
};

const std::vector<TableStep> kUninstallSteps = {
    {"syncdir meta", "001"},
    {"sync uninstalljournal.tmp", "101"},
    {"syncdir uninstalls", "001"},
    {"swap uninstall_row_removed", "001"},
    {"syncdir meta#2", "001"},
    {"rename game -> trash", "101"},
    {"syncdir library", "000"},
    {"syncdir trashdir", "000"},
    {"swap remove", "000"},
    {"syncdir uninstalls#2", "000"},
};

StepSeen seenOf(const TableStep& step) {
    const std::string bites = step.bites;
    return {step.step, bites[0] == '1', bites[1] == '1', bites[2] == '1'};
}

} // namespace

const std::vector<TableStep>& stepsOf(Road road) {
    switch (road) {
    case Road::FreshInstall: return kFreshInstallSteps;
    case Road::Update: return kUpdateSteps;
    case Road::Uninstall: return kUninstallSteps;
    }
    return kFreshInstallSteps;
}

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
    return out;
}

const std::vector<KnownBroken>& knownBrokenRows() {
    // Each still breaks its invariant on the code of today; a row mended comes back into the
    // table by leaving this list (the seeded run draws them all the while).
    static const std::vector<KnownBroken> rows = {
    };
    return rows;
}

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

std::string rowName(const TableRow& row) {
    std::string step;
    for (char c : row.step) {
        const bool kept = std::isalnum(static_cast<unsigned char>(c));
        if (kept) step.push_back(c);
        else if (!step.empty() && step.back() != '_') step.push_back('_');
    }
    while (!step.empty() && step.back() == '_') step.pop_back();
    return std::string(roadName(row.road)) + "__" + step + "__" + faultName(row.fault);
}

void PrintTo(const TableRow& row, std::ostream* out) {
    *out << roadName(row.road) << ", " << faultName(row.fault) << " at " << row.step;
}

} // namespace zg::test::library
