// A UI script file read line by line as the runner reads it, with the numbers its commands
// take from their arguments ("wait 2.5", "scroll 400", "measure 3").
#include "app/ui_script_line.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string raw;
    while (std::getline(in, raw)) {
        const auto line = zg::app::parseUiScriptLine(raw);
        if (!line) continue;
        (void)zg::app::leadingNumber(line->argument);
    }
    return 0;
}
