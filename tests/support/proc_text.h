#pragma once
#include <filesystem>
#include <fstream>
#include <string>

namespace zg::test {

// The text of a file under /proc, empty when its process is gone. A process may end between
// the file's opening and its read, which then fails with ESRCH: getline turns that into a
// short text (the stream's read catches it), where a buffer iterator would throw.
inline std::string procText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
    return text;
}

// True until the process `pid` has ended (a zombie not yet collected has).
inline bool stillRuns(int pid) {
    const std::string stat = procText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace zg::test
