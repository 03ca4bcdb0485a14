/*
 * Resolves paths through the error_code overload of std::filesystem::canonical, so a failed lookup
 * comes back as an Error in the Result.
 */
#include "platform/process_launcher.h"

#include <system_error>

namespace zg::platform {

Result<std::filesystem::path> ProcessLauncher::canonicalPath(const std::filesystem::path& path) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return fail(Error::Kind::NotFound, "not_found", "path does not exist");
    return resolved;
}

} // namespace zg::platform
