#pragma once
// The two differential tests' common ground: every non-empty cell of every worksheet as
// one line "sheet<TAB>row<TAB>column<TAB>text" (\, tab and newline escaped), by our
// reader and by a Python script that reads the same file with another library.
#include <cstdio>
#include <memory>

#include "refhost/qvcommon/xls_reader.h"

inline String EscapeCellText(const String& s) {
    String out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// What tests/refhost/qvcommon/SCRIPT prints for the file; its stderr is dropped when
// `quiet`. Paths are quoted: the clone may sit in a folder whose name has blanks.
inline String CellsByScript(const char* script, const String& file, bool quiet) {
    const String cmd = String(QV_PYTHON3) + " '" + QV_SOURCE_DIR + "/tests/refhost/qvcommon/" + script + "' '" + file +
                       "'" + (quiet ? " 2>/dev/null" : "");
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
    String out;
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

inline String CellsByReader(const XlsWorkbook& wb) {
    String out;
    for (size_t si = 0; si < wb.sheets.size(); ++si) {
        const auto records =
            RunStatementQuery(wb, "select * from ['" + wb.sheets[si].name + "$A1:IV65536']", true).Records();
        for (size_t row = 0; row < records.size(); ++row)
            for (size_t col = 0; col < records[row].size(); ++col)
                if (!records[row][col].empty())
                    out += std::to_string(si) + "\t" + std::to_string(row) + "\t" + std::to_string(col) + "\t" +
                           EscapeCellText(records[row][col]) + "\n";
    }
    return out;
}
