// A stand-in host library file: one entry answering which file it came from.
#include "platform/rtl/export.h"

extern "C" QV_API int Probe() { return PROBE_VALUE; }
