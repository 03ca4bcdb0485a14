#pragma once
#include <string>

namespace zg::app {

// Writes the version and a line feed to `path` (its folder is not created).
// Returns the process exit code: 0 when written, 3 otherwise.
int writeVersionFile(const std::string& path);

} // namespace zg::app
