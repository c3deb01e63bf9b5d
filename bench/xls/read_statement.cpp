// The benchmark's subject: one call of "ReadExcelFile" with the module's query, the
// workbook read into a recordset of texts. Usage: xlsbench_read FILE.xls
#include <cstdio>

#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"

extern "C" uint8_t QV_STDCALL ReadExcelFile(const char* query, const char* fileName, uint8_t option,
                                            TRecordset** recordset, BSTR* error);

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    TRecordset* rs = nullptr;
    BSTR err = nullptr;
    if (ReadExcelFile("select * from [$A2:IU65535]", argv[1], 0, &rs, &err) != 1) {
        std::fprintf(stderr, "%s\n", BstrToUtf8(err).c_str());
        SysFreeString(err);
        return 1;
    }
    std::printf("rows %zu fields %d\n", rs->RowCount(), rs->FieldCount());
    rs->_Release();
    return 0;
}
