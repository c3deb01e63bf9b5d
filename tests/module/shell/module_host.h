#pragma once
// Loads qvZizivezidero.so by path, as a host does, and finds its export.
#include <cstdint>

#include "hostapi/host_window.h"
#include "platform/rtl/bstr.h"
#include "platform/rtl/dynlib.h"
#include "platform/vcl/forms.h"

using TAsCompFormEntry = TForm*(QV_STDCALL*)(BSTR, int32_t, int32_t*);

struct LoadedModule {
    LibHandle lib = nullptr;
    TAsCompFormEntry AsCompForm = nullptr;
    String error;

    explicit LoadedModule(const String& path) {
        lib = LoadLib(path, &error);
        if (lib) AsCompForm = reinterpret_cast<TAsCompFormEntry>(LibSymbol(lib, "AsCompForm"));
    }
};

// The window's host interface, asked for with QueryInterface; nullptr when it has none.
inline IHostWindow* HostWindowOf(TForm* form) {
    void* p = nullptr;
    return form && form->QueryInterface(IID_IHostWindow, &p) == S_OK ? static_cast<IHostWindow*>(p) : nullptr;
}
