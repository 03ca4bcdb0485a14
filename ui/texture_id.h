#pragma once
#include <cstdint>

namespace zui {

// Low 16 bits: slot index + 1; high 16 bits: the slot's generation. 0 means no texture.
// Ids of destroyed textures never match a reused slot and are ignored everywhere.
using TextureId = std::uint32_t;

} // namespace zui
