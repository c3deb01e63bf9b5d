// `statement` and `check-answer`: what the module would receive from the statement
// reader and from a business method, shown to the person who has to find out why.
#include <cstdio>
#include <cstring>

#include "module/host/qvfaLib.h"
#include "platform/rtl/codepage.h"
#include "refhost/app/commands.h"
#include "refhost/app/json_out.h"
#include "refhost/app/text_table.h"
#include "refhost/book/book.h"

namespace {

using TReadExcelFile = uint8_t(QV_STDCALL*)(const char* query, const char* fileName, uint8_t option,
                                            TRecordset** recordset, BSTR* error);
// The query the views ask the reader, so that the records shown are the ones they get.
constexpr const char* kStatementQuery = "select * from [$A2:IU65535]";

const char* TypeName(TFieldType t) {
    switch (t) {
        case ftString: return "text";
        case ftInteger: return "integer";
        case ftFloat: return "number";
        case ftBoolean: return "boolean";
        case ftDateTime: return "date";
    }
    return "?";
}

void PrintRecords(const TRecordset& rs) {
    TextTable table;
    std::vector<TextTable::HeaderCell> heading;
    heading.push_back({"#", 0, 1});
    table.align.push_back(CellAlign::Right);
    for (int c = 0; c < rs.FieldCount(); ++c) {
        heading.push_back({rs.FieldDefs()[static_cast<size_t>(c)].Name, c + 1, 1});
        table.align.push_back(CellAlign::Left);
    }
    table.header.push_back(std::move(heading));
    for (size_t r = 0; r < rs.RowCount(); ++r) {
        TextTable::Row row;
        row.cells.push_back(IntToStr(static_cast<int64_t>(r + 1)));
        for (int c = 0; c < rs.FieldCount(); ++c) {
            const Variant& v = rs.Get(r, c);
            row.cells.push_back(v.IsNull() ? String("(null)") : v.AsString());
        }
        table.rows.push_back(std::move(row));
    }
    table.Print(stdout, false);
}

int StatementFailed(const String& error, bool json) {
    if (json)
        std::printf("{\"error\": %s}\n", JsonString(error).c_str());
    else
        ReportError(error);
    return kExitFailed;
}

}  // namespace

int RunStatementCommand(const String& file, bool json) {
    try {
        auto entry = reinterpret_cast<TReadExcelFile>(GetLibProcAddress("qvCommon.dll", "ReadExcelFile"));
        if (!entry) return StatementFailed("the host library qvCommon.so offers no ReadExcelFile", json);
        std::string ansiFile;
        try {
            ansiFile = ToHostCodePage(file);
        } catch (const EEncodingError& e) {
            return StatementFailed(e.Message(), json);
        }
        _RecordsetPtr rs;
        WideString error;
        const uint8_t answer = entry(kStatementQuery, ansiFile.empty() ? nullptr : ansiFile.c_str(), 0, rs.put(),
                                     error.Address());
        if (answer != 1) {
            String text = error.ToUtf8();
            if (text.empty()) text = "the statement reader failed without a message (answer " + IntToStr(answer) + ")";
            return StatementFailed(text, json);
        }
        if (!rs) return StatementFailed("the statement reader answered success but no recordset", json);
        if (json) {
            String out = "{\"fields\": [";
            for (int c = 0; c < rs->FieldCount(); ++c)
                out += (c ? ", " : "") + JsonString(rs->FieldDefs()[static_cast<size_t>(c)].Name);
            out += "],\n \"records\": [";
            for (size_t r = 0; r < rs->RowCount(); ++r) {
                out += r ? ",\n  [" : "\n  [";
                for (int c = 0; c < rs->FieldCount(); ++c) {
                    const Variant& v = rs->Get(r, c);
                    out += (c ? ", " : "") + (v.IsNull() ? String("null") : JsonString(v.AsString()));
                }
                out += "]";
            }
            out += "]}\n";
            std::fputs(out.c_str(), stdout);
        } else {
            std::printf("%s: %zu record%s, %d field%s\n", file.c_str(), rs->RowCount(), rs->RowCount() == 1 ? "" : "s",
                        rs->FieldCount(), rs->FieldCount() == 1 ? "" : "s");
            PrintRecords(*rs);
        }
        return kExitOk;
    } catch (const std::exception& e) {
        return StatementFailed(e.what(), json);
    }
}

int RunCheckAnswerCommand(const String& file) {
    try {
        const String text = ReadBookInputFile(file);
        // The gateway hands answers over as zero-terminated text: a NUL would cut it short.
        if (const size_t nul = text.find('\0'); nul != String::npos) {
            ReportError(file + ": a NUL byte at offset " + IntToStr(static_cast<int64_t>(nul)) +
                        " (an answer is a zero-terminated text)");
            return kExitFailed;
        }
        _RecordsetPtr rs;
        try {
            XmlToRecordSet(text.c_str(), rs);
        } catch (const EParseError& e) {
            ReportError(file + ": " + e.Message());
            return kExitFailed;
        }
        if (!rs) {
            ReportError(file + ": the answer gives no recordset");
            return kExitFailed;
        }
        std::printf("%s: %d field%s, record count %lld\n", file.c_str(), rs->FieldCount(),
                    rs->FieldCount() == 1 ? "" : "s", rs->RecordCount());
        for (const TFieldDef& d : rs->FieldDefs())
            std::printf("  %s  %s%s\n", d.Name.c_str(), TypeName(d.DataType), d.Nullable ? ", nullable" : "");
        PrintRecords(*rs);
        return kExitOk;
    } catch (const std::exception& e) {
        ReportError(e.what());
        return kExitFailed;
    }
}
