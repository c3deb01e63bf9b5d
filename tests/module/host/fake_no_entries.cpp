// Host library stand-in that offers neither "GetDatabaseDate" nor "ReadExcelFile".
#include "platform/rtl/export.h"

extern "C" QV_API int SomethingElse() { return 0; }
