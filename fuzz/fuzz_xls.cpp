// The statement reader over any bytes: EXlsError, or a workbook whose query answers
// records of as many texts as there are headings, and headings unique ignoring case;
// the table made as the sheet is read answers alike.
// The record dump walks the same bytes without raising anything else.

#include "fuzz/fuzz_check.h"
#include "fuzz/statement_query_check.h"
#include "refhost/qvcommon/xls_dump.h"
#include "refhost/qvcommon/xls_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    try {
        (void)ListXlsRecords(bytes);
    } catch (const EXlsError&) {
    }
    XlsWorkbook wb;
    String failure;
    try {
        wb = OpenXls(bytes);
    } catch (const EXlsError& e) {
        FUZZ_CHECK(!e.Message().empty(), "an error without a message");
        failure = e.what();
    }
    CheckTableAsRead([&](XlsTableBuilder* table) { return OpenXls(bytes, table); }, wb, failure, choice);
    if (!failure.empty()) return 0;
    for (const XlsSheet& sheet : wb.sheets)
        for (const XlsCell& c : sheet.cells) (void)wb.CellText(c);
    CheckStatementQuery(wb, choice, (choice & 4) != 0);
    return 0;
}
