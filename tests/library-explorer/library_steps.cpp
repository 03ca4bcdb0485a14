/*
 * Puts a name on what a start does to the disk, the swap and the network, and lands planned faults
 * at those names. While a StepTracer lives, renames, syncs, swap steps and requests pass through
 * at() to atStep(), which records the step and picks the faults that strike there. The operation
 * then goes on to the inner file operations, unless a fault ended the process or made it fail.
 * Reads are no steps: pread() lands its own kind of fault. Worker threads and the main thread
 * share the records under one mutex, and files beside the library carry notes to later starts.
 */
#include "tests/library-explorer/library_steps.h"

#include "services/detail/retry_pace.h"
#include "services/detail/swap_steps.h"
#include "tests/services/power_loss_disk.h"

#include <cerrno>
#include <fstream>
#include <regex>

#include <unistd.h>

namespace zg::test::library {
namespace fs = std::filesystem;

// These names travel as arguments to the start's own process, where faultNamed() turns them back,
// so each must be unique.
const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::Kill: return "Kill";
    case Fault::PowerCut: return "PowerCut";
    case Fault::DiskFull: return "DiskFull";
    case Fault::StagedFileDeleted: return "StagedFileDeleted";
    case Fault::StagedFileLinked: return "StagedFileLinked";
    case Fault::GameFolderImmutable: return "GameFolderImmutable";
    case Fault::MountInside: return "MountInside";
    case Fault::LibraryChanged: return "LibraryChanged";
    case Fault::LinkedAtTheNextStart: return "LinkedAtTheNextStart";
    case Fault::ReadFails: return "ReadFails";
    case Fault::ReadFailsAtTheNextStart: return "ReadFailsAtTheNextStart";
    case Fault::Pause: return "Pause";
    case Fault::Resume: return "Resume";
    case Fault::Cancel: return "Cancel";
    case Fault::Verify: return "Verify";
    case Fault::Uninstall: return "Uninstall";
    case Fault::Play: return "Play";
    case Fault::SecondStart: return "SecondStart";
    case Fault::SecondGame: return "SecondGame";
    case Fault::ConnectionCut: return "ConnectionCut";
    case Fault::BytesCorrupted: return "BytesCorrupted";
    case Fault::TokenExpired: return "TokenExpired";
    case Fault::ServerBusy: return "ServerBusy";
    case Fault::NetworkGone: return "NetworkGone";
    }
    return "?";
}

// Compares against faultName() itself, so the spelling lives in one place; a fault left out of
// this list cannot be handed to a start by name.
std::optional<Fault> faultNamed(const std::string& name) {
    for (Fault f : {Fault::Kill, Fault::PowerCut, Fault::DiskFull, Fault::StagedFileDeleted, Fault::StagedFileLinked,
                    Fault::GameFolderImmutable, Fault::MountInside, Fault::LibraryChanged,
                    Fault::LinkedAtTheNextStart, Fault::ReadFails, Fault::ReadFailsAtTheNextStart, Fault::Pause,
                    Fault::Resume, Fault::Cancel, Fault::Verify, Fault::Uninstall, Fault::Play, Fault::SecondStart,
                    Fault::SecondGame, Fault::ConnectionCut, Fault::BytesCorrupted, Fault::TokenExpired,
                    Fault::ServerBusy, Fault::NetworkGone})
        if (name == faultName(f)) return f;
    return std::nullopt;
}

// Must name the same faults as the cases of atStep() that call _exit(42).
bool endsTheProcess(Fault fault) {
    return fault == Fault::Kill || fault == Fault::PowerCut || fault == Fault::GameFolderImmutable ||
           fault == Fault::MountInside || fault == Fault::LibraryChanged || fault == Fault::LinkedAtTheNextStart ||
           fault == Fault::ReadFailsAtTheNextStart;
}

bool isNetworkFault(Fault fault) {
    return fault == Fault::ConnectionCut || fault == Fault::BytesCorrupted || fault == Fault::TokenExpired ||
           fault == Fault::ServerBusy || fault == Fault::NetworkGone;
}

// The four faults left strike one answer, one token or a counted run of requests; NetworkGone is
// set with no count after which it ends.
bool ridOutAtAChunk(Fault fault) { return isNetworkFault(fault) && fault != Fault::NetworkGone; }

bool isPlayersAction(Fault fault) {
    return fault == Fault::Pause || fault == Fault::Resume || fault == Fault::Cancel || fault == Fault::Verify ||
           fault == Fault::Uninstall || fault == Fault::Play || fault == Fault::SecondStart ||
           fault == Fault::SecondGame;
}

