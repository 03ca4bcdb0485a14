#include "tests/explorer/update_faults.h"

#include "tests/explorer/earlier_attempts.h"
#include "tests/explorer/explorer_run.h"
#include "tests/explorer/test_id.h"
#include "tests/services/selfupdate_fixture.h"
#include "tests/support/immutable_file.h"
#include "tests/support/read_only_mount.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::test::explorer {
namespace {

using Kind = LauncherRelease::Kind;

fs::path workFolder(ExplorerRun& run) { return run.world().install() / (".zg-update-" + run.version()); }

bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// The processes of a role that run now; the fault has nothing to act on without one.
bool onEach(ExplorerRun& run, Role role, const std::function<void(pid_t)>& act) {
    const std::vector<pid_t> found = run.processes().running(role);
    for (const pid_t pid : found) act(pid);
    return !found.empty();
}

// The set-aside copy a fault acts on: the one the held step moves back into place (taken the
// moment before it moves, after whatever the launcher looked at), else the trailer module's
// when there is one (the file the player would miss first), else the first there is.
std::optional<fs::path> anOlderCopy(ExplorerRun& run) {
    if (const std::optional<FileStep>& held = run.held();
        held && (held->op == "rename" || held->op == "link") && held->path.ends_with(".zg-old")) {
        const fs::path moving = run.world().install() / held->path;
        if (fs::is_regular_file(fs::symlink_status(moving))) return moving;
    }
    const fs::path video = run.world().install() / "zenvar-games-video.so.zg-old";
    if (fs::is_regular_file(fs::symlink_status(video))) return video;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(run.world().install(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it.depth() == 0 && it->path().filename().string().starts_with(".zg-")) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename().string().ends_with(".zg-old") && it->is_regular_file(ec) && !it->is_symlink(ec))
            return it->path();
    }
    return std::nullopt;
}

bool deleteAnOlderCopy(ExplorerRun& run) {
    const std::optional<fs::path> copy = anOlderCopy(run);
    if (!copy) return false;
    // A first fault may have made the folder refuse it (read-only, immutable): then none applies.
    std::error_code ec;
    if (!fs::remove(*copy, ec)) return false;
    run.note("deleted " + copy->lexically_relative(run.world().install()).string());
    run.wayBackTakenByTheFault();
    return true;
}

// The file the held step changes, which a fault refuses to let it change: the file moved,
// linked, removed or written, or, for a file still to be made, its folder.
std::optional<fs::path> fileOfTheHeldStep(ExplorerRun& run) {
    const std::optional<FileStep>& held = run.held();
    if (!held || held->op == "lock" || held->op == "spawn" || held->path.starts_with("/")) return std::nullopt;
    const fs::path path = run.world().install() / held->path;
    if (held->op == "mkdir" || !somethingAt(path)) return path.parent_path();
    return path;
}

// A record left from an earlier trial: it names that trial, not this one.
bool leaveVerdicts(ExplorerRun& run) {
    const fs::path install = run.world().install();
    const fs::path kept = install / (".zg-kept-" + run.version()), putBack = install / (".zg-put-back-" + run.version());
    if (somethingAt(kept) || somethingAt(putBack)) return false;
    writeBytes(kept, "an-earlier-trial");
    writeBytes(putBack, "an-earlier-trial");
    return true;
}

// Fills the install's file system until a write is refused; the fill goes before the restart.
bool fillTheDisk(ExplorerRun& run) {
    if (!run.world().smallVolume()) return false;
    const fs::path filler = run.world().install().parent_path() / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct statvfs volume {};
    if (::fstatvfs(fd, &volume) == 0)
        (void)::posix_fallocate(fd, 0, static_cast<off_t>(volume.f_bavail) * static_cast<off_t>(volume.f_frsize));
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    run.liftBeforeTheRestart([filler] { fs::remove(filler); });
    return true;
}

bool makeReadOnly(ExplorerRun& run) {
    bool mounted = false;
    std::string why;
    const fs::path install = run.world().install();
    if (!remountReadOnly(install, mounted, why)) {
        if (mounted) ::umount2(install.c_str(), MNT_DETACH);
        run.note("no read-only mount here: " + why);
        return false;
    }
    run.liftBeforeTheRestart([install] { ::umount2(install.c_str(), MNT_DETACH); });
    return true;
}

