/*
 * Loads libfido2 at run time and publishes it as one table of function pointers. loadFidoLibrary
 * lets a single thread run openFidoLibrary, which opens the shared object, binds the entries of
 * the table, initialises the library and returns the table's address. Any failure on the way gives
 * null, and that answer is remembered just as a success is, so later calls neither search again
 * nor log again.
 */
#include "platform/desktop/fido_library.h"

#include "core/log.h"
#include "platform/desktop/runtime_library.h"

#include <mutex>

namespace zg::platform::desktop {

namespace {

const FidoLibrary* openFidoLibrary() {
    RuntimeLibrary library(zg::LogLevel::Info, "passkeys", "libfido2");
    // The name carries the library's ABI number because that is the file a runtime package
    // installs; a bare "libfido2.so" usually comes with development packages only.
    if (!library.open("libfido2.so.1", "libfido2 not available")) return nullptr;
    // Static, because the address returned below has to outlive this call.
    static FidoLibrary lib;
    // The chain stops at the first name that does not bind. Each string must name the very
    // function its field was declared from: the compiler cannot compare the two, and a mix-up
    // would call a function through the wrong type. A new field in FidoLibrary needs its own line
    // here, or it stays null in a table reported as complete.
    const bool complete =
        library.bind(lib.init, "fido_init") &&
        library.bind(lib.strerr, "fido_strerr") &&
        library.bind(lib.dev_new, "fido_dev_new") &&
        library.bind(lib.dev_new_with_info, "fido_dev_new_with_info") &&
        library.bind(lib.dev_free, "fido_dev_free") &&
        library.bind(lib.dev_open, "fido_dev_open") &&
        library.bind(lib.dev_open_with_info, "fido_dev_open_with_info") &&
        library.bind(lib.dev_close, "fido_dev_close") &&
        library.bind(lib.dev_set_io_functions, "fido_dev_set_io_functions") &&
        library.bind(lib.dev_set_timeout, "fido_dev_set_timeout") &&
        library.bind(lib.dev_is_fido2, "fido_dev_is_fido2") &&
        library.bind(lib.dev_has_pin, "fido_dev_has_pin") &&
        library.bind(lib.dev_has_uv, "fido_dev_has_uv") &&
        library.bind(lib.dev_cancel, "fido_dev_cancel") &&
        library.bind(lib.dev_get_touch_begin, "fido_dev_get_touch_begin") &&
        library.bind(lib.dev_get_touch_status, "fido_dev_get_touch_status") &&
        library.bind(lib.dev_get_retry_count, "fido_dev_get_retry_count") &&
        library.bind(lib.dev_get_cbor_info, "fido_dev_get_cbor_info") &&
        library.bind(lib.dev_make_cred, "fido_dev_make_cred") &&
        library.bind(lib.dev_get_assert, "fido_dev_get_assert") &&
        library.bind(lib.dev_info_new, "fido_dev_info_new") &&
        library.bind(lib.dev_info_free, "fido_dev_info_free") &&
        library.bind(lib.dev_info_manifest, "fido_dev_info_manifest") &&
        library.bind(lib.dev_info_ptr, "fido_dev_info_ptr") &&
        library.bind(lib.dev_info_path, "fido_dev_info_path") &&
        library.bind(lib.cbor_info_new, "fido_cbor_info_new") &&
        library.bind(lib.cbor_info_free, "fido_cbor_info_free") &&
        library.bind(lib.cbor_info_algorithm_count, "fido_cbor_info_algorithm_count") &&
        library.bind(lib.cbor_info_algorithm_cose, "fido_cbor_info_algorithm_cose") &&
        library.bind(lib.cred_new, "fido_cred_new") &&
        library.bind(lib.cred_free, "fido_cred_free") &&
        library.bind(lib.cred_set_type, "fido_cred_set_type") &&
        library.bind(lib.cred_set_clientdata, "fido_cred_set_clientdata") &&
        library.bind(lib.cred_set_rp, "fido_cred_set_rp") &&
        library.bind(lib.cred_set_user, "fido_cred_set_user") &&
        library.bind(lib.cred_set_rk, "fido_cred_set_rk") &&
        library.bind(lib.cred_set_uv, "fido_cred_set_uv") &&
        library.bind(lib.cred_exclude, "fido_cred_exclude") &&
        library.bind(lib.cred_id_ptr, "fido_cred_id_ptr") &&
        library.bind(lib.cred_id_len, "fido_cred_id_len") &&
        library.bind(lib.cred_authdata_raw_ptr, "fido_cred_authdata_raw_ptr") &&
        library.bind(lib.cred_authdata_raw_len, "fido_cred_authdata_raw_len") &&
        library.bind(lib.assert_new, "fido_assert_new") &&
        library.bind(lib.assert_free, "fido_assert_free") &&
        library.bind(lib.assert_set_rp, "fido_assert_set_rp") &&
        library.bind(lib.assert_set_clientdata, "fido_assert_set_clientdata") &&
        library.bind(lib.assert_allow_cred, "fido_assert_allow_cred") &&
        library.bind(lib.assert_set_uv, "fido_assert_set_uv") &&
        library.bind(lib.assert_count, "fido_assert_count") &&
        library.bind(lib.assert_id_ptr, "fido_assert_id_ptr") &&
        library.bind(lib.assert_id_len, "fido_assert_id_len") &&
        library.bind(lib.assert_authdata_ptr, "fido_assert_authdata_ptr") &&
        library.bind(lib.assert_authdata_len, "fido_assert_authdata_len") &&
        library.bind(lib.assert_sig_ptr, "fido_assert_sig_ptr") &&
        library.bind(lib.assert_sig_len, "fido_assert_sig_len") &&
        library.bind(lib.assert_user_id_ptr, "fido_assert_user_id_ptr") &&
        library.bind(lib.assert_user_id_len, "fido_assert_user_id_len") &&
        library.bind(lib.assert_user_name, "fido_assert_user_name") &&
        library.bind(lib.assert_user_display_name, "fido_assert_user_display_name");
    if (!complete) {
        // Fields bound before the failing one may still hold addresses from the closed library.
        // Returning null keeps them out of reach, as nothing else refers to this table.
        library.close();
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
    // Threads arriving during the first load wait here, and call_once makes the finished write to
    // loaded visible to them, so the read below needs no lock. An exception from the load would
    // leave the flag unset and the next call would try again.
    std::call_once(once, [] { loaded = openFidoLibrary(); });
    return loaded;
}

} // namespace zg::platform::desktop
