/*
 * Judges the state a run leaves and returns one line of text per break, none when a check holds.
 * The install checks list the files found, ask the build ledger whose they are, and try each
 * version it knows in turn. The others read the trial's watch record, the outcomes of the starts,
 * the folder around the install and /proc. Nothing is kept between calls, though the whole-build
 * check starts the installed executable to ask its version.
 */
#include "tests/explorer/invariants.h"

#include "tests/services/selfupdate_fixture.h"
#include "tests/support/run_process.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

constexpr std::string_view kAside = ".zg-old";

// The build's own files of the install: all but its records and work folders (".zg-..." at
// its top) and the set-aside copies ("....zg-old").
std::set<fs::path> buildPaths(const fs::path& install) {
    std::set<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(install, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(install);
        const std::string name = it->path().filename().string();
        // Just the top of the install holds work folders: ".zg-update-1" there is skipped with all
        // below it, while "resources/.zg-x" would be listed as a build file.
        if (it.depth() == 0 && name.starts_with(".zg-")) {
            it.disable_recursion_pending();
            continue;
        }
        if (name.size() > kAside.size() && name.ends_with(kAside)) continue;
        // Plain folders are not listed, so an empty one breaks nothing. A link to a folder is
        // listed itself, since is_directory follows it but the iterator does not go in.
        if (!it->is_directory(ec) || it->is_symlink(ec)) found.insert(relative);
    }
    return found;
}