bool makeImmutable(ExplorerRun& run) {
    const std::optional<fs::path> file = fileOfTheHeldStep(run);
    if (!file || !setImmutable(*file, true)) return false;
    run.note("made " + file->lexically_relative(run.world().install()).string() + " immutable");
    run.liftBeforeTheRestart([path = *file] { setImmutable(path, false); });
    return true;
}

bool linkAnOlderCopy(ExplorerRun& run) {
    const std::optional<fs::path> copy = anOlderCopy(run);
    if (!copy) return false;
    // The player's own backup elsewhere, which the copy now only points to.
    const fs::path backup = run.world().sentinel("backups/" + copy->filename().string(), readBytes(*copy));
    std::error_code ec;
    if (!fs::remove(*copy, ec)) return false;
    fs::create_symlink(backup, *copy, ec);
    if (ec) return false;
    run.wayBackTakenByTheFault();
    run.note("made " + copy->lexically_relative(run.world().install()).string() + " a link to " + backup.string());
    return true;
}

bool mountInTheWorkFolder(ExplorerRun& run) {
    const fs::path work = workFolder(run);
    if (!fs::is_directory(fs::symlink_status(work))) return false;
    std::string why;
    if (!run.world().mountInside(work / "mounted", why)) {
        run.note("no mount here: " + why);
        return false;
    }
    return true;
}

} // namespace

std::string UpdateFault::id() const { return testIdOf(name); }

