// Host library stand-in whose "ReadExcelFile" answers 2 and leaves a message.
#include <cstdint>

#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"

extern "C" QV_API uint8_t ReadExcelFile(const char*, const char*, uint8_t, TRecordset**, BSTR* error) {
    *error = BstrFromUtf8("工作簿已损坏");
    return 2;
}
