// `statement` and `check-answer`: what the module would receive from the statement
// reader and from a business method, shown to the person who has to find out why.
#include <cstdio>
#include <cstring>
#include <memory>

#include "hostapi/qvfaLib.h"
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

// A value outside the five cases falls out of the switch and is shown as "?", so an unexpected
// type does not stop the listing.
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

// The records as a table, written row by row in two passes over the recordset (widths,
// then lines).
void PrintRecords(const TRecordset& rs) {
    TextTable table;
    std::vector<TextTable::HeaderCell> heading;
    heading.push_back({"#", 0, 1});
    table.align.push_back(CellAlign::Right);
    for (int c = 0; c < rs.FieldCount(); ++c) {
        // Table column 0 holds the row number, so field c stands in column c + 1: a recordset with
        // three fields gives a table of four columns.
        heading.push_back({rs.FieldDefs()[static_cast<size_t>(c)].Name, c + 1, 1});
        table.align.push_back(CellAlign::Left);
    }
    table.header.push_back(std::move(heading));
    std::vector<String> cells(static_cast<size_t>(rs.FieldCount()) + 1);
    // Fills the one shared row buffer and returns a reference to it, so the texts of a row last
    // only until the next call. Row 0 is numbered 1. A null is written as (null), which keeps it
    // apart from an empty text.
    auto cellsOf = [&](size_t r) -> const std::vector<String>& {
        cells[0] = IntToStr(static_cast<int64_t>(r + 1));
        for (int c = 0; c < rs.FieldCount(); ++c) {
            const Variant& v = rs.Get(r, c);
            cells[static_cast<size_t>(c) + 1] = v.IsNull() ? String("(null)") : v.AsString();
        }
        return cells;
    };
    // The header and the first line already need the final column widths, so all rows are measured
    // before anything is printed. Each value is turned into text twice, but only one row of texts
    // is held here at a time.
    for (size_t r = 0; r < rs.RowCount(); ++r) table.Measure(cellsOf(r));
    table.PrintHeader(stdout);
    for (size_t r = 0; r < rs.RowCount(); ++r) table.PrintRow(stdout, cellsOf(r), false, false);
}

// Reports in the form the command was asked for and returns the failure status, so that an error
// path can end in a single return. JsonString supplies the quotes itself, which is why the format
// has none around %s.
int StatementFailed(const String& error, bool json) {
    if (json)
        std::printf("{\"error\": %s}\n", JsonString(error).c_str());
    else
        ReportError(error);
    return kExitFailed;
}

// Finds the reader by name at run time, calls it with the views' query and prints what it returns
// as JSON or as a table. Errors it detects, and exceptions that reach the outer handler, go
// through StatementFailed, so with --json the error is JSON on stdout too.
int RunStatementCommand(const String& file, bool json) {
    try {
        auto entry = reinterpret_cast<TReadExcelFile>(GetLibProcAddress("qvCommon.dll", "ReadExcelFile"));
        if (!entry) return StatementFailed("the host library qvCommon.so offers no ReadExcelFile", json);
        std::string ansiFile;
        // The reader takes the file name as narrow text in the host code page. A name that cannot
        // be converted is reported here, before the reader is called.
        try {
            ansiFile = ToHostCodePage(file);
        } catch (const EEncodingError& e) {
            return StatementFailed(e.Message(), json);
        }
        _RecordsetPtr rs;
        WideString error;
        // The reader fills rs and error through the addresses passed here, and an empty file name
        // goes in as a null pointer. Only the answer 1 counts as success; after any other value
        // the error text is what gets reported.
        const uint8_t answer = entry(kStatementQuery, ansiFile.empty() ? nullptr : ansiFile.c_str(), 0, rs.put(),
                                     error.Address());
        if (answer != 1) {
            String text = error.ToUtf8();
            // A failure without a text still has to say something: an answer of 0 with an empty
            // error ends in "(answer 0)".
            if (text.empty()) text = "the statement reader failed without a message (answer " + IntToStr(answer) + ")";
            return StatementFailed(text, json);
        }
        if (!rs) return StatementFailed("the statement reader answered success but no recordset", json);
        if (json) {
            String out = "{\"fields\": [";
            for (int c = 0; c < rs->FieldCount(); ++c)
                out += (c ? ", " : "") + JsonString(rs->FieldDefs()[static_cast<size_t>(c)].Name);
            out += "],\n \"records\": [";
            // From here on the JSON goes out piece by piece, one record at a time, so the text of
            // the whole recordset is never built in memory.
            std::fputs(out.c_str(), stdout);
            for (size_t r = 0; r < rs->RowCount(); ++r) {
                // The separator goes in front of each record except the first, which leaves no
                // trailing comma and makes an empty recordset come out as [].
                out.assign(r ? ",\n  [" : "\n  [");
                for (int c = 0; c < rs->FieldCount(); ++c) {
                    const Variant& v = rs->Get(r, c);
                    if (c) out += ", ";
                    // Null becomes a bare JSON null, and other values become strings whatever
                    // their field type: a null followed by the integer 5 gives [null, "5"].
                    out += v.IsNull() ? String("null") : JsonString(v.AsString());
                }
                out += "]";
                std::fwrite(out.data(), 1, out.size(), stdout);
            }
            std::fputs("]}\n", stdout);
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

// Reads the whole file, converts it with XmlToRecordSet and prints the field definitions before
// the records, so a wrong type or name shows up even when there are no rows. Unlike the statement
// command it has no JSON form; errors go to ReportError.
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
        // Parse errors are caught apart from the rest so that the message can be prefixed with the
        // file name; other exceptions reach the outer handler, which prints their own text alone.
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

}  // namespace

void AddStatementCommand(CLI::App& app) {
    CLI::App* statement = app.add_subcommand(
        "statement", "show the records the statement reader returns for a workbook, as the views read it");
    struct Args {
        String file;
        bool json = false;
    };
    // The options write into this object and the callback reads it during the parse, after this
    // function has returned. The callback's shared pointer keeps it alive until then.
    auto args = std::make_shared<Args>();
    statement->add_option("FILE", args->file, "the statement workbook (.xls, .xlsx or .xlsm)")->required();
    statement->add_flag("--json", args->json, "print {\"fields\": [...], \"records\": [[...], ...]}");
    statement->callback([args] { EndCommand(RunStatementCommand(args->file, args->json)); });
}

void AddCheckAnswerCommand(CLI::App& app) {
    CLI::App* check = app.add_subcommand("check-answer", "read a business method's recordset answer (XML) and show it");
    auto file = std::make_shared<String>();
    check->add_option("FILE", *file, "the answer file (.xml)")->required();
    check->callback([file] { EndCommand(RunCheckAnswerCommand(*file)); });
}