const std::vector<UpdateFault>& updateFaults() {
    static const std::vector<UpdateFault> faults = {
        // A process ended, stopped or hung up at the step: the one held there, or another.
        {"killed", false, [](ExplorerRun& run) { run.kill(run.heldProcess()); return true; }},
        {"stopped", false, [](ExplorerRun& run) { run.stop(run.heldProcess(), false); return true; }},
        {"hung up", false, [](ExplorerRun& run) { run.hangUp(run.heldProcess()); return true; }},
        {"the watcher killed", false, [](ExplorerRun& run) { return onEach(run, Role::Watcher, [&](pid_t p) { run.kill(p); }); }},
        {"the watcher hung up", false, [](ExplorerRun& run) { return onEach(run, Role::Watcher, [&](pid_t p) { run.hangUp(p); }); }},
        {"the build on trial killed", false, [](ExplorerRun& run) { return onEach(run, Role::Trial, [&](pid_t p) { run.kill(p); }); }},
        {"the installer killed", false, [](ExplorerRun& run) {
             const pid_t installer = run.heldProcess();
             if (!run.processes().runs(installer) || roleOf(installer) != Role::Start) return false;
             run.kill(installer);
             return true;
         }},
        // The build on trial hung where it holds the update lock, and its watcher gone.
        {"hung holding the update lock, its watcher gone", false, [](ExplorerRun& run) {
             if (!run.held() || run.held()->role != Role::Trial || run.held()->op != "lock") return false;
             run.stop(run.heldProcess(), true);
             onEach(run, Role::Watcher, [&](pid_t p) { run.kill(p); });
             return true;
         }},
        // More starts of the launcher by the player.
        {"a second start", false, [](ExplorerRun& run) { return run.startAnother("a second start", run.world().profile()) != 0; }},
        {"twenty starts", false, [](ExplorerRun& run) {
             for (int i = 1; i <= 20; ++i) run.startAnother("start " + std::to_string(i) + " of 20", run.world().profile());
             return true;
         }},
        {"a second start killed at its first change", false, [](ExplorerRun& run) {
             const pid_t second = run.startAnother("a second start, killed at its first change", run.world().profile());
             run.killAtItsFirstChange(second);
             return second != 0;
         }},
        {"a start on another profile", false, [](ExplorerRun& run) {
             return run.startAnother("a start on another profile", run.world().otherProfile()) != 0;
         }},
        {"the watcher killed, then a start on another profile", false, [](ExplorerRun& run) {
             if (!onEach(run, Role::Watcher, [&](pid_t p) { run.kill(p); })) return false;
             return run.startAnother("a start on another profile", run.world().otherProfile()) != 0;
         }},
        {"a start whose output is a full pipe", false, [](ExplorerRun& run) {
             return run.startAnother("a start with a full output", run.world().profile(), Output::FullPipe) != 0;
         }},
        {"a start whose output is a closed pipe", false, [](ExplorerRun& run) {
             return run.startAnother("a start with a closed output", run.world().profile(), Output::ClosedPipe) != 0;
         }},
        // The next version is published meanwhile.
        {"the next version offered", false, [](ExplorerRun& run) {
             run.offer(launcherRelease("0.1.4", Kind::Real));
             run.letAnUpdateCheckThrough();
             return true;
         }},
        {"the next version offered, a build that crashes", false, [](ExplorerRun& run) {
             run.offer(launcherRelease("0.1.4", Kind::Real));
             run.crashAfterItsReport("0.1.4");
             run.letAnUpdateCheckThrough();
             return true;
         }},
        // Records an earlier attempt left.
        {"verdicts left from an earlier trial", false, leaveVerdicts},
        {"a watch left from an earlier trial, the old build copied back", false, [](ExplorerRun& run) {
             if (somethingAt(workFolder(run))) return false;
             run.letAnUpdateCheckThrough();  // the earlier attempt's own check
             return leaveAnInterruptedTrialUnderACopiedBackBuild(run.server(), run.world().install(), run.version());
         }},
        {"a journal left from an earlier swap", false, [](ExplorerRun& run) {
             if (somethingAt(workFolder(run)) || somethingAt(run.world().install() / ".zg-swap.json")) return false;
             run.letAnUpdateCheckThrough();
             return leaveAJournalOfASwapKilledBeforeItsFirstMove(run.server(), run.world().install(), run.version());
         }},
        {"the watcher killed, its run counter unreadable", false, [](ExplorerRun& run) {
             if (!somethingAt(workFolder(run) / "trial-runs")) return false;
             writeBytes(workFolder(run) / "trial-runs", "x");
             return onEach(run, Role::Watcher, [&](pid_t p) { run.kill(p); });
         }},
        {"a report left from an earlier trial", false, [](ExplorerRun& run) {
             const fs::path marker = run.world().install() / (".zg-started-" + run.version());
             if (somethingAt(marker)) return false;
             writeBytes(marker, "");
             return true;
         }},
        // The set-aside copies.
        {"an older copy deleted", false, deleteAnOlderCopy},
        {"an older copy made a link", false, linkAnOlderCopy},
        {"killed, then an older copy deleted", false, [](ExplorerRun& run) {
             const pid_t held = run.heldProcess();
             if (!anOlderCopy(run)) return false;
             run.kill(held);
             return deleteAnOlderCopy(run);
         }},
        {"killed, then an older copy made a link", false, [](ExplorerRun& run) {
             const pid_t held = run.heldProcess();
             if (!anOlderCopy(run)) return false;
             run.kill(held);
             return linkAnOlderCopy(run);
         }},
        // A change refused.
        {"the file refused (immutable)", false, makeImmutable},
        {"the folder read-only", false, makeReadOnly},
        {"the disk full", true, fillTheDisk},
        {"a file system mounted in the work folder", false, mountInTheWorkFolder},
    };
    return faults;
}

const std::vector<UpdateFault>& tableOnlyFaults() {
    static const std::vector<UpdateFault> faults = {
        // The copy a put-back moves turned into a link as it moves, and the launcher killed at
        // its very next change: what it does about the link is cut short, left to the next start.
        {"an older copy made a link, then killed at its next change", false, [](ExplorerRun& run) {
             const pid_t held = run.heldProcess();
             if (!linkAnOlderCopy(run)) return false;
             run.killAtItsFirstChange(held);
             return true;
         }},
        // The power goes at the step: what the disk had not yet written is lost.
        {"the power cut", false, [](ExplorerRun& run) {
             run.cutThePower();
             return true;
         }, true},
        // A limit of processes reached as the held program is started (the watcher, the build
        // on trial, the previous build put back).
        {"the process start refused", false, [](ExplorerRun& run) {
             if (!run.held() || run.held()->op != "spawn") return false;
             run.refuseTheHeldStart();
             return true;
         }},
    };
    return faults;
}

const UpdateFault* faultById(const std::string& id) {
    for (const auto* faults : {&updateFaults(), &tableOnlyFaults()})
        for (const UpdateFault& fault : *faults)
            if (fault.id() == id) return &fault;
    return nullptr;
}

} // namespace zg::test::explorer
