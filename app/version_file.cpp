/*
 * Replaces the file's content with the version line; the stream is tested after the flush and
 * again after the close, so a write error that shows late still returns 3.
 */
#include "app/version_file.h"

#include "app/version.h"

#include <fstream>

namespace zg::app {

int writeVersionFile(const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kVersion << '\n';
    out.flush();
    if (!out) return 3;
    out.close();
    return out ? 0 : 3;
}

} // namespace zg::app