// Lines are tab-separated and appended, so the starts of one run add to the same log: "landed"
// with step and fault, "file" or "unreadable" with a file name.
fs::path tamperedLog(const fs::path& base) { return base / "tampered.txt"; }
fs::path progressAtTheCut(const fs::path& base) { return base / "progress-at-the-cut"; }
// Only its presence counts: the next start that does not walk the road removes it and plans a
// ReadFails with an empty step, due at once.
fs::path readsFailAtTheNextStart(const fs::path& base) { return base / "reads-fail-at-the-next-start"; }
fs::path resumeAtTheNextStart(const fs::path& base) { return base / "resume-at-the-next-start"; }
// While it exists, a RestartRetrying start presses no Retry; the starts do not remove it.
fs::path playerStopped(const fs::path& base) { return base / "player-stopped"; }
fs::path secondGameQueued(const fs::path& base) { return base / "second-game-queued"; }

namespace {

// The swap hook is a plain function pointer with no room for an object, so it finds the tracer
// here; only one tracer can be in force at a time.
StepTracer* active = nullptr;
void hookSwapStep(const char* name) {
    if (active) active->swapStep(name);
}

// Where the files of a build lie while it is staged or set aside, newest first.
std::vector<fs::path> stagedPlaces(const fs::path& library) {
    const fs::path meta = library / ".zg";
    return {meta / "chunks" / kGame / "files", meta / "staging" / kGame, meta / "rollback" / kGame};
}

// Tries every name in the newest place before the next place. The status is taken without
// following links, so a file already swapped for a link is passed over and a second tampering
// finds another one.
std::optional<fs::path> aStagedFile(const fs::path& library) {
    std::vector<std::string> names;
    for (const TestBuild& build : {nextBuild(), firstBuild()})
        for (const auto& file : build.files) names.push_back(file.path);
    for (const auto& place : stagedPlaces(library))
        for (const auto& name : names) {
            std::error_code ec;
            if (fs::is_regular_file(fs::symlink_status(place / name, ec))) return place / name;
        }
    return std::nullopt;
}

} // namespace

// due_ and landed_ run parallel to plan_. They are sized from the member because the argument has
// been moved from, which needs plan_ to be declared before them.
StepTracer::StepTracer(LibraryWorld& world, std::vector<PlannedFault> plan, services::detail::FileOps* inner,
                       PowerLossDisk* disk)
    : world_(world), inner_(inner), disk_(disk), plan_(std::move(plan)), due_(plan_.size(), false),
      landed_(plan_.size(), false) {
    // A fault planned at no step is due from the start's beginning.
    for (std::size_t i = 0; i < plan_.size(); ++i) due_[i] = plan_[i].step.empty();
    active = this;
    services::detail::setSwapStepHook(&hookSwapStep);
    services::detail::setFileOps(this);
    services::detail::setRetryPace(&world_.network);
    world_.onRequest = [this](const std::string& what) { request(what); };
}

// Unhooks in reverse order, so nothing calls into a dying tracer. File operations go back to
// inner_, which must still be alive then.
StepTracer::~StepTracer() {
    world_.onRequest = nullptr;
    services::detail::setRetryPace(nullptr);
    services::detail::setFileOps(inner_);
    services::detail::setSwapStepHook(nullptr);
    active = nullptr;
}

// Gives a path the same name in every run, so a step observed in a clean run can be planned in
// another. It works on the text alone, so the path need not exist. For example,
// ".zg/chunks/<game>/files/a.bin" becomes "staged/a.bin", and the journal's ".json.tmp" becomes
// "journal.tmp".
std::string StepTracer::role(const fs::path& path) const {
    std::string rel = path.lexically_normal().lexically_relative(world_.library()).string();
    if (rel.empty() || rel.starts_with("..")) return path.filename().string();
    if (rel == ".") rel.clear();
    // The hexadecimal tail of a trash entry is dropped, so that it cannot make step names differ.
    rel = std::regex_replace(rel, std::regex("trash/" + kGame + "-[0-9a-f]+"), "trash/entry");
    // Longest first: the first that names the path's beginning names its part of the library.
    static const std::vector<std::pair<std::string, std::string>> parts = {
        {".zg/chunks/" + kGame + "/files", "staged"},  {".zg/chunks/" + kGame + "/state", "progress"},
        {".zg/chunks/" + kGame, "stagedbuild"},        {".zg/staging/" + kGame, "staging"},
        {".zg/rollback/" + kGame, "rollback"},         {".zg/journal/" + kGame + ".json", "journal"},
        {".zg/journal/" + kGame + ".record", "savedrecord"},
        {".zg/uninstall/" + kGame + ".json", "uninstalljournal"},
        {".zg/installs/" + kGame + ".json", "record"}, {".zg/trash/entry", "trash"},
        {".zg/trash", "trashdir"},                    {".zg/journal", "journals"},
        {".zg/uninstall", "uninstalls"},              {".zg/installs", "records"},
        {".zg/chunks", "chunks"},                      {".zg/staging", "stagings"},
        {".zg/rollback", "rollbacks"},                 {".zg", "meta"},
        {kName, "game"}};
    // A prefix counts only when the path ends there or goes on with "/" or ".", so a folder whose
    // name merely begins like the game's is not taken for it.
    for (const auto& [prefix, name] : parts)
        if (rel == prefix || rel.starts_with(prefix + "/") || rel.starts_with(prefix + "."))
            return name + rel.substr(prefix.size());
    return rel.empty() ? "library" : rel;
}

