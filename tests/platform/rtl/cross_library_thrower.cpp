// A library of its own that raises a platform exception to whoever loaded it.
#include "platform/rtl/sysutils.h"

extern "C" QV_API void qvTestRaiseConvertError(const char* text) {
    throw EConvertError(String("'") + text + "' is not a valid floating point value");
}
