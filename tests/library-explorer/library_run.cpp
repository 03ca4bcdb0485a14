#include "tests/library-explorer/library_run.h"

#include "tests/library-explorer/library_invariants.h"
#include "tests/library-explorer/library_starts.h"
#include "tests/library-explorer/players_mount.h"
#include "tests/support/immutable_file.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace zg::test::library {
namespace fs = std::filesystem;

std::string describe(const RunPlan& plan) {
    std::string out = roadName(plan.road);
    for (const auto& f : plan.onTheRoad) out += std::string(", ") + faultName(f.fault) + " at " + f.step;
    for (const auto& f : plan.atTheNextStart) out += std::string(", at the next start ") + faultName(f.fault) + " at " + f.step;
    return out;
}

namespace {

std::string endOf(const char* name, const StartResult& r) {
    std::string out = std::string(name) + ": exit " + std::to_string(r.exitCode);
    if (r.view.jobShown) out += r.view.failed ? ", job failed: \"" + r.view.message + "\"" : ", job shown";
    if (r.view.uninstallFailed) out += ", uninstall failed: \"" + r.view.message + "\"";
    out += "\n";
    // The player's actions, and what the launcher answered them.
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        for (const char* said : {"ACTION\t", "VERIFY\t", "PLAY\t", "UNINSTALL\t", "SECOND\t"})
            if (line.starts_with(said)) out += "  " + line + "\n";
    return out;
}

bool endedAsPlanned(const StartResult& r) { return r.exitCode == 0 || r.exitCode == 42; }

// How many files a fault has made unreadable so far.
std::size_t unreadableSoFar(const fs::path& base) {
    std::size_t n = 0;
    std::ifstream noted(tamperedLog(base));
    for (std::string line; std::getline(noted, line);) n += line.starts_with("unreadable\t");
    return n;
}

// A start that failed at a file it could not read says so, not something a player would try to
// mend elsewhere (the network, the disk's space).
std::optional<std::string> saysTheFileCouldNotBeRead(const StartResult& r, bool readFailed) {
    if (!readFailed || !r.view.failed || r.view.message.find("read") != std::string::npos) return std::nullopt;
    return "a file could not be read, and the player was told \"" + r.view.message + "\"";
}

// How many times a fault has landed so far.
std::size_t landedSoFar(const fs::path& base, Fault fault) {
    std::size_t n = 0;
    std::ifstream noted(tamperedLog(base));
    for (std::string line; std::getline(noted, line);)
        n += line.starts_with("landed\t") && line.ends_with(std::string("\t") + faultName(fault));
    return n;
}

// A start whose network went away says that is why it stopped, not something a player would
// try to mend elsewhere.
std::optional<std::string> saysTheNetworkIsWhy(const StartResult& r, bool networkGone) {
    if (!networkGone || !r.view.failed) return std::nullopt;
    for (const char* word : {"network", "connect", "internet", "offline"})
        if (r.view.message.find(word) != std::string::npos) return std::nullopt;
    return "the network was gone, and the player was told \"" + r.view.message + "\"";
}

} // namespace

