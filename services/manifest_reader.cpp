/*
 * Turns the bytes of a build manifest into a checked Manifest or an Integrity error.
 * verifyManifest picks the key, checks the signature over the raw bytes and then hands those same
 * bytes to parseManifest, which reads the JSON by type and ends in validateManifest. Both entry
 * points therefore share one set of value rules, and no state is kept between calls.
 */
#include "core/ed25519.h"
#include "core/json_reader.h"
#include "services/manifest.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace zg::services {
namespace {

using Json = nlohmann::json;

// Null counts as absent, so an args member of null reads like no args at all. The pointer aims
// into the document and is valid only while that lives unchanged.
const Json* field(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Takes only JSON integers that are not negative: 5 is read, while -5, 5.0 and a quoted 5 are
// refused. On false, out keeps its former value.
bool readUnsigned(const Json& object, const char* key, std::uint64_t& out) {
    const Json* v = field(object, key);
    if (!v || !v->is_number_unsigned()) return false;
    out = v->get<std::uint64_t>();
    return true;
}

bool readString(const Json& object, const char* key, std::string& out) {
    const Json* v = field(object, key);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

} // namespace

// Shared with validateManifest, so an unreadable document and one whose values break a rule carry
// the same code and differ only in the message.
Error invalidManifest(std::string message) {
    return Error(Error::Kind::Integrity, "invalid_manifest", std::move(message));
}

std::expected<Manifest, Error> verifyManifest(ByteSpan manifest, const Bytes& signature, const std::string& keyId,
                                              const std::vector<TrustedKey>& trustedKeys) {
    if (manifest.size() > kMaxManifestBytes) return std::unexpected(invalidManifest("manifest too large"));
    const TrustedKey* key = nullptr;
    // There is no break on a match: with the ids a, b, a the third key is the one used.
    for (const auto& k : trustedKeys)
        if (k.keyId == keyId) key = &k;
    if (!key)
        return std::unexpected(Error(Error::Kind::Integrity, "untrusted_key", "manifest signed by an unknown key"));
    // Ed25519 public keys have 32 bytes and signatures 64; other lengths are turned away before
    // the verifier gets the buffers.
    if (key->publicKey.size() != 32 || signature.size() != 64)
        return std::unexpected(Error(Error::Kind::Integrity, "bad_signature", "malformed signature or key"));
    // Must stay ahead of parsing, so that the JSON reader sees only bytes the key has signed.
    // Spacing and member order are part of those bytes, so a re-serialized document would not
    // verify.
    if (!verifyEd25519(key->publicKey, signature, manifest))
        return std::unexpected(Error(Error::Kind::Integrity, "bad_signature", "manifest signature is invalid"));
    return parseManifest(std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
}

std::expected<Manifest, Error> parseManifest(std::string_view document) {
    if (document.size() > kMaxManifestBytes) return std::unexpected(invalidManifest("manifest too large"));
    const Json doc = parseJson(document);
    if (!doc.is_object()) return std::unexpected(invalidManifest("manifest is not a JSON object"));

    Manifest m;
    const Json* format = field(doc, "format");
    if (!format || !format->is_number_integer()) return std::unexpected(invalidManifest("format missing"));
    // A value outside 32 bits must not wrap into a supported one.
    if (format->is_number_unsigned() ? format->get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max()
                                     : format->get<std::int64_t>() < std::numeric_limits<std::int32_t>::min())
        return std::unexpected(invalidManifest("unsupported manifest format " + format->dump()));
    // Cannot wrap after the range check: 4294967297 would become 1, the supported format, but has
    // been refused above.
    m.format = static_cast<std::int32_t>(format->get<std::int64_t>());

    struct Header { const char* key; std::string Manifest::*field; bool required; };
    // Each row ties a JSON key to the member it fills. Optional keys may be absent or null and
    // then leave the member empty, but a wrong type is refused for them too.
    static const Header headers[] = {
        {"game_id", &Manifest::game_id, true},     {"build_id", &Manifest::build_id, true},
        {"version", &Manifest::version, true},     {"platform", &Manifest::platform, true},
        {"created_at", &Manifest::created_at, false}, {"executable", &Manifest::executable, true},
        {"working_dir", &Manifest::working_dir, false},
    };
    for (const auto& h : headers) {
        const Json* v = field(doc, h.key);
        if ((!v && h.required) || (v && !v->is_string()))
            return std::unexpected(invalidManifest("manifest header fields missing or of the wrong type"));
        if (v) m.*(h.field) = v->get<std::string>();
    }

    if (const Json* args = field(doc, "args")) {
        if (!args->is_array()) return std::unexpected(invalidManifest("args must be an array"));
        for (const auto& a : *args) {
            if (!a.is_string()) return std::unexpected(invalidManifest("args must be strings"));
            m.args.push_back(a.get<std::string>());
        }
    }
    if (!readUnsigned(doc, "total_size", m.total_size)) return std::unexpected(invalidManifest("total_size missing"));
    if (!readUnsigned(doc, "chunk_size", m.chunk_size)) return std::unexpected(invalidManifest("chunk_size missing"));

    const Json* files = field(doc, "files");
    if (!files || !files->is_array()) return std::unexpected(invalidManifest("files missing"));
    // Checked before the reserve below, so the document cannot ask for more file slots than the
    // limit.
    if (files->size() > kMaxManifestFiles) return std::unexpected(invalidManifest("too many files"));
    m.files.reserve(files->size());
    for (const auto& entry : *files) {
        if (!entry.is_object()) return std::unexpected(invalidManifest("file entry is not an object"));
        ManifestFile f;
        if (!readString(entry, "path", f.path) || !readString(entry, "sha256", f.sha256) ||
            !readUnsigned(entry, "size", f.size))
            return std::unexpected(invalidManifest("file entry fields missing"));
        // An absent mode keeps the struct's default of 420. The range is 0 to 4095: -1 and 4096
        // are both refused.
        if (const Json* mode = field(entry, "mode")) {
            const bool ok = mode->is_number_integer() && (mode->is_number_unsigned() ? mode->get<std::uint64_t>() < 4096
                                                                                    : mode->get<std::int64_t>() >= 0 &&
                                                                                          mode->get<std::int64_t>() < 4096);
            if (!ok) return std::unexpected(invalidManifest("file mode invalid"));
            f.mode = static_cast<std::int32_t>(mode->get<std::int64_t>());
        }
        // Required even for an empty file, which has to carry an empty array.
        const Json* chunks = field(entry, "chunks");
        if (!chunks || !chunks->is_array()) return std::unexpected(invalidManifest("file chunks missing"));
        f.chunks.reserve(chunks->size());
        for (const auto& c : *chunks) {
            if (!c.is_object()) return std::unexpected(invalidManifest("chunk entry is not an object"));
            ManifestChunk chunk;
            if (!readString(c, "sha256", chunk.sha256) || !readUnsigned(c, "size", chunk.size))
                return std::unexpected(invalidManifest("chunk fields missing"));
            f.chunks.push_back(std::move(chunk));
        }
        m.files.push_back(std::move(f));
    }
    // So far only types and a few limits were checked; paths, hashes and sums are judged here,
    // before the caller gets the manifest.
    if (auto valid = validateManifest(m); !valid) return std::unexpected(valid.error());
    return m;
}

} // namespace zg::services