// True tells the caller to fail its operation instead of doing it. The player's actions come after
// the lock is released because the callback calls seen(), which takes it again, and may wait for
// the main thread.
bool StepTracer::at(const std::string& what, bool canFail) {
    std::vector<Fault> actions;
    const bool failNow = atStep(what, canFail, actions);
    // Outside the lock: an action may meet steps of its own.
    for (Fault action : actions)
        if (playerActs) playerActs(action);
    return failNow;
}

// Runs before the operation itself, so the flags describe the disk as the step finds it. The first
// "sync journal" keeps that name and the third becomes "sync journal#3"; a plan may also say "#7"
// for the seventh step of any name.
bool StepTracer::atStep(const std::string& what, bool canFail, std::vector<Fault>& actions) {
    std::lock_guard lock(mutex_);
    const int turn = ++turns_[what];
    StepSeen step;
    step.step = turn == 1 ? what : what + "#" + std::to_string(turn);
    step.canFail = canFail;
    step.stagedFile = aStagedFile(world_.library()).has_value();
    std::error_code ec;
    step.gameFolder = fs::exists(fs::symlink_status(world_.gameDir(), ec));
    step.checkedKept = fs::exists(world_.library() / ".zg" / "chunks" / kGame / "state", ec) ||
                       fs::exists(world_.library() / ".zg" / "staging" / kGame, ec);
    seen_.push_back(step);
    const std::string ordinal = "#" + std::to_string(seen_.size());
    bool failNow = false;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (landed_[i]) continue;
        if (plan_[i].step == step.step || plan_[i].step == ordinal) due_[i] = true;
        // A due fault stays due until a step it can strike: DiskFull planned at a folder sync,
        // which cannot fail, lands at the next rename or file sync.
        if (!due_[i]) continue;
        const Fault fault = plan_[i].fault;
        const bool bites = fault == Fault::Kill || fault == Fault::PowerCut || fault == Fault::MountInside || fault == Fault::LibraryChanged ||
                           fault == Fault::ReadFailsAtTheNextStart || isPlayersAction(fault) ||
                           (fault == Fault::DiskFull && canFail) ||
                           ((fault == Fault::StagedFileDeleted || fault == Fault::StagedFileLinked ||
                             fault == Fault::LinkedAtTheNextStart) &&
                            step.stagedFile) ||
                           (fault == Fault::GameFolderImmutable && step.gameFolder) ||
                           // The network's faults strike a request; an expired token, a chunk's.
                           (isNetworkFault(fault) && what.starts_with("fetch ") &&
                            (fault != Fault::TokenExpired || what.starts_with("fetch chunk ")));
        if (!bites) continue;
        landed_[i] = true;
        // The temporary stream closes at the end of this statement, so the line is written out
        // before an _exit below, which runs no destructors.
        std::ofstream(tamperedLog(world_.base), std::ios::app) << "landed\t" << step.step << "\t" << faultName(fault) << "\n";
        switch (fault) {
        case Fault::Kill:
        case Fault::MountInside:
        case Fault::LibraryChanged:
        case Fault::LinkedAtTheNextStart:
        // Only the process ends here; nothing is mounted, linked or made immutable at this point.
        // Steps are printed at a start's end, so one ended here reports none.
        case Fault::GameFolderImmutable: std::fflush(nullptr); ::_exit(42);
        case Fault::ReadFailsAtTheNextStart:
            std::ofstream(readsFailAtTheNextStart(world_.base)) << step.step << "\n";
            std::fflush(nullptr);
            ::_exit(42);
        case Fault::PowerCut:
            try {
                std::error_code ec;
                // Copied before cut() rewrites the disk. A missing progress file is passed over,
                // and an existing copy is not overwritten.
                fs::copy_file(world_.library() / ".zg" / "chunks" / kGame / "state", progressAtTheCut(world_.base), ec);
                if (disk_) disk_->cut();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "the power cut could not rewrite the disk: %s\n", e.what());
            }
            std::fflush(nullptr);
            ::_exit(42);
        case Fault::DiskFull: failNow = true; break;
        // The tampering bypasses the traced operations, so it meets no step while the lock is
        // held.
        case Fault::StagedFileDeleted:
        case Fault::StagedFileLinked: tamper(fault); break;
        case Fault::ReadFails: break; // lands at a read, never at a step
        case Fault::ConnectionCut: world_.network.cutNextAnswer(); break;
        case Fault::BytesCorrupted: world_.network.corruptNextAnswer(); break;
        case Fault::TokenExpired: world_.network.expireToken(world_.platform); break;
        case Fault::ServerBusy: world_.network.busyFor(kBusyRequests); break;
        case Fault::NetworkGone: world_.network.goAway(); break;
        case Fault::Pause:
        case Fault::Resume:
        case Fault::Cancel:
        case Fault::Verify:
        case Fault::Uninstall:
        case Fault::Play:
        case Fault::SecondStart:
        case Fault::SecondGame: actions.push_back(fault); break;
        }
    }
    return failNow;
}

