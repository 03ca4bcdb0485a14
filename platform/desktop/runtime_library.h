#pragma once
// A shared library opened when it is first needed rather than linked at start-up, and its
// functions bound by name. What goes wrong is logged under the caller's level and category.
#include "core/log.h"

namespace zg::platform::desktop {

class RuntimeLibrary {
public:
    // `name` is how the log speaks of the library ("libcurl").
    RuntimeLibrary(zg::LogLevel level, const char* category, const char* name)
        : level_(level), category_(category), name_(name) {}

    // False, with `unavailable` and the loader's reason logged, when `soname` cannot be opened.
    bool open(const char* soname, const char* unavailable);
    // False, with the missing name logged, when the library lacks `symbol`.
    template <class Function>
    bool bind(Function& slot, const char* symbol) {
        slot = reinterpret_cast<Function>(find(symbol));
        return slot != nullptr;
    }
    // Lets the library go again, after a bind failed. An open library is otherwise kept to
    // the end of the process, since what it hands out lives in it.
    void close();

private:
    void* find(const char* symbol);

    zg::LogLevel level_;
    const char* category_;
    const char* name_;
    void* handle_ = nullptr;
};

} // namespace zg::platform::desktop
