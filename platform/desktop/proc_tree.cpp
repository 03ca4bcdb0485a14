/*
 * Reads process facts from the text files under /proc and works out from them which processes
 * belong together. Single lookups parse one stat file; jobMembers builds its tree from one pass
 * over the whole folder, while descendsFrom climbs parent by parent with a fresh read at each
 * step. Nothing is locked or kept between calls, so processes can start, end or change parent
 * during a read, and a result may be out of date when it is returned. Unreadable data gives an
 * empty result, not an error.
 */
#include "platform/desktop/proc_tree.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zg::platform::desktop {

namespace {

// The fields of /proc/PID/stat after the name ("pid (name) state parent group ..."): the name
// may hold blanks and parentheses, so they are found from its last closing parenthesis.
std::optional<std::string> statFieldsAfterName(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[2048];
    // The buffer is not terminated; the view below carries the length instead.
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(n));
    // For "42 (a) b) S 1 42 42" the last parenthesis leaves " S 1 42 42"; the first would leave
    // part of the name in front of the state.
    auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(text.substr(close + 1));
}

// The blank-separated fields of a stat line's part after the name.
std::vector<std::string_view> splitFields(std::string_view text) {
    // The fields are views into the caller's text, which must outlive them; both callers keep the
    // string in a local.
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        // Nothing is left to add when only the closing line break remained.
        if (end > at) fields.push_back(text.substr(at, end - at));
        at = end;
    }
    return fields;
}

} // namespace

std::optional<ProcEntry> readProcEntry(pid_t pid) {
    auto fields = statFieldsAfterName(pid);
    if (!fields) return std::nullopt;
    int parent = 0, group = 0, session = 0;
    char state = 0;
    // All four values must be read, so a cut-off line never yields a half-filled entry.
    if (std::sscanf(fields->c_str(), " %c %d %d %d", &state, &parent, &group, &session) != 4) return std::nullopt;
    return ProcEntry{pid, static_cast<pid_t>(parent), static_cast<pid_t>(group), static_cast<pid_t>(session), state};
}

std::optional<int> zombieStatus(pid_t pid, pid_t parent) {
    auto after = statFieldsAfterName(pid);
    if (!after) return std::nullopt;
    // After the name come the state (field 3), the parent (field 4) ... and the exit code
    // (field 52), which the kernel fills in once the process ended.
    const std::vector<std::string_view> fields = splitFields(*after);
    // An index is the field number less 3, as the list starts at field 3: 52 becomes 49.
    constexpr std::size_t kState = 0, kParent = 1, kExitCode = 49;
    // The state is tested before the exit code is used, as that field is no final status while the
    // process runs.
    if (fields.size() <= kExitCode || fields[kState] != "Z") return std::nullopt;
    // Rejects a zombie that has the same id but belongs to another parent.
    if (std::strtol(std::string(fields[kParent]).c_str(), nullptr, 10) != parent) return std::nullopt;
    // This is the encoded status, not the plain exit code: an exit with 3 reads 768, a death by
    // signal 9 reads 9.
    return static_cast<int>(std::strtol(std::string(fields[kExitCode]).c_str(), nullptr, 10));
}

std::optional<std::uint64_t> startTicks(pid_t pid) {
    auto after = statFieldsAfterName(pid);
    if (!after) return std::nullopt;
    // Field 22: the start in clock ticks after boot, which no setting of the clock moves.
    const std::vector<std::string_view> fields = splitFields(*after);
    // Field 22 less 3.
    constexpr std::size_t kStartTime = 19;
    if (fields.size() <= kStartTime) return std::nullopt;
    const std::string ticksText(fields[kStartTime]);
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(ticksText.c_str(), &end, 10);
    // The whole field must be a number; a partly parsed one would name the wrong start.
    if (end == ticksText.c_str() || *end != '\0') return std::nullopt;
    return static_cast<std::uint64_t>(ticks);
}

std::string bootId() {
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) return {};
    std::string id(buffer, static_cast<std::size_t>(n));
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

std::vector<ProcEntry> listProcesses() {
    std::vector<ProcEntry> entries;
    DIR* dir = ::opendir("/proc");
    if (!dir) return entries;
    while (dirent* d = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(d->d_name, &end, 10);
        // Skips names that are not process ids: "self" parses to 0 and stops at its first letter.
        if (pid <= 0 || !end || *end != '\0') continue;
        // A process that ended since its name was listed is left out.
        if (auto entry = readProcEntry(static_cast<pid_t>(pid))) entries.push_back(*entry);
    }
    ::closedir(dir);
    return entries;
}

bool descendsFrom(pid_t ancestor, pid_t pid) {
    if (ancestor <= 0 || pid <= 0 || pid == ancestor) return false;
    // Parent links are followed a bounded number of steps, so a cycle seen through a racing
    // pid reuse cannot loop.
    for (int depth = 0; depth < 256 && pid > 1; ++depth) {
        auto entry = readProcEntry(pid);
        if (!entry) return false;
        if (entry->parent == ancestor) return true;
        // With 300 under 200 under 100, a search for 100 from 300 sees parent 200, moves there,
        // then sees 100 and succeeds.
        pid = entry->parent;
    }
    return false;
}

std::vector<pid_t> descendantsOf(pid_t ancestor) { return jobMembers(ancestor, 0); }

std::vector<pid_t> jobMembers(pid_t ancestor, pid_t session) {
    std::vector<pid_t> found;
    // Filled completely before the walk below, because a child may be listed before its parent.
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    std::unordered_set<pid_t> seen;
    std::vector<pid_t> pending;
    if (ancestor > 0) {
        // Marked as seen up front, so the ancestor is never part of its own result.
        seen.insert(ancestor);
        pending.push_back(ancestor);
    }
    for (const auto& e : listProcesses()) {
        children[e.parent].push_back(e.pid);
        // The insert stands last because it has an effect: run for a process outside the session,
        // it would mark it as seen and the walk would skip it later. With ancestor 100 gone and
        // session 100, member 101 is found here, and its child 205 in another session by the walk.
        if (session > 0 && (e.session == session || e.group == session) && e.pid != ancestor && seen.insert(e.pid).second) {
            found.push_back(e.pid);
            pending.push_back(e.pid);
        }
    }
    while (!pending.empty()) {
        pid_t pid = pending.back();
        pending.pop_back();
        auto it = children.find(pid);
        if (it == children.end()) continue;
        for (pid_t child : it->second) {
            // Keeps a process from being reported twice and ends the walk even if the parent links
            // form a cycle.
            if (!seen.insert(child).second) continue;
            found.push_back(child);
            pending.push_back(child);
        }
    }
    return found;
}

} // namespace zg::platform::desktop
