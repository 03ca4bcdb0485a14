// The JSON reader every answer, frame, cached copy and configuration file goes through, with
// the later uses of a value the program makes: copies, comparisons and the compact text.
#include "core/json_reader.h"
#include "core/json_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The deepest array or object, counting the outermost value as 1.
std::size_t depthOf(const nlohmann::json& value) {
    if (!value.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& element : value) {
        const std::size_t d = depthOf(element);
        if (d > deepest) deepest = d;
    }
    return deepest + 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json value = zg::parseJson(std::span<const std::uint8_t>(data, size));
    if (value.is_discarded()) return 0;
    // The reader promises that no value it builds is deeper than its limit.
    if (depthOf(value) > zg::kMaxJsonDepth) std::abort();
    const nlohmann::json copy = value;
    if (!(copy == value)) std::abort();
    (void)zg::compactJson(value);
    return 0;
}
