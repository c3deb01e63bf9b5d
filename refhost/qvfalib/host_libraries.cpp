#include "refhost/qvfalib/host_libraries.h"

#include <map>
#include <mutex>

#include "hostapi/qvfaLib.h"
#include "platform/rtl/dynlib.h"

namespace {

struct State {
    std::mutex lock;
    String dir;                              // "" = the executable's folder
    std::map<String, LibHandle> handles;     // per path; a library stays loaded for the process
};

State& TheState() {
    static State s;
    return s;
}

bool EndsWithDll(const String& name) {
    return name.size() > 4 && SameText(std::string_view(name).substr(name.size() - 4), ".dll");
}

}  // namespace

void SetHostLibraryDir(const String& dir) {
    State& s = TheState();
    std::lock_guard g(s.lock);
    s.dir = dir;
}

String HostLibraryDir() {
    State& s = TheState();
    {
        std::lock_guard g(s.lock);
        if (!s.dir.empty()) return s.dir;
    }
    return ExtractFileDir(ExeFileName());
}

String HostLibraryPath(const String& libName) {
    // Only a bare file name: the module names a library, never a path into elsewhere.
    if (libName.empty() || libName == "." || libName == ".." || libName.find('/') != String::npos ||
        libName.find('\0') != String::npos)
        return {};
    String file;
    if (SameText(libName, "qvCommon.dll"))
        file = "qvCommon.so";
    else if (EndsWithDll(libName))
        file = libName.substr(0, libName.size() - 4) + ".so";
    else
        file = libName;
    return HostLibraryDir() + "/" + file;
}

void* GetLibProcAddress(const String& libName, const char* entry) {
    if (entry == nullptr || *entry == '\0') return nullptr;
    const String path = HostLibraryPath(libName);
    if (path.empty()) return nullptr;
    State& s = TheState();
    LibHandle lib = nullptr;
    {
        std::lock_guard g(s.lock);
        auto it = s.handles.find(path);
        if (it != s.handles.end()) {
            lib = it->second;
        } else if (FileExists(path)) {
            // A failed load is not remembered: the file may be put in place later.
            lib = LoadLib(path);
            if (lib) s.handles.emplace(path, lib);
        }
    }
    // The entry is looked up at every call; only the handle is kept.
    return lib ? LibSymbol(lib, entry) : nullptr;
}
