/*
 * Opens libcurl at run time and fills one process-wide table of function pointers that the network
 * code calls through. The first caller does the work under a once flag; other callers wait for it
 * and get the same result. A table is handed out only when every function was found and the global
 * initialisation succeeded.
 */
#include "platform/desktop/curl_library.h"

#include "core/log.h"
#include "platform/desktop/runtime_library.h"

#include <mutex>

namespace zg::platform::desktop {

namespace {

const CurlLibrary* openCurlLibrary() {
    RuntimeLibrary library(zg::LogLevel::Error, "http", "libcurl");
    if (!library.open("libcurl.so.4", "libcurl could not be initialised")) return nullptr;
    // Static, because callers keep the returned pointer for as long as the process runs.
    static CurlLibrary lib;
    // The chain stops at the first name that cannot be bound, which leaves the later pointers
    // null; such a partial table is never returned.
    const bool complete =
        library.bind(lib.global_init, "curl_global_init") &&
        library.bind(lib.version_info, "curl_version_info") &&
        library.bind(lib.free, "curl_free") &&
        library.bind(lib.easy_init, "curl_easy_init") &&
        library.bind(lib.easy_cleanup, "curl_easy_cleanup") &&
        library.bind(lib.easy_reset, "curl_easy_reset") &&
        library.bind(lib.easy_setopt, "curl_easy_setopt") &&
        library.bind(lib.easy_getinfo, "curl_easy_getinfo") &&
        library.bind(lib.easy_strerror, "curl_easy_strerror") &&
        library.bind(lib.multi_init, "curl_multi_init") &&
        library.bind(lib.multi_cleanup, "curl_multi_cleanup") &&
        library.bind(lib.multi_add_handle, "curl_multi_add_handle") &&
        library.bind(lib.multi_remove_handle, "curl_multi_remove_handle") &&
        library.bind(lib.multi_perform, "curl_multi_perform") &&
        library.bind(lib.multi_poll, "curl_multi_poll") &&
        library.bind(lib.multi_info_read, "curl_multi_info_read") &&
        library.bind(lib.multi_strerror, "curl_multi_strerror") &&
        library.bind(lib.share_init, "curl_share_init") &&
        library.bind(lib.share_setopt, "curl_share_setopt") &&
        library.bind(lib.share_cleanup, "curl_share_cleanup") &&
        library.bind(lib.slist_append, "curl_slist_append") &&
        library.bind(lib.slist_free_all, "curl_slist_free_all") &&
        library.bind(lib.url, "curl_url") &&
        library.bind(lib.url_set, "curl_url_set") &&
        library.bind(lib.url_get, "curl_url_get") &&
        library.bind(lib.url_cleanup, "curl_url_cleanup");
    if (!complete) {
        library.close();
        return nullptr;
    }
    // The handle stays open for the rest of the process: every transfer and URL handle
    // lives in it.
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        zg::log(zg::LogLevel::Error, "http", "libcurl could not be initialised");
        return nullptr;
    }
    const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
    // Missing HTTP/2 support is only logged, and the library still counts as loaded.
    if (info && !(info->features & CURL_VERSION_HTTP2))
        zg::log(zg::LogLevel::Debug, "http", "HTTP/2 not available: libcurl %s built without it", info->version);
    return &lib;
}

} // namespace

const CurlLibrary* loadCurlLibrary() {
    static std::once_flag once;
    static const CurlLibrary* loaded = nullptr;
    // A failure is kept as well: null stays the answer for the rest of the process, with no second
    // attempt. call_once also makes the write to loaded visible to each thread that passes it.
    std::call_once(once, [] { loaded = openCurlLibrary(); });
    return loaded;
}

} // namespace zg::platform::desktop
