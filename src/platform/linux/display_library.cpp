/*
 * Opens a library and looks up its functions, turning each failure into an exception that carries
 * the loader's own reason.
 */
#include "display_library.h"

#include <dlfcn.h>

#include <string>

#include "linux_backends.h"

namespace {

LibraryUnavailable Unavailable(const char* soname) {
    const char* why = dlerror();
    return LibraryUnavailable(std::string(soname) + " can't be loaded: " + (why ? why : "no reason given"));
}

}  // namespace

DisplayLibrary::DisplayLibrary(const char* soname) : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!handle_) throw Unavailable(soname_);
}

void* DisplayLibrary::Address(const char* name) const {
    // Clears any older error, so that Unavailable reports the one from dlsym.
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address) throw Unavailable(soname_);
    return address;
}
