#pragma once
// Where GetLibProcAddress finds the host library files ("qvCommon.dll" is qvCommon.so).
#include "platform/rtl/sysutils.h"

// The folder of the host library files; "" restores the default, the folder of the
// running executable.
QV_API void SetHostLibraryDir(const String& dir);
QV_API String HostLibraryDir();
// The file a library name stands for: "x.dll" (letter case of the extension ignored)
// becomes "x.so" in HostLibraryDir(), "qvCommon.dll" in any letter case "qvCommon.so";
// "" for a name that is not a plain file name.
QV_API String HostLibraryPath(const String& libName);
