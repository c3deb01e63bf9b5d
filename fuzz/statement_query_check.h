#pragma once
// What both workbook readers' targets ask of a workbook they opened: one of the queries a
// statement is read with answers records of as many texts as there are headings, with
// headings unique ignoring case (fields are found that way), or a message.
#include <set>

#include "fuzz/fuzz_check.h"
#include "refhost/qvcommon/xls_reader.h"

inline void CheckStatementQuery(const XlsWorkbook& wb, unsigned which, bool noHeadings) {
    static const char* const queries[] = {
        "select * from [$A2:IU65535]",   // the module's query
        "select * from [Sheet1$]",
        "select * from [$B1:D20]",
        "select * from [$]",
    };
    try {
        XlsQueryResult res = RunStatementQuery(wb, queries[which % 4], noHeadings);
        std::set<String> unique;
        for (const String& h : res.headings) unique.insert(FoldCase(h));
        FUZZ_CHECK(unique.size() == res.headings.size(), "headings repeat");
        FUZZ_CHECK(!res.headings.empty() && res.cells.size() % res.headings.size() == 0,
                   "%zu texts under %zu headings", res.cells.size(), res.headings.size());
    } catch (const EXlsError& e) {
        FUZZ_CHECK(!e.Message().empty(), "an error without a message");
    }
}
