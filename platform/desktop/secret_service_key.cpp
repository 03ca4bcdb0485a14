/*
 * Keeps a store's key in the desktop's Secret Service through libsecret, as base64 text filed
 * under the store's id. The lookup first probes the session bus, then asks for the entry and
 * decodes it, keeping "no entry" apart from "no usable answer". Saving writes the same form under
 * the same schema. Temporary copies of the key are wiped once used.
 */
#include "platform/desktop/store_key.h"

#include "core/bytes.h"
#include "core/encoding.h"
#include "platform/desktop/session_bus.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

namespace zg::platform::desktop {

namespace {

// Lookup and save must share this schema and its "folder" attribute, or a saved key would not be
// found again. The null name ends the attribute list.
const SecretSchema* storeKeySchema() {
    static const SecretSchema schema = {
        "org.zenvargames.SecureStoreKey",
        SECRET_SCHEMA_NONE,
        {
            {"folder", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

// Takes ownership of the error and frees it. Null is accepted, for a call that failed without
// giving a reason.
std::string takeMessage(GError* error) {
    std::string text = error && error->message ? error->message : "no answer";
    if (error) g_error_free(error);
    return text;
}

} // namespace

SecretServiceLookup lookupSecretServiceKey(const std::string& storeId, int busBoundMs) {
    SecretServiceLookup result;
    // Asked before libsecret, which would otherwise launch a bus of its own on the display
    // and wait for it: no bus, or a silent one, means the sealed key file at once.
    const std::string bus = sessionBusAddress();
    if (bus.empty()) {
        result.error = "no session bus";
        return result;
    }
    if (!sessionBusAnswers(bus, busBoundMs)) {
        result.error = "the session bus does not answer";
        return result;
    }
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(storeKeySchema(), nullptr, &error, "folder", storeId.c_str(), nullptr);
    if (error) {
        result.status = SecretServiceLookup::Status::Unavailable;
        result.error = takeMessage(error);
        if (text) secret_password_free(text);
        return result;
    }
    // No text and no error means that the service answered and has no such entry.
    if (!text) {
        result.status = SecretServiceLookup::Status::Missing;
        return result;
    }
    std::optional<zg::Bytes> decoded = zg::base64Decode(text);
    // libsecret's own free, which clears the text before releasing it.
    secret_password_free(text);
    // The size must match exactly, which also keeps the copy below within the key's array.
    if (!decoded || decoded->size() != result.key.bytes.size()) {
        if (decoded) OPENSSL_cleanse(decoded->data(), decoded->size());
        // Refuse to overwrite a damaged entry: answering "unavailable" sends
        // new values to the key file instead.
        result.status = SecretServiceLookup::Status::Unavailable;
        result.error = "the stored key is malformed";
        return result;
    }
    std::copy(decoded->begin(), decoded->end(), result.key.bytes.begin());
    OPENSSL_cleanse(decoded->data(), decoded->size());
    result.status = SecretServiceLookup::Status::Found;
    return result;
}

// An entry already stored with the same attributes is replaced. Base64 is used because libsecret
// takes the secret as a NUL-terminated string, which raw key bytes could cut short.
std::expected<void, std::string> saveSecretServiceKey(const std::string& storeId, const StoreKey& key) {
    std::string text = zg::base64Encode(zg::ByteSpan(key.bytes));
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(storeKeySchema(), SECRET_COLLECTION_DEFAULT,
                                                 "Zenvar Games secure store key", text.c_str(), nullptr, &error,
                                                 "folder", storeId.c_str(), nullptr);
    // Wiped before the result is looked at, so success and failure both leave no copy in this
    // string.
    OPENSSL_cleanse(text.data(), text.size());
    if (!stored || error) return std::unexpected(takeMessage(error));
    return {};
}

} // namespace zg::platform::desktop
