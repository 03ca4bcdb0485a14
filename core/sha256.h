#pragma once
// Incremental SHA-256 for chunk and file checks, cache names and update archives.
#include "core/bytes.h"

#include <array>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace zg {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    void update(ByteSpan data) { update(data.data(), data.size()); }
    // The digest of everything given so far; the object starts afresh afterwards.
    Sha256Digest final();

private:
    EVP_MD_CTX* ctx_;
};

Sha256Digest sha256(ByteSpan data);
std::string sha256Hex(ByteSpan data);
inline std::string sha256Hex(std::string_view text) { return sha256Hex(asBytes(text)); }

} // namespace zg
