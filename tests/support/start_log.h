#pragma once
// How each start of a stand-in program (a shell script standing in for a build) was started,
// one line per start appended to a file of its own. An append never waits for a reader, so a
// stand-in ends at once whether or not the test still looks; each start's line is whole (one
// short write with O_APPEND), so two starts at the same moment never mix; and the test waits
// for the start it means, whichever of several came first.
#include "tests/support/process_tree.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zg::test {

inline constexpr int kStartWaitMs = 60000;

class StartLog {
public:
    StartLog() = default;
    explicit StartLog(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }

    // The shell command a stand-in runs to note its start: its arguments, space-separated.
    std::string noteStart() const { return "echo \"$@\" >> '" + file_.string() + "'"; }

    // Every start noted so far, in the order they were written (without their line ends).
    std::vector<std::string> starts() const {
        std::ifstream in(file_, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::string> lines;
        // A line not yet ended is a write still under way: it is not counted yet.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(text.substr(at, end - at));
        return lines;
    }

    // The first start not yet taken, waiting for it up to `timeoutMs`; none when no start
    // came by then, or (in a subreaper) once nothing this process started still runs to note one.
    std::optional<std::string> next(int timeoutMs = kStartWaitMs) {
        return waitFor([&](const std::vector<std::string>& lines) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (!taken(i)) return i;
            return std::nullopt;
        }, timeoutMs);
    }

    // The start that said `said` (its arguments), not yet taken, waiting for it as `next` does;
    // starts that said something else stay for later.
    std::optional<std::string> startSaying(const std::string& said, int timeoutMs = kStartWaitMs) {
        return waitFor([&](const std::vector<std::string>& lines) -> std::optional<std::size_t> {
            for (std::size_t i = 0; i < lines.size(); ++i)
                if (!taken(i) && lines[i] == said) return i;
            return std::nullopt;
        }, timeoutMs);
    }

    // For a failure message: every start noted, one per line.
    std::string describe() const {
        std::string text;
        for (const std::string& line : starts()) text += "  " + line + "\n";
        return text.empty() ? "  (no start noted)\n" : text;
    }

private:
    bool taken(std::size_t i) const { return i < taken_.size() && taken_[i]; }

    template <typename Pick>
    std::optional<std::string> waitFor(const Pick& pick, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // Asked before the look, so a stand-in that wrote its line and ended is still seen.
            // Only a subreaper sees every process its starts started.
            int subreaper = 0;
            const bool anyRunning = ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper) != 0 || !subreaper || !descendantsOf().empty();
            const std::vector<std::string> lines = starts();
            if (const std::optional<std::size_t> i = pick(lines)) {
                if (taken_.size() < lines.size()) taken_.resize(lines.size(), false);
                taken_[*i] = true;
                return lines[*i];
            }
            if (!anyRunning || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::filesystem::path file_;
    std::vector<bool> taken_;
};

} // namespace zg::test
