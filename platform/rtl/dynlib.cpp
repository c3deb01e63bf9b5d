// The POSIX side of library loading; a Windows build replaces this file.
#include "platform/rtl/dynlib.h"

#include <dlfcn.h>

LibHandle LoadLib(const String& path, String* error) {
    // Local binding keeps a plug-in's own symbols from resolving another's.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h && error) {
        const char* msg = ::dlerror();
        *error = msg ? msg : "cannot load " + path;
    }
    return h;
}

void* LibSymbol(LibHandle lib, const char* name) {
    if (!lib || !name) return nullptr;
    return ::dlsym(lib, name);
}

void FreeLib(LibHandle lib) {
    if (lib) ::dlclose(lib);
}
