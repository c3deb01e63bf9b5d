#pragma once
// What `qvhost --version` prints.
#include "platform/rtl/sysutils.h"

// This build's version and, when it was built from a checkout, the commit (marked when
// tracked files had changes); then the versions of SQLite, Qt and libxlsxwriter that the
// process runs with, as the loaded libraries report them.
String VersionText();

// The version and the commit alone ("" when not built from a checkout), as records keep them.
String BuildVersion();
String BuildCommit();
