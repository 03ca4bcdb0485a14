// Route texts come from the command line and from the UI scripts (--route, "route <text>").
#include "app/route.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const zg::app::Route route = zg::app::parseRoute(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)route;
    return 0;
}
