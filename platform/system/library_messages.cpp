#include "library_messages.h"

#include <dlfcn.h>

#include <cstdarg>

namespace pf {

namespace {

void dropAlsaMessage(const char *, int, const char *, int, const char *, ...) {
}

void dropWaylandMessage(const char *, va_list) {
}

// Loads a library for good (SDL opens the same one by the same name later, and finds it loaded
// with the handler set) and returns its routine `name`, or null.
void *routineOf(const char *library, const char *name) {
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    return handle ? dlsym(handle, name) : nullptr;
}

} // namespace

void quietLibraryMessages() {
    static bool done = false;
    if (done)
        return;
    done = true;
    using AlsaHandler = void (*)(const char *, int, const char *, int, const char *, ...);
    if (void *set = routineOf("libasound.so.2", "snd_lib_error_set_handler"))
        reinterpret_cast<int (*)(AlsaHandler)>(set)(dropAlsaMessage);
    using WaylandHandler = void (*)(const char *, va_list);
    if (void *set = routineOf("libwayland-client.so.0", "wl_log_set_handler_client"))
        reinterpret_cast<void (*)(WaylandHandler)>(set)(dropWaylandMessage);
}

} // namespace pf
