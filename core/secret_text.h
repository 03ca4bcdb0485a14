#pragma once
// Secrets typed by the player (PINs, passwords, one-time secrets) are dropped by
// overwriting their bytes, so the text no longer exists in the process's memory once
// its holder lets go of it.
#include <string>

namespace zg {

// Overwrites the bytes of `secret`, then empties it and gives its storage back.
void wipeSecret(std::string& secret);

} // namespace zg
