#pragma once
// What both workbook readers' targets ask of a workbook they opened: one of the queries a
// statement is read with answers records of as many texts as there are headings, with
// headings unique ignoring case (fields are found that way), or a message.
#include <memory>
#include <set>
#include <vector>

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

// The table made as its sheet is read, by open(table), answers as the same query over
// the whole workbook `wb` (or the refusal `failure` it met): the same fields and texts,
// or the same refusal.
template <class Open>
void CheckTableAsRead(const Open& open, const XlsWorkbook& wb, const String& failure, uint8_t choice) {
    const char* const query = choice & 4 ? "select * from [$B1:D20]" : "select * from [$A2:IU65535]";
    const bool noHeadings = (choice & 8) != 0;
    const std::unique_ptr<XlsTableBuilder> table = XlsTableBuilder::For(query, noHeadings);
    FUZZ_CHECK(table != nullptr, "no table for a range");
    String got;
    std::vector<String> fields, cells;
    try {
        const XlsWorkbook read = open(table.get());
        FUZZ_CHECK(table->Begun(), "a workbook read without its table");
        const RefPtr<TRecordset> rs = table->Finish(read);
        for (const TFieldDef& d : rs->FieldDefs()) fields.push_back(d.Name);
        for (size_t r = 0; r < rs->RowCount(); ++r)
            for (int c = 0; c < rs->FieldCount(); ++c) cells.emplace_back(rs->Get(r, c).StrRef());
    } catch (const EXlsError& e) {
        got = e.what();
    }
    String want = failure;
    XlsQueryResult res;
    if (want.empty()) {
        try {
            res = RunStatementQuery(wb, query, noHeadings);
        } catch (const EXlsError& e) {
            want = e.what();
        }
    }
    FUZZ_CHECK(got == want, "a table read as its sheet is refused otherwise: \"%s\" for \"%s\"", got.c_str(),
               want.c_str());
    if (!got.empty()) return;
    FUZZ_CHECK(fields == res.headings, "a table read as its sheet has other fields");
    FUZZ_CHECK(cells == res.cells, "a table read as its sheet has other texts");
}
