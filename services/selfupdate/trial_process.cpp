#include "services/selfupdate/trial_process.h"

#include "core/json_reader.h"
#include "core/json_text.h"
#include "core/log.h"
#include "platform/desktop/pidfd.h"
#include "platform/desktop/proc_tree.h"
#include "services/selfupdate/record_file.h"

#include <charconv>
#include <memory>

#include <poll.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zg::services::selfupdate {
namespace {

bool waitForEnd(int pidfd, int timeoutMs) {
    pollfd p{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool sameInode(const struct stat& a, const fs::path& path) {
    struct stat b {};
    return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

fs::path trialProcessFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "trial-process.json";
}

fs::path trialBuildFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "trial-build.json";
}

namespace {

// `pid`, running the file `exe` stands for, in the kernel's terms: its start tick in this boot,
// so a later process under the same id, or one named by a record written by hand, has another
// start, whatever the clocks did meanwhile.
void writeProcessRecord(const fs::path& file, std::uint32_t pid, const struct stat& exe) {
    nlohmann::json document = {{"pid", pid}, {"exe_device", exe.st_dev}, {"exe_inode", exe.st_ino}};
    const std::optional<std::uint64_t> ticks = platform::desktop::startTicks(static_cast<pid_t>(pid));
    const std::string boot = platform::desktop::bootId();
    if (ticks && !boot.empty()) {
        document["start_ticks"] = *ticks;
        document["boot_id"] = boot;
    }
    if (auto written = writeRecord(realFileOps(), file, compactJson(document)); !written)
        log(LogLevel::Warn, "update", "cannot note the process on trial: %s", written.error().message.c_str());
}

// The process a record at `file` names, opened (`pidfd`) while it still runs and asked about
// after that, so every answer is about that very process; none when the record names nothing
// that runs. A record that is not a plain file of its size, or does not read as a record, is
// set aside.
struct RecordedProcess {
    std::uint32_t pid = 0;
    int pidfd = -1;
    bool runsTheBuild = false;    // it runs the executable at the install path or the staged one
    bool startedInTrial = false;  // the same start tick in the same boot as was noted
    ~RecordedProcess() {
        if (pidfd >= 0) ::close(pidfd);
    }
};

std::unique_ptr<RecordedProcess> recordedProcess(const fs::path& file, const StartWatch& watch) {
    const RecordText text = readRecord(file, 4096);
    if (text.state == RecordText::State::NotPlain) setRecordAside(file, "is not a plain file of its size");
    const nlohmann::json document = text.state == RecordText::State::Read ? parseJson(text.text) : nlohmann::json();
    if (text.state == RecordText::State::Read && !document.is_object())
        setRecordAside(file, "does not read as a trial's process");
    if (!document.is_object()) return nullptr;
    auto process = std::make_unique<RecordedProcess>();
    process->pid = document.value("pid", std::uint32_t{0});
    const std::uint32_t pid = process->pid;
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX) || pid == static_cast<std::uint32_t>(::getpid()))
        return nullptr;
    process->pidfd = platform::desktop::pidfdOpen(static_cast<pid_t>(pid));
    if (process->pidfd < 0) return nullptr;  // gone
    // Ended but not yet collected by its parent: nothing of it runs any more.
    if (waitForEnd(process->pidfd, 0)) return nullptr;
    // Asked after the descriptor is open, so the answers are about the process it refers to.
    struct stat st {};
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    process->runsTheBuild = ::stat(exe.c_str(), &st) == 0 &&
                            (sameInode(st, watch.location.root / watch.location.relativeExe) ||
                             sameInode(st, watch.stagedRoot / watch.location.relativeExe));
    // The same process that was noted: the same start tick in the same boot. A record without
    // them (an older watcher's, or a forged one) names no process surely enough to end.
    const auto ticksMember = document.find("start_ticks");
    const std::uint64_t recordedTicks =
        ticksMember != document.end() && ticksMember->is_number_unsigned() ? ticksMember->get<std::uint64_t>() : 0;
    const std::string recordedBoot = stringMember(document, "boot_id");
    const std::optional<std::uint64_t> ticks = platform::desktop::startTicks(static_cast<pid_t>(pid));
    process->startedInTrial = recordedTicks != 0 && !recordedBoot.empty() && ticks && *ticks == recordedTicks &&
                              platform::desktop::bootId() == recordedBoot;
    return process;
}

// Ends the process the record at `file` names, when it still runs and is that trial's own: it
// must run the executable now at the install path or the staged new build (whatever file the
// record itself names), and it must be the very process that was noted, so a process that later
// took the id, or one that only runs the same program, is left alone.
void endRecordedProcess(const fs::path& file, const StartWatch& watch) {
    const std::unique_ptr<RecordedProcess> process = recordedProcess(file, watch);
    if (!process) return;
    if (process->runsTheBuild && process->startedInTrial) {
        log(LogLevel::Warn, "update", "ending %s (process %u), still running from its trial", watch.version.c_str(),
            process->pid);
        platform::desktop::pidfdSendSignal(process->pidfd, SIGTERM);
        // A stopped build takes its SIGTERM only once it runs on.
        platform::desktop::pidfdSendSignal(process->pidfd, SIGCONT);
        if (!waitForEnd(process->pidfd, 5000)) {
            platform::desktop::pidfdSendSignal(process->pidfd, SIGKILL);
            waitForEnd(process->pidfd, 5000);
        }
    } else {
        log(LogLevel::Warn, "update", "process %u is not the trial of %s; left alone", process->pid,
            watch.version.c_str());
    }
}

} // namespace

