// Host library stand-in: a database date of 31 May 2024, 15:30.
#include "platform/rtl/export.h"

extern "C" QV_API double GetDatabaseDate() { return 45443.645833; }
