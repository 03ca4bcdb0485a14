/*
 * Declares a table of libfido2 entry points typed from fido.h, and the function that hands out the
 * one filled copy. Callers fetch the table through loadFidoLibrary, check it for null once, and
 * then make their libfido2 calls through its members.
 */
#pragma once
// libfido2, opened when the first security-key ceremony begins rather than at start-up,
// so a launcher that never uses a passkey never maps it. Only the functions the passkey
// layer calls are resolved; a library that lacks one counts as missing.
#include <fido.h>

namespace zg::platform::desktop {

// decltype only reads the declaration, so the header is needed to build but no symbol has to be
// linked. The pointer types follow fido.h, so a changed signature shows up as a compile error at
// the call. In a table obtained from loadFidoLibrary no member is null.
struct FidoLibrary {
    decltype(&::fido_init) init = nullptr;
    decltype(&::fido_strerr) strerr = nullptr;
    decltype(&::fido_dev_new) dev_new = nullptr;
    decltype(&::fido_dev_new_with_info) dev_new_with_info = nullptr;
    // Takes the address of the device pointer and sets that pointer to null; an open device is to
    // be closed first.
    decltype(&::fido_dev_free) dev_free = nullptr;
    decltype(&::fido_dev_open) dev_open = nullptr;
    decltype(&::fido_dev_open_with_info) dev_open_with_info = nullptr;
    decltype(&::fido_dev_close) dev_close = nullptr;
    // Has to be called before the device is opened, as libfido2 refuses new handlers on an open
    // one.
    decltype(&::fido_dev_set_io_functions) dev_set_io_functions = nullptr;
    decltype(&::fido_dev_set_timeout) dev_set_timeout = nullptr;
    decltype(&::fido_dev_is_fido2) dev_is_fido2 = nullptr;
    decltype(&::fido_dev_has_pin) dev_has_pin = nullptr;
    decltype(&::fido_dev_has_uv) dev_has_uv = nullptr;
    decltype(&::fido_dev_cancel) dev_cancel = nullptr;
    decltype(&::fido_dev_get_touch_begin) dev_get_touch_begin = nullptr;
    decltype(&::fido_dev_get_touch_status) dev_get_touch_status = nullptr;
    decltype(&::fido_dev_get_retry_count) dev_get_retry_count = nullptr;
    decltype(&::fido_dev_get_cbor_info) dev_get_cbor_info = nullptr;
    decltype(&::fido_dev_make_cred) dev_make_cred = nullptr;
    decltype(&::fido_dev_get_assert) dev_get_assert = nullptr;
    decltype(&::fido_dev_info_new) dev_info_new = nullptr;
    // Needs the slot count that was passed to dev_info_new, not the smaller number
    // dev_info_manifest may have found.
    decltype(&::fido_dev_info_free) dev_info_free = nullptr;
    decltype(&::fido_dev_info_manifest) dev_info_manifest = nullptr;
    decltype(&::fido_dev_info_ptr) dev_info_ptr = nullptr;
    decltype(&::fido_dev_info_path) dev_info_path = nullptr;
    decltype(&::fido_cbor_info_new) cbor_info_new = nullptr;
    decltype(&::fido_cbor_info_free) cbor_info_free = nullptr;
    decltype(&::fido_cbor_info_algorithm_count) cbor_info_algorithm_count = nullptr;
    decltype(&::fido_cbor_info_algorithm_cose) cbor_info_algorithm_cose = nullptr;
    decltype(&::fido_cred_new) cred_new = nullptr;
    decltype(&::fido_cred_free) cred_free = nullptr;
    decltype(&::fido_cred_set_type) cred_set_type = nullptr;
    // Takes the raw client data and hashes it with SHA-256 itself, so passing a ready-made hash
    // would hash twice.
    decltype(&::fido_cred_set_clientdata) cred_set_clientdata = nullptr;
    decltype(&::fido_cred_set_rp) cred_set_rp = nullptr;
    decltype(&::fido_cred_set_user) cred_set_user = nullptr;
    decltype(&::fido_cred_set_rk) cred_set_rk = nullptr;
    decltype(&::fido_cred_set_uv) cred_set_uv = nullptr;
    decltype(&::fido_cred_exclude) cred_exclude = nullptr;
    decltype(&::fido_cred_id_ptr) cred_id_ptr = nullptr;
    decltype(&::fido_cred_id_len) cred_id_len = nullptr;
    // These are the plain authenticator data bytes, unlike assert_authdata_ptr below.
    decltype(&::fido_cred_authdata_raw_ptr) cred_authdata_raw_ptr = nullptr;
    decltype(&::fido_cred_authdata_raw_len) cred_authdata_raw_len = nullptr;
    decltype(&::fido_assert_new) assert_new = nullptr;
    decltype(&::fido_assert_free) assert_free = nullptr;
    decltype(&::fido_assert_set_rp) assert_set_rp = nullptr;
    decltype(&::fido_assert_set_clientdata) assert_set_clientdata = nullptr;
    decltype(&::fido_assert_allow_cred) assert_allow_cred = nullptr;
    decltype(&::fido_assert_set_uv) assert_set_uv = nullptr;
    // Statements are numbered from 0 to this count minus one, and the assert getters below take
    // that index. The pointers they return belong to the assertion and end with assert_free.
    decltype(&::fido_assert_count) assert_count = nullptr;
    decltype(&::fido_assert_id_ptr) assert_id_ptr = nullptr;
    decltype(&::fido_assert_id_len) assert_id_len = nullptr;
    // Returns the data wrapped as a CBOR byte string, so the header must be stripped to get the
    // raw bytes: 37 bytes of data arrive as 39, two of them header.
    decltype(&::fido_assert_authdata_ptr) assert_authdata_ptr = nullptr;
    decltype(&::fido_assert_authdata_len) assert_authdata_len = nullptr;
    decltype(&::fido_assert_sig_ptr) assert_sig_ptr = nullptr;
    decltype(&::fido_assert_sig_len) assert_sig_len = nullptr;
    decltype(&::fido_assert_user_id_ptr) assert_user_id_ptr = nullptr;
    decltype(&::fido_assert_user_id_len) assert_user_id_len = nullptr;
    decltype(&::fido_assert_user_name) assert_user_name = nullptr;
    decltype(&::fido_assert_user_display_name) assert_user_display_name = nullptr;
};

// The library, opened and initialised on the first call and kept to the end of the
// process; null when it cannot be opened (not installed, or too old). Any thread.
const FidoLibrary* loadFidoLibrary();

} // namespace zg::platform::desktop
