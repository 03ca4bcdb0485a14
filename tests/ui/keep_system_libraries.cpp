// The windowing and GL libraries that SDL and libglvnd load at run time are unloaded again
// at shut-down, which leaves the leak checker unable to name their one-time allocations
// (and so unable to apply the suppressions for them). Keeping them loaded for the whole
// test process keeps their names.
#include <dlfcn.h>

#include <initializer_list>

namespace {

struct KeepLoaded {
    KeepLoaded() {
        for (const char* name : {"libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXi.so.6", "libXrandr.so.2",
                                 "libXss.so.1", "libXfixes.so.3", "libXrender.so.1", "libxkbcommon.so.0",
                                 "libdbus-1.so.3", "libGLX_mesa.so.0", "libGLX.so.0", "libGL.so.1", "libEGL.so.1",
                                 "libwayland-client.so.0", "libdecor-0.so.0", "libudev.so.1",
                                 "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                                 "/usr/lib/x86_64-linux-gnu/dri/kms_swrast_dri.so"}) {
            dlopen(name, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        }
    }
} keepLoaded;

} // namespace