// Returns what the installed executable wrote to `answer`, without line ends at its tail. A failed
// run gives a bracketed text that equals no version, so the caller needs just one comparison.
std::string probedVersion(const fs::path& install, const fs::path& answer) {
    const ProcessResult run = runProcess({(install / kExecutable).string(), "--version-file", answer.string()});
    if (run.exitCode != 0) return "(its probe ended with " + std::to_string(run.exitCode) + ")";
    std::string text = readBytes(answer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The current version is listed without asking the ledger, which therefore has to hold it:
// installIsOneWholeBuild dereferences the release of each version named here.
std::vector<std::string> versionsKnown(const BuildLedger& ledger) {
    std::vector<std::string> versions = {kCurrentVersion};
    for (const char* later : {"0.1.3", "0.1.4", "0.1.5"})
        if (ledger.release(later)) versions.push_back(later);
    return versions;
}

// What is wrong with the install as a whole `release`; nothing when it is one.
std::vector<std::string> notWhole(const fs::path& install, BuildLedger& ledger, const LauncherRelease& release) {
    // The comparison goes both ways: the first loop finds files missing or changed, the second
    // finds files left from another build, which the first would pass over.
    std::vector<std::string> wrong;
    const std::vector<fs::path> paths = release.paths();
    const std::set<fs::path> there = buildPaths(install);
    for (const fs::path& relative : paths)
        if (!ledger.holds(install / relative, release.version, relative))
            wrong.push_back(relative.string() + " is " + ledger.describe(install / relative));
    for (const fs::path& relative : there)
        if (std::find(paths.begin(), paths.end(), relative) == paths.end())
            wrong.push_back(relative.string() + " is no file of " + release.version);
    return wrong;
}

// Eight lines with `most` at 6 give the first six and then "; and 2 more".
std::string joined(const std::vector<std::string>& lines, std::size_t most = 6) {
    std::string text;
    for (std::size_t i = 0; i < lines.size() && i < most; ++i) text += (i ? "; " : "") + lines[i];
    if (lines.size() > most) text += "; and " + std::to_string(lines.size() - most) + " more";
    return text;
}

// A verdict on the trial `trial` of `version`, beside the install or in the user's state folder.
bool verdictOn(const fs::path& install, const fs::path& stateHome, const std::string& version, const std::string& trial) {
    // A verdict counts only when its bytes equal `trial`, so one left by another trial of the same
    // version does not settle this one. In the state folder, each name ending in "-0.1.3" is a
    // candidate for 0.1.3.
    std::vector<fs::path> candidates = {install / (".zg-kept-" + version), install / (".zg-put-back-" + version)};
    std::error_code ec;
    for (const char* kind : {"kept", "put-back"})
        for (fs::directory_iterator it(stateHome / "zenvar-games" / kind, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().ends_with("-" + version)) candidates.push_back(it->path());
    return std::any_of(candidates.begin(), candidates.end(), [&](const fs::path& verdict) {
        return fs::is_regular_file(fs::symlink_status(verdict, ec)) && readBytes(verdict) == trial;
    });
}

} // namespace

std::vector<std::string> installIsOneWholeBuild(const fs::path& install, BuildLedger& ledger, std::string* version) {
    std::vector<std::string> closest;
    for (const std::string& candidate : versionsKnown(ledger)) {
        const LauncherRelease* release = ledger.release(candidate);
        std::vector<std::string> wrong = notWhole(install, ledger, *release);
        if (wrong.empty()) {
            // Set before the probe, so the caller learns whose files are there even when the build
            // answers otherwise. With no match it stays as it was.
            if (version) *version = candidate;
            // The answer is written two folders up, because nothingOutsideWasTouched reports
            // unfamiliar names in the folder right above the install.
            const std::string probed = probedVersion(install, install.parent_path().parent_path() / "probed-version.txt");
            if (probed != candidate)
                return {"the install holds every file of " + candidate + ", but its build answers " + probed};
            return {};
        }
        // `closest` carries a heading line, so three breaks count as four here, and a later
        // version with equally many breaks takes its place.
        if (closest.empty() || wrong.size() < closest.size()) {
            closest = std::move(wrong);
            closest.insert(closest.begin(), "nearest to " + candidate + ":");
        }
    }
    // The heading is taken off the list so that the limit in joined counts breaks alone.
    const std::string head = closest.empty() ? "" : closest.front();
    closest.erase(closest.begin());
    return {"the install is no whole build (" + head + " " + joined(closest) + ")"};
}

std::vector<std::string> anUndecidedTrialHasAWholeWayBack(const fs::path& install, const fs::path& stateHome,
                                                          BuildLedger& ledger) {
    std::vector<std::string> breaks;
    std::error_code ec;
    for (fs::directory_iterator it(install, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(".zg-update-")) continue;
        const fs::path watchFile = it->path() / "start-watch.json";
        if (!fs::is_regular_file(fs::symlink_status(watchFile, ec))) continue;
        // With exceptions off, broken text parses to a discarded value, which is no object, so an
        // unreadable record is passed over as no trial.
        const nlohmann::json watch = nlohmann::json::parse(readBytes(watchFile), nullptr, false);
        if (!watch.is_object()) continue;
        const std::string version = watch.value("version", "");
        const std::string trial = watch.value("trial", "");
        const LauncherRelease* previous = ledger.release(watch.value("previous_version", ""));
        if (version.empty() || !previous || verdictOn(install, stateHome, version, trial)) continue;
        std::vector<std::string> missing;
        for (const fs::path& relative : previous->paths()) {
            const std::string& owner = previous->version;
            // Either place will do for each file, so a half-done swap passes: the executable may
            // be set aside while the fonts are still in place. The suffix is added with +=, as /
            // would make it a name inside a folder.
            fs::path aside = install / relative;
            aside += kAside;
            if (!ledger.holds(aside, owner, relative) && !ledger.holds(install / relative, owner, relative))
                missing.push_back(relative.string() + " (in place: " + ledger.describe(install / relative) +
                                  "; set aside: " + ledger.describe(aside) + ")");
        }
        if (!missing.empty())
            breaks.push_back("while the trial of " + version + " is undecided, " + previous->version +
                             " cannot be put back whole: " + std::to_string(missing.size()) + " of its files are gone: " +
                             joined(missing, 3));
    }
    return breaks;
}

std::vector<std::string> everyStartEndedInAWindowOrAMessage(const std::vector<StartOutcome>& outcomes,
                                                            const ExplorerInstall& world) {
    std::vector<std::string> breaks;
    for (const StartOutcome& outcome : outcomes) {
        if (outcome.excused) continue;
        const PlayerStart& start = *outcome.start;
        const std::string who = start.why + " (process " + std::to_string(start.pid) + ")";
        // With no end there is no time to measure, so the checks below are skipped. Having been
        // stopped for a while does not excuse this break.
        if (!outcome.endedAt) {
            breaks.push_back(who + " neither ended nor showed a window within " +
                             std::to_string(kStartBound.count()) + " s");
            continue;
        }
        // The cast drops fractions: 60.9 s counts as 60 and passes, 61 s is reported.
        const auto took = std::chrono::duration_cast<std::chrono::seconds>(*outcome.endedAt - start.at);
        if (took > kStartBound && !outcome.stoppedForAWhile) breaks.push_back(who + " came to its end only after " + std::to_string(took.count()) + " s");
        // A window of another launcher on the same profile also satisfies this, so a start may end
        // silently when one answers there.
        if (!outcome.holdsTheProfile && !outcome.windowOnItsProfile && !start.saidAnError(world.logOf(start.profile)))
            breaks.push_back(who + " ended without a window and without a message");
    }
    return breaks;
}

std::vector<std::string> nothingOutsideWasTouched(const ExplorerInstall& world) {
    std::vector<std::string> breaks = world.sentinelsTouched();
    std::error_code ec;
    for (fs::directory_iterator it(world.install().parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A further file that the run's own setup puts beside the install has to be named here, or
        // each run reports it.
        if (name != "install" && name != "beside-install.txt" && name != "filler")
            breaks.push_back(it->path().string() + " was made beside the install");
    }
    return breaks;
}

std::vector<std::string> everyLauncherRunsTheInstalledBuild(const fs::path& install, const std::vector<pid_t>& launchers,
                                                            BuildLedger& ledger) {
    std::vector<std::string> breaks;
    struct stat installed {};
    const bool there = ::stat((install / kExecutable).c_str(), &installed) == 0;
    for (const pid_t pid : launchers) {
        struct stat runs {};
        // The file it was started from, followed even when it has left its path since.
        if (::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &runs) != 0) continue;  // it ended meanwhile
        // Device and inode identify the file rather than its path: after a swap by rename, a
        // process started earlier still has the old inode and does not match.
        if (there && runs.st_dev == installed.st_dev && runs.st_ino == installed.st_ino) continue;
        // The same build copied over its own executable (by hand, or by a power cut that wrote
        // it again) is still the build installed.
        const std::string version = ledger.versionRunBy(pid);
        if (!version.empty() && ledger.holds(install / kExecutable, version, kExecutable)) continue;
        breaks.push_back(std::string(roleName(roleOf(pid))) + " " + std::to_string(pid) + " runs " +
                         (version.empty() ? "a build the run does not know" : version) +
                         " from an executable no longer at the install's path (" + ledger.describe(install / kExecutable) +
                         " is there)");
    }
    return breaks;
}

std::vector<std::string> theNextVersionWasInstalled(const fs::path& install, BuildLedger& ledger, const std::string& next) {
    std::string version;
    std::vector<std::string> breaks = installIsOneWholeBuild(install, ledger, &version);
    // `version` is sure to be filled only when there are no breaks, so it is compared only then.
    if (breaks.empty() && version != next)
        breaks.push_back("the install is still " + version + ", not the next version " + next);
    return breaks;
}

} // namespace zg::test::explorer
