#pragma once
// Loading a library and finding an entry: the one seam a Windows build replaces.
#include "platform/rtl/sysutils.h"

using LibHandle = void*;
QV_API LibHandle LoadLib(const String& path, String* error = nullptr);   // nullptr on failure
QV_API void* LibSymbol(LibHandle lib, const char* name);               // nullptr when missing
QV_API void FreeLib(LibHandle lib);