void recordTrialProcess(const StartWatch& watch, std::uint32_t pid) {
    struct stat st {};
    if (watch.location.bundle || ::stat((watch.location.root / watch.location.relativeExe).c_str(), &st) != 0) return;
    writeProcessRecord(trialProcessFile(watch.location, watch.version), pid, st);
}

void recordTrialBuild(const AppLocation& location, std::string_view version, std::uint32_t pid) {
    struct stat st {};
    if (location.bundle || ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &st) != 0) return;
    // Only inside a trial's own work folder, which the watch lies in: a start leaves nothing
    // behind where no trial is on.
    std::error_code ec;
    if (fs::symlink_status(updateTempDir(location, version), ec).type() != fs::file_type::directory) return;
    writeProcessRecord(trialBuildFile(location, version), pid, st);
}

void recordOwnTrialProcess(const AppLocation& location, std::string_view version) {
    recordTrialBuild(location, version, static_cast<std::uint32_t>(::getpid()));
}

fs::path trialRunsFile(const AppLocation& location, std::string_view version) {
    return updateTempDir(location, version) / "trial-runs";
}

std::optional<int> trialRunsNoted(const StartWatch& watch) {
    const RecordText text = readRecord(trialRunsFile(watch.location, watch.version), 64);
    if (text.state == RecordText::State::Missing) return 0;
    if (text.state != RecordText::State::Read) return std::nullopt;
    int runs = 0;
    const auto [end, error] = std::from_chars(text.text.data(), text.text.data() + text.text.size(), runs);
    if (error != std::errc() || end != text.text.data() + text.text.size() || runs < 0) return std::nullopt;
    return runs;
}

int trialRunsBegun(const StartWatch& watch) { return trialRunsNoted(watch).value_or(0); }

bool keepTrialRuns(const StartWatch& watch, int runs, FileOps& files) {
    const fs::path file = trialRunsFile(watch.location, watch.version);
    if (auto written = writeRecord(files, file, std::to_string(runs)); !written) {
        log(LogLevel::Warn, "update", "cannot note the runs of the trial of %s: %s", watch.version.c_str(),
            written.error().message.c_str());
        return false;
    }
    return true;
}

bool noteTrialRunBegun(const StartWatch& watch, FileOps& files) {
    const std::string runs = std::to_string(trialRunsBegun(watch) + 1);
    if (auto written = writeRecord(files, trialRunsFile(watch.location, watch.version), runs); !written) {
        log(LogLevel::Warn, "update", "cannot note the run of the trial of %s: %s", watch.version.c_str(),
            written.error().message.c_str());
        return false;
    }
    return true;
}

bool trialProcessRuns(const StartWatch& watch) {
    for (const fs::path& file :
         {trialProcessFile(watch.location, watch.version), trialBuildFile(watch.location, watch.version)})
        if (const auto process = recordedProcess(file, watch); process && process->startedInTrial) return true;
    return false;
}

void endTrialProcess(const StartWatch& watch) {
    // The watcher's record, and the build's own, written before it could take the profile:
    // a watcher ended between starting the build and noting it leaves the second alone.
    endRecordedProcess(trialProcessFile(watch.location, watch.version), watch);
    endRecordedProcess(trialBuildFile(watch.location, watch.version), watch);
}

} // namespace zg::services::selfupdate
