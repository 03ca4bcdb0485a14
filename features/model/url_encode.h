#pragma once
// Percent-encoding of ids and query values the model puts into API paths.
#include <string>
#include <string_view>

namespace zg::features {

// A-Z a-z 0-9 - . _ ~ stay; every other byte (each byte of a UTF-8 sequence too)
// becomes %XX with upper-case hex digits. Pure; any thread.
std::string urlEncode(std::string_view text);

} // namespace zg::features
