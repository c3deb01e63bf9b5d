// The statement reader over any bytes: EXlsError, or a workbook whose query answers
// records of as many texts as there are headings, and headings unique ignoring case.
// The record dump walks the same bytes without raising anything else.
#include <set>

#include "fuzz/fuzz_check.h"
#include "refhost/qvcommon/xls_dump.h"
#include "refhost/qvcommon/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const queries[] = {
        "select * from [$A2:IU65535]",   // the module's query
        "select * from [Sheet1$]",
        "select * from [$B1:D20]",
        "select * from [$]",
    };
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    try {
        (void)ListXlsRecords(bytes);
    } catch (const EXlsError&) {
    }
    XlsWorkbook wb;
    try {
        wb = OpenXls(bytes);
    } catch (const EXlsError& e) {
        FUZZ_CHECK(!e.Message().empty(), "an error without a message");
        return 0;
    }
    for (const XlsSheet& sheet : wb.sheets)
        for (const XlsCell& c : sheet.cells) (void)wb.CellText(c);
    try {
        XlsQueryResult res = RunStatementQuery(wb, queries[choice % 4], (choice & 4) != 0);
        // Fields are found ignoring letter case, so headings must differ beyond it.
        std::set<String> unique;
        for (const String& h : res.headings) unique.insert(FoldCase(h));
        FUZZ_CHECK(unique.size() == res.headings.size(), "headings repeat");
        FUZZ_CHECK(!res.headings.empty() && res.cells.size() % res.headings.size() == 0,
                   "%zu texts under %zu headings", res.cells.size(), res.headings.size());
    } catch (const EXlsError& e) {
        FUZZ_CHECK(!e.Message().empty(), "an error without a message");
    }
    return 0;
}
