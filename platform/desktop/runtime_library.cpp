/*
 * Opens a shared library with dlopen and looks up its symbols, logging failures and reporting them
 * as false or null.
 */
#include "platform/desktop/runtime_library.h"

#include <dlfcn.h>

namespace zg::platform::desktop {

bool RuntimeLibrary::open(const char* soname, const char* unavailable) {
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        zg::log(level_, category_, "%s: %s", unavailable, why ? why : "not found");
        return false;
    }
    return true;
}

void* RuntimeLibrary::find(const char* symbol) {
    void* found = handle_ ? dlsym(handle_, symbol) : nullptr;
    if (!found) zg::log(level_, category_, "%s lacks %s", name_, symbol);
    return found;
}

void RuntimeLibrary::close() {
    if (handle_) dlclose(handle_);
    // Cleared so that a later find yields null and a second close does nothing.
    handle_ = nullptr;
}

} // namespace zg::platform::desktop
