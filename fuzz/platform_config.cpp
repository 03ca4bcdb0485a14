// platform.json as the program reads it at start: the file, then the API base it resolves.
#include "app/platform_config.h"

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zg::fuzz::silenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = zg::fuzz::writeScratchFile("platform.json", data, size);
    const zg::app::PlatformConfig config = zg::app::loadPlatformConfig(path.string());
    (void)zg::app::resolveApiBase(config.apiBase, nullptr, "");
    return 0;
}
