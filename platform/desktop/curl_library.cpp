#include "platform/desktop/curl_library.h"

#include "core/log.h"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

namespace zg::platform::desktop {

namespace {

const CurlLibrary* openCurlLibrary() {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        zg::log(zg::LogLevel::Error, "http", "libcurl could not be initialised: %s", why ? why : "not found");
        return nullptr;
    }
    static CurlLibrary lib;
    auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
        if (!slot) zg::log(zg::LogLevel::Error, "http", "libcurl lacks %s", name);
        return slot != nullptr;
    };
    const bool complete =
        bind(lib.global_init, "curl_global_init") &&
        bind(lib.version_info, "curl_version_info") &&
        bind(lib.free, "curl_free") &&
        bind(lib.easy_init, "curl_easy_init") &&
        bind(lib.easy_cleanup, "curl_easy_cleanup") &&
        bind(lib.easy_reset, "curl_easy_reset") &&
        bind(lib.easy_setopt, "curl_easy_setopt") &&
        bind(lib.easy_getinfo, "curl_easy_getinfo") &&
        bind(lib.easy_strerror, "curl_easy_strerror") &&
        bind(lib.multi_init, "curl_multi_init") &&
        bind(lib.multi_cleanup, "curl_multi_cleanup") &&
        bind(lib.multi_add_handle, "curl_multi_add_handle") &&
        bind(lib.multi_remove_handle, "curl_multi_remove_handle") &&
        bind(lib.multi_perform, "curl_multi_perform") &&
        bind(lib.multi_poll, "curl_multi_poll") &&
        bind(lib.multi_info_read, "curl_multi_info_read") &&
        bind(lib.multi_strerror, "curl_multi_strerror") &&
        bind(lib.share_init, "curl_share_init") &&
        bind(lib.share_setopt, "curl_share_setopt") &&
        bind(lib.share_cleanup, "curl_share_cleanup") &&
        bind(lib.slist_append, "curl_slist_append") &&
        bind(lib.slist_free_all, "curl_slist_free_all") &&
        bind(lib.url, "curl_url") &&
        bind(lib.url_set, "curl_url_set") &&
        bind(lib.url_get, "curl_url_get") &&
        bind(lib.url_cleanup, "curl_url_cleanup");
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    // The handle stays open for the rest of the process: every transfer and URL handle
    // lives in it.
    if (lib.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        zg::log(zg::LogLevel::Error, "http", "libcurl could not be initialised");
        return nullptr;
    }
    const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
    if (info && !(info->features & CURL_VERSION_HTTP2))
        zg::log(zg::LogLevel::Debug, "http", "HTTP/2 not available: libcurl %s built without it", info->version);
    return &lib;
}

} // namespace

const CurlLibrary* loadCurlLibrary() {
    static std::once_flag once;
    static const CurlLibrary* loaded = nullptr;
    std::call_once(once, [] { loaded = openCurlLibrary(); });
    return loaded;
}

} // namespace zg::platform::desktop
