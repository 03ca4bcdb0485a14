#pragma once
#include "tools/platform-server/context.h"

namespace zg::tools {

// Reads the demo catalogue file into ctx.catalogue.
zg::Result<void> loadCatalogue(Context& ctx, const std::filesystem::path& file);
// On a fresh state: the demo accounts (all with the demo password) and their social data.
void seedState(Context& ctx);

} // namespace zg::tools