bool tamperWithAStagedFile(LibraryWorld& world, bool linked) {
    const auto file = aStagedFile(world.library());
    if (!file) return false;
    std::error_code ec;
    // The file must go first, since a link cannot be created over an existing name.
    fs::remove(*file, ec);
    if (linked) fs::create_symlink(world.outside() / "target.bin", *file, ec);
    std::ofstream(tamperedLog(world.base), std::ios::app) << "file\t" << file->filename().string() << "\n";
    return true;
}

void StepTracer::tamper(Fault fault) { tamperWithAStagedFile(world_, fault == Fault::StagedFileLinked); }

// When struck, the rename is not made and the source stays where it was. The qualified FileOps
// call runs the base version rather than coming back here.
std::error_code StepTracer::rename(const fs::path& from, const fs::path& to) {
    if (at("rename " + role(from) + " -> " + role(to), true)) return std::make_error_code(std::errc::no_space_on_device);
    return inner_ ? inner_->rename(from, to) : FileOps::rename(from, to);
}

bool StepTracer::syncFile(int fd, const fs::path& path) {
    if (at("sync " + role(path), true)) return false;
    return inner_ ? inner_->syncFile(fd, path) : FileOps::syncFile(fd, path);
}

// It has no result to report a failure with, hence canFail is false.
void StepTracer::syncFolder(const fs::path& folder) {
    at("syncdir " + role(folder), false);
    inner_ ? inner_->syncFolder(folder) : FileOps::syncFolder(folder);
}

// Marks the steps met since the last read as having a read after them, which is where a read fault
// planned at them could land. With 5 steps seen, the first read marks those 5; a read after 8
// marks the 3 new ones.
ssize_t StepTracer::pread(int fd, void* data, std::size_t size, std::uint64_t offset, const fs::path& path) {
    {
        std::lock_guard lock(mutex_);
        for (; readUpTo_ < seen_.size(); ++readUpTo_) seen_[readUpTo_].readLater = true;
        // One file per start becomes unreadable: the one being read when a ReadFails is due. Every
        // ReadFails due at that moment lands on it together.
        if (unreadable_.empty())
            for (std::size_t i = 0; i < plan_.size(); ++i) {
                if (landed_[i] || !due_[i] || plan_[i].fault != Fault::ReadFails) continue;
                landed_[i] = true;
                unreadable_ = path;
                std::ofstream log(tamperedLog(world_.base), std::ios::app);
                log << "landed\t" << (seen_.empty() ? std::string("#0") : seen_.back().step) << "\tReadFails\n";
                log << "unreadable\t" << path.filename().string() << "\n";
            }
        // Each later read of the same path fails too, at any offset, while other files read
        // normally.
        if (!unreadable_.empty() && path == unreadable_) {
            errno = EIO;
            return -1;
        }
    }
    return inner_ ? inner_->pread(fd, data, size, offset, path) : FileOps::pread(fd, data, size, offset, path);
}

// startEntry() looks for the "swap " prefix to tell whether an action was asked in the middle of
// the swap.
void StepTracer::swapStep(const char* name) { at(std::string("swap ") + name, false); }

// atStep() lets network faults strike only at names beginning "fetch ", and an expired token only
// at "fetch chunk ".
void StepTracer::request(const std::string& what) { at("fetch " + what, false); }

// Returns a copy, as worker threads may still be adding steps.
std::vector<StepSeen> StepTracer::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// Keeps the plan's order; startEntry() compares the first one left with the plan's first fault to
// decide on exit code 3.
std::vector<PlannedFault> StepTracer::unlanded() const {
    std::lock_guard lock(mutex_);
    std::vector<PlannedFault> out;
    for (std::size_t i = 0; i < plan_.size(); ++i)
        if (!landed_[i]) out.push_back(plan_[i]);
    return out;
}

} // namespace zg::test::library
