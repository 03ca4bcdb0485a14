#pragma once
// Ed25519 (RFC 8032) signature check for signed build manifests.
#include "core/bytes.h"

namespace zg {

// True only for a 32-byte key, a 64-byte signature and a valid signature over `message`.
bool verifyEd25519(ByteSpan publicKey, ByteSpan signature, ByteSpan message);

} // namespace zg