RunReport runPlan(const RunPlan& plan) {
    RunReport report;
    TempDir dir;
    const fs::path base = dir.path();
    Pools pools;
    prepareMachine(base, plan.road);
    const auto outsideBefore = treeOf(base / "outside");
    // Declared after the folder: unmounted before the folder is removed.
    PlayersMount mount(base);
    if (std::any_of(plan.onTheRoad.begin(), plan.onTheRoad.end(), [](const auto& f) { return f.fault == Fault::MountInside; })) {
        std::string why;
        if (!mount.mountIn(base / "library" / kName, why)) {
            report.skipped = "no mount here: " + why;
            return report;
        }
    }

    const StartResult onTheRoad = startOwnProcess(base, plan.road, StartKind::Road, plan.onTheRoad);
    report.story += endOf("the start on the road", onTheRoad);
    const std::size_t unreadableOnTheRoad = unreadableSoFar(base);
    const std::size_t goneOnTheRoad = landedSoFar(base, Fault::NetworkGone);
    // A mount inside the game folder is a fault of the whole road: a step it takes away is
    // walked without the kill.
    const bool mountOnly = plan.onTheRoad.size() == 1 && plan.onTheRoad[0].fault == Fault::MountInside;
    if (onTheRoad.exitCode == 3 && !mountOnly) {
        report.broken.push_back("0. the fault never came: its step is not on this road any more (observe it again)");
        return report;
    }
    if (!endedAsPlanned(onTheRoad) && !(mountOnly && onTheRoad.exitCode == 3)) report.broken.push_back("0. the start on the road ended as no fault makes it:\n" + onTheRoad.output);

    if (onTheRoad.exitCode == 42 &&
        std::any_of(plan.onTheRoad.begin(), plan.onTheRoad.end(), [](const auto& f) { return f.fault == Fault::LibraryChanged; }))
        chooseAnotherLibrary(base);
    if (onTheRoad.exitCode == 42 &&
        std::any_of(plan.onTheRoad.begin(), plan.onTheRoad.end(), [](const auto& f) { return f.fault == Fault::LinkedAtTheNextStart; })) {
        LibraryWorld world(base);
        tamperWithAStagedFile(world, true);
    }
    // Taken after the faults between the starts, so a file they took away counts as no longer complete.
    AtTheFault atTheFault = lookAtTheFault(base, plan.road, onTheRoad.exitCode == 42);
    std::unique_ptr<ScopedImmutable> immutable;
    const bool refusedAtTheNextStart =
        onTheRoad.exitCode == 42 &&
        std::any_of(plan.onTheRoad.begin(), plan.onTheRoad.end(), [](const auto& f) { return f.fault == Fault::GameFolderImmutable; });
    bool immutableAtTheNextStart = false;
    if (refusedAtTheNextStart && fs::exists(base / "library" / kName)) {
        immutable = std::make_unique<ScopedImmutable>(base / "library" / kName);
        immutableAtTheNextStart = immutable->set();
        if (!immutableAtTheNextStart) report.story += "(the game folder could not be made immutable here)\n";
    }
    const StartResult again = startOwnProcess(base, plan.road, StartKind::Restart, plan.atTheNextStart);
    report.story += endOf("the next start", again);
    const bool readFailedAgain = unreadableSoFar(base) > unreadableOnTheRoad;
    const bool goneAgain = landedSoFar(base, Fault::NetworkGone) > goneOnTheRoad;
    // A fault planned for this start may find no step of its kind: the start then ends as usual.
    if (!endedAsPlanned(again) && again.exitCode != 3) report.broken.push_back("0. the next start ended as no fault makes it:\n" + again.output);
    immutable.reset();

    // The fault is gone; the player starts once more, and retries what failed.
    const StartResult retried = startOwnProcess(base, plan.road, StartKind::RestartRetrying, {});
    report.story += endOf("the start once the fault is gone", retried);
    if (retried.exitCode != 0) report.broken.push_back("0. the start once the fault is gone did not end:\n" + retried.output);
    tidyingStart(base);
    const auto verified = verifySays(base);
    // What the faults did, as they noted it, for the story of a broken run.
    if (std::ifstream noted(tamperedLog(base)); noted)
        for (std::string line; std::getline(noted, line);) report.story += "(" + line + ")\n";
    // And what the network's faults did to the requests, and the waits the client asked for.
    if (std::ifstream network(networkLog(base)); network)
        for (std::string line; std::getline(network, line);)
            if (line.starts_with("struck\t") || line.starts_with("waited\t")) report.story += "(network\t" + line + ")\n";

    auto check = [&](int n, std::optional<std::string> broken) {
        if (broken) report.broken.push_back(std::to_string(n) + ". " + *broken);
    };
    // What the player cancelled or uninstalled may be absent; an update cancelled keeps a version.
    std::string stoppedBy;
    if (std::ifstream stopped(playerStopped(base)); stopped) std::getline(stopped, stoppedBy);
    check(1, theGameIsOneWholeVersionOrAbsent(base, stoppedBy == "uninstall" ? Road::FreshInstall : plan.road, verified));
    for (const auto* start : {&onTheRoad, &again, &retried}) {
        std::istringstream lines(start->output);
        for (std::string line; std::getline(lines, line);)
            if (line.starts_with("BROKEN\t")) report.broken.push_back(line.substr(7));
    }
    check(2, nothingOutsideTheLibraryChanged(base, outsideBefore));
    check(2, mount.touched());
    // A file a fault of the next start took away holds no complete chunk either.
    forgetWhatFaultsTookAway(base, plan.road, atTheFault);
    // And one a read of which failed.
    forgetChunksOfUnreadableFiles(base, plan.road, atTheFault);
    check(3, noCompleteChunkWasFetchedAgain(base, atTheFault));
    // And with only faults of the network, only the chunks they struck come again.
    const auto allNetwork = [](const std::vector<PlannedFault>& faults) {
        return std::all_of(faults.begin(), faults.end(), [](const PlannedFault& f) { return isNetworkFault(f.fault); });
    };
    if (allNetwork(plan.onTheRoad) && allNetwork(plan.atTheNextStart)) check(3, onlyStruckChunksWereFetchedAgain(base));
    if (stoppedBy.empty())
        check(4, theInstallResumedOrThePlayerWasTold(base, plan.road, again.exitCode == 0 ? again.view : retried.view));
    // A chunk's download rides out a cut, a corrupted answer, an expired token and a busy
    // server: the install the road began ends in that start.
    const bool ridOut = std::all_of(plan.onTheRoad.begin(), plan.onTheRoad.end(), [](const PlannedFault& f) {
        return ridOutAtAChunk(f.fault) && f.step.starts_with("fetch chunk ");
    });
    if (ridOut && plan.road != Road::Uninstall && !onTheRoad.view.reachedTarget)
        check(4, "the download did not ride out " + describe(plan) + ": the install stopped" +
                     (onTheRoad.view.failed ? " with \"" + onTheRoad.view.message + "\"" : ""));
    check(6, aFailingServerWasAskedAgainOnlyAfterAWait(base));
    // Where another fault failed a call in the same start, its words may come first.
    auto onlyReadsFail = [](const std::vector<PlannedFault>& faults) {
        return std::all_of(faults.begin(), faults.end(), [](const PlannedFault& f) {
            return f.fault == Fault::ReadFails || f.fault == Fault::ReadFailsAtTheNextStart || isPlayersAction(f.fault);
        });
    };
    // The next start meets the faults planned for it, and those of the road that wait for it:
    // the game folder immutable then, a staged file made a link, another library folder
    // chosen, a mount inside the game folder (there all along).
    std::vector<PlannedFault> atTheNextStart = plan.atTheNextStart;
    for (const auto& f : plan.onTheRoad) {
        const bool waited = onTheRoad.exitCode == 42 && (f.fault == Fault::LinkedAtTheNextStart || f.fault == Fault::LibraryChanged);
        if (waited || f.fault == Fault::MountInside || (f.fault == Fault::GameFolderImmutable && immutableAtTheNextStart))
            atTheNextStart.push_back(f);
    }
    if (onlyReadsFail(plan.onTheRoad)) check(4, saysTheFileCouldNotBeRead(onTheRoad, unreadableOnTheRoad > 0));
    if (onlyReadsFail(atTheNextStart)) check(4, saysTheFileCouldNotBeRead(again, readFailedAgain));
    auto onlyTheNetworkGoes = [](const std::vector<PlannedFault>& faults) {
        return std::all_of(faults.begin(), faults.end(), [](const PlannedFault& f) {
            return f.fault == Fault::NetworkGone || isPlayersAction(f.fault);
        });
    };
    if (onlyTheNetworkGoes(plan.onTheRoad)) check(4, saysTheNetworkIsWhy(onTheRoad, goneOnTheRoad > 0));
    if (onlyTheNetworkGoes(atTheNextStart)) check(4, saysTheNetworkIsWhy(again, goneAgain));
    check(5, nothingIsLeftForGood(base));
    // Only a second game the player did queue is owed: a planned one whose step the road never
    // reached, its job failed or paused before it, was never asked for.
    std::error_code queuedAsked;
    const bool secondGame = fs::exists(secondGameQueued(base), queuedAsked);
    if (secondGame) check(1, theSecondGameIsWhole(base));
    // Queued beside the road and nothing else: every chunk of either game comes once.
    if (secondGame && plan.onTheRoad.size() == 1 && plan.atTheNextStart.empty()) check(3, noChunkWasFetchedTwice(base));
    return report;
}

} // namespace zg::test::library
