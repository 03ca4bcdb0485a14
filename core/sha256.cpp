/*
 * Wraps OpenSSL's digest interface, both step by step through an owned context and in a single
 * call for data already in memory. The two share one fetched algorithm, and a context is kept
 * initialised so that update can follow construction or final directly.
 */
#include "core/sha256.h"

#include "core/encoding.h"

#include <new>
#include <openssl/evp.h>
#include <utility>

namespace zg {
namespace {

// Fetched once: an implicit fetch on every init costs more than hashing a small buffer.
const EVP_MD* sha256Md() {
    // Initialisation of a function-local static is thread-safe, and the object is kept for the
    // life of the process.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}

void start(EVP_MD_CTX* ctx) {
    if (EVP_DigestInit_ex2(ctx, sha256Md(), nullptr) != 1) throw std::bad_alloc();
}

} // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) throw std::bad_alloc();
    start(ctx_);
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

// The source is left with a null context: it may be destroyed or assigned to, but not updated.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    // The old context passes to other, whose destructor frees it; self-assignment changes nothing.
    std::swap(ctx_, other.ctx_);
    return *this;
}

void Sha256::update(const void* data, std::size_t size) {
    if (size) EVP_DigestUpdate(ctx_, data, size);
}

Sha256Digest Sha256::final() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest.data(), &length);
    // A finalised context takes no more data until it is initialised again.
    start(ctx_);
    return digest;
}

Sha256Digest sha256(ByteSpan data) {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, sha256Md(), nullptr);
    return digest;
}

std::string sha256Hex(ByteSpan data) {
    const auto digest = sha256(data);
    return toHex(digest);
}

} // namespace zg
