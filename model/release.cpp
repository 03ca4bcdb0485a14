#include "model/release.h"

#include "model/json_read.h"

namespace zg::model {

Result<Release> parseRelease(const nlohmann::json& json) {
    FieldReader r(json, "release");
    Release rel;
    r.require("build_id");
    rel.build_id = r.string("build_id");
    r.require("version");
    rel.version = r.string("version");
    rel.channel = r.string("channel");
    rel.platform = r.string("platform");
    rel.required = r.boolean("required", false);
    rel.manifest_url = r.string("manifest_url");
    rel.released_at = r.time("released_at");
    rel.size_bytes = r.nonNegative("size_bytes");
    if (r.failed()) return fail(r.error());
    return rel;
}

Result<ManifestEnvelope> parseManifestEnvelope(const nlohmann::json& json) {
    FieldReader r(json, "manifest_envelope");
    ManifestEnvelope e;
    r.require("manifest");
    e.manifest = r.string("manifest");
    r.require("signature");
    e.signature = r.string("signature");
    r.require("key_id");
    e.key_id = r.string("key_id");
    e.chunk_base_url = r.string("chunk_base_url");
    e.chunk_token = r.string("chunk_token");
    e.token_expires_at = r.time("token_expires_at");
    if (r.failed()) return fail(r.error());
    return e;
}

} // namespace zg::model
