#pragma once
// Platform ids ("linux-x64"): which build platforms a host runs, and how they are shown.
#include <string>
#include <string_view>
#include <vector>

namespace zg::services {

// The host id first, then the platforms whose builds it can also run.
std::vector<std::string> platformCandidates(std::string_view host);
std::string platformDisplayName(std::string_view id);
// A build's platform as shown on this host, marked when the build runs translated.
std::string platformLabel(std::string_view build, std::string_view host);

} // namespace zg::services
