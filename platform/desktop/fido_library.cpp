#include "platform/desktop/fido_library.h"

#include "core/log.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace zg::platform::desktop {

namespace {

const FidoLibrary* openFidoLibrary() {
    void* handle = dlopen("libfido2.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        zg::log(zg::LogLevel::Info, "passkeys", "libfido2 not available: %s", why ? why : "unknown");
        return nullptr;
    }
    static FidoLibrary lib;
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        if (!slot) zg::log(zg::LogLevel::Info, "passkeys", "libfido2 lacks %s", name);
        return slot != nullptr;
    };
    const bool complete =
        bind(lib.init, "fido_init") &&
        bind(lib.strerr, "fido_strerr") &&
        bind(lib.dev_new, "fido_dev_new") &&
        bind(lib.dev_new_with_info, "fido_dev_new_with_info") &&
        bind(lib.dev_free, "fido_dev_free") &&
        bind(lib.dev_open, "fido_dev_open") &&
        bind(lib.dev_open_with_info, "fido_dev_open_with_info") &&
        bind(lib.dev_close, "fido_dev_close") &&
        bind(lib.dev_set_io_functions, "fido_dev_set_io_functions") &&
        bind(lib.dev_set_timeout, "fido_dev_set_timeout") &&
        bind(lib.dev_is_fido2, "fido_dev_is_fido2") &&
        bind(lib.dev_has_pin, "fido_dev_has_pin") &&
        bind(lib.dev_has_uv, "fido_dev_has_uv") &&
        bind(lib.dev_cancel, "fido_dev_cancel") &&
        bind(lib.dev_get_touch_begin, "fido_dev_get_touch_begin") &&
        bind(lib.dev_get_touch_status, "fido_dev_get_touch_status") &&
        bind(lib.dev_get_retry_count, "fido_dev_get_retry_count") &&
        bind(lib.dev_get_cbor_info, "fido_dev_get_cbor_info") &&
        bind(lib.dev_make_cred, "fido_dev_make_cred") &&
        bind(lib.dev_get_assert, "fido_dev_get_assert") &&
        bind(lib.dev_info_new, "fido_dev_info_new") &&
        bind(lib.dev_info_free, "fido_dev_info_free") &&
        bind(lib.dev_info_manifest, "fido_dev_info_manifest") &&
        bind(lib.dev_info_ptr, "fido_dev_info_ptr") &&
        bind(lib.dev_info_path, "fido_dev_info_path") &&
        bind(lib.cbor_info_new, "fido_cbor_info_new") &&
        bind(lib.cbor_info_free, "fido_cbor_info_free") &&
        bind(lib.cbor_info_algorithm_count, "fido_cbor_info_algorithm_count") &&
        bind(lib.cbor_info_algorithm_cose, "fido_cbor_info_algorithm_cose") &&
        bind(lib.cred_new, "fido_cred_new") &&
        bind(lib.cred_free, "fido_cred_free") &&
        bind(lib.cred_set_type, "fido_cred_set_type") &&
        bind(lib.cred_set_clientdata, "fido_cred_set_clientdata") &&
        bind(lib.cred_set_rp, "fido_cred_set_rp") &&
        bind(lib.cred_set_user, "fido_cred_set_user") &&
        bind(lib.cred_set_rk, "fido_cred_set_rk") &&
        bind(lib.cred_set_uv, "fido_cred_set_uv") &&
        bind(lib.cred_exclude, "fido_cred_exclude") &&
        bind(lib.cred_id_ptr, "fido_cred_id_ptr") &&
        bind(lib.cred_id_len, "fido_cred_id_len") &&
        bind(lib.cred_authdata_raw_ptr, "fido_cred_authdata_raw_ptr") &&
        bind(lib.cred_authdata_raw_len, "fido_cred_authdata_raw_len") &&
        bind(lib.assert_new, "fido_assert_new") &&
        bind(lib.assert_free, "fido_assert_free") &&
        bind(lib.assert_set_rp, "fido_assert_set_rp") &&
        bind(lib.assert_set_clientdata, "fido_assert_set_clientdata") &&
        bind(lib.assert_allow_cred, "fido_assert_allow_cred") &&
        bind(lib.assert_set_uv, "fido_assert_set_uv") &&
        bind(lib.assert_count, "fido_assert_count") &&
        bind(lib.assert_id_ptr, "fido_assert_id_ptr") &&
        bind(lib.assert_id_len, "fido_assert_id_len") &&
        bind(lib.assert_authdata_ptr, "fido_assert_authdata_ptr") &&
        bind(lib.assert_authdata_len, "fido_assert_authdata_len") &&
        bind(lib.assert_sig_ptr, "fido_assert_sig_ptr") &&
        bind(lib.assert_sig_len, "fido_assert_sig_len") &&
        bind(lib.assert_user_id_ptr, "fido_assert_user_id_ptr") &&
        bind(lib.assert_user_id_len, "fido_assert_user_id_len") &&
        bind(lib.assert_user_name, "fido_assert_user_name") &&
        bind(lib.assert_user_display_name, "fido_assert_user_display_name");
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    // The handle stays open for the rest of the process: devices and their io functions
    // live in it.
    lib.init(0);
    zg::log(zg::LogLevel::Info, "passkeys", "libfido2 loaded for FIDO2 security keys");
    return &lib;
}

} // namespace

const FidoLibrary* loadFidoLibrary() {
    static std::once_flag once;
    static const FidoLibrary* loaded = nullptr;
    std::call_once(once, [] { loaded = openFidoLibrary(); });
    return loaded;
}

} // namespace zg::platform::desktop
