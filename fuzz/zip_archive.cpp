// The update archive reader with the limits the update preparation passes, unpacking into a
// scratch folder that is emptied after every input.
#include "services/selfupdate/zip_reader.h"

#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <system_error>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zg::fuzz::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto archive = zg::fuzz::writeScratchFile("update.zip", data, size);
    const auto files = zg::fuzz::scratchFolder() / "files";
    zg::services::selfupdate::ZipLimits limits;
    limits.maxTotalBytes = 1073741824;
    limits.maxEntries = 20000;
    (void)zg::services::selfupdate::extractZip(archive, files, limits);
    // Whatever the archive says, nothing lands beside the destination, and nothing below it
    // is a link that could lead out of it.
    for (const auto& entry : std::filesystem::directory_iterator(zg::fuzz::scratchFolder()))
        if (entry.path() != archive && entry.path() != files) std::abort();
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(files, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_symlink()) std::abort();
    std::filesystem::remove_all(files, ec);
    return 0;
}
