// `records`: the book's record of reconciliations, listed, shown, compared, signed off and
// reported.
#include <cstdio>
#include <memory>

#include "refhost/app/commands.h"
#include "refhost/app/json_out.h"
#include "refhost/qt/records_report.h"
#include "refhost/app/text_table.h"
#include "refhost/book/book.h"
#include "refhost/book/pg_db.h"
#include "refhost/book/record_compare.h"

namespace {

// Securities records hold the same day in both fields, so one date prints alone; a range prints as
// "2024-01-01 ~ 2024-01-31".
String Dates(const ReconciliationRecord& r) {
    return r.dateFrom == r.dateTo ? r.dateFrom : r.dateFrom + " ~ " + r.dateTo;
}
// The session's role goes before the login; a record with an empty role falls back to the login.
String Who(const ReconciliationRecord& r) { return r.role.empty() ? r.login : r.role; }
// Joins without spaces or a trailing comma: "001" and "002" give "001,002", and no codes give an
// empty text.
String Codes(const std::vector<String>& codes) {
    String out;
    for (size_t i = 0; i < codes.size(); ++i) out += (i ? "," : "") + codes[i];
    return out;
}

// A path that is not a PostgreSQL URI must name an existing file, checked first so that the user
// gets a plain message. A URI skips that check because it names a server, not a file. Both throw
// inside Guarded, which turns the failure into an exit status.
std::unique_ptr<Book> OpenBook(const String& path) {
    if (!qvbook::IsPostgresUri(path) && !FileExists(path)) throw Exception("no book at " + path);
    return std::make_unique<Book>(path, Book::OpenMode::ExistingOnly);
}

void PrintList(const std::vector<ReconciliationRecord>& records) {
    TextTable t;
    // Each header cell is its text, first column and span. The ten numbers here, the ten
    // alignments and the ten cells of each row below go by position, so a new column has to be put
    // in at the same place in all three.
    t.header = {{{"编号", 0, 1}, {"时间", 1, 1}, {"对账人", 2, 1}, {"视图", 3, 1}, {"账套", 4, 1}, {"日期", 5, 1},
                 {"对账单", 6, 1}, {"行数", 7, 1}, {"差异行数", 8, 1}, {"签核", 9, 1}}};
    t.align = {CellAlign::Right, CellAlign::Left,  CellAlign::Left,  CellAlign::Left, CellAlign::Left,
               CellAlign::Left,  CellAlign::Left,  CellAlign::Right, CellAlign::Right, CellAlign::Left};
    for (const ReconciliationRecord& r : records)
        t.rows.push_back({{std::to_string(r.id), r.started, Who(r), RecordViewTitle(r.view), Codes(r.accounts), Dates(r),
                           OneLine(r.statementName), std::to_string(r.rowCount), std::to_string(r.diffCount),
                           r.signoff ? "已签核（" + r.signoff->signer + "）" : String("未签核")},
                          false});
    t.Print(stdout, false);
    // Printed for an empty list too, as "(0 records)".
    std::printf("(%zu record%s)\n", records.size(), records.size() == 1 ? "" : "s");
}

// `full`: with the sums and the likely matches, which a list leaves out.
String SummaryJson(const ReconciliationRecord& r, bool full) {
    // The object is left open on purpose: WriteListJson closes it with "}", while WriteRecordJson
    // goes on with the columns and the grid. A new caller has to close it as well.
    String o = "{\"number\": " + std::to_string(r.id) + ", \"view\": " + JsonString(r.view) +
               ", \"accounts\": [";
    for (size_t i = 0; i < r.accounts.size(); ++i) o += (i ? ", " : "") + JsonString(r.accounts[i]);
    o += "], \"from\": " + JsonString(r.dateFrom) + ", \"to\": " + JsonString(r.dateTo) +
         ", \"statement\": {\"name\": " + JsonString(r.statementName) + ", \"path\": " + JsonString(r.statementPath) +
         ", \"size\": " + std::to_string(r.statementSize) + ", \"modified\": " + JsonString(r.statementMtime) +
         ", \"sha256\": " + JsonString(r.statementSha256) + "}, \"load_serial\": " + std::to_string(r.loadSerial) +
         ", \"login\": " + JsonString(r.login) + ", \"role\": " + JsonString(r.role) + ", \"machine\": " +
         JsonString(r.machine) + ", \"started\": " + JsonString(r.started) + ", \"finished\": " +
         JsonString(r.finished) + ", \"host_version\": " + JsonString(r.hostVersion) + ", \"host_commit\": " +
         JsonString(r.hostCommit) + ", \"rows\": " + std::to_string(r.rowCount) +
         ", \"rows_with_differences\": " + std::to_string(r.diffCount);
    // With `full` false, these pieces and both loops add nothing, so a list entry goes straight
    // from the counts to the sign-off. The sums are written without quotes, as FormatUnits gives
    // them.
    if (full) o += ", \"sums\": [";
    for (size_t i = 0; full && i < r.sums.size(); ++i)
        o += String(i ? ", " : "") + "{\"field\": " + JsonString(r.sums[i].field) + ", \"title\": " +
             JsonString(r.sums[i].title) + ", \"sum\": " + qvbook::FormatUnits(r.sums[i].sum) + "}";
    if (full) o += "], \"likely_matches\": [";
    for (size_t i = 0; full && i < r.matches.size(); ++i) {
        o += String(i ? ", " : "") + "{\"statement_name\": " + JsonString(r.matches[i].statementName) +
             ", \"ledger_names\": [";
        for (size_t k = 0; k < r.matches[i].ledgerNames.size(); ++k)
            o += (k ? ", " : "") + JsonString(r.matches[i].ledgerNames[k]);
        o += "]}";
    }
    // The full form still has the likely matches' array open and must close it before the next
    // member.
    o += full ? "], \"signoff\": " : ", \"signoff\": ";
    // The "signoff" member is there either way: an object once the record is signed, null before.
    if (r.signoff)
        o += "{\"signer\": " + JsonString(r.signoff->signer) + ", \"role\": " + JsonString(r.signoff->role) +
             ", \"machine\": " + JsonString(r.signoff->machine) + ", \"signed\": " + JsonString(r.signoff->signedAt) +
             ", \"note\": " + JsonString(r.signoff->note) + "}";
    else
        o += "null";
    return o;
}

// Writes each record as soon as its text is made, so the whole list is never held as one string.
// The separator goes before an entry, not after it, so no comma trails; an empty list comes out as
// "[]".
void WriteListJson(const std::vector<ReconciliationRecord>& records) {
    std::fputs("[", stdout);
    for (size_t i = 0; i < records.size(); ++i) {
        std::fputs(i ? ",\n " : "\n ", stdout);
        std::fputs((SummaryJson(records[i], false) + "}").c_str(), stdout);
    }
    std::fputs("]\n", stdout);
}

// Reads the codes that AlignCode in run_record.cpp stores: 1 right, 2 centre, 0 left. Another
// number falls back to left.
CellAlign Align(int a) { return a == 1 ? CellAlign::Right : a == 2 ? CellAlign::Center : CellAlign::Left; }

// The grid as `reconcile` prints one: the visible columns, highlighted rows marked.
void PrintRecordGrid(const RecordGrid& g) {
    std::vector<size_t> shown;
    // `shown` leads from a printed position to a grid column, `at` from a grid column to its
    // printed position, or -1 when hidden. With the middle one of three columns hidden, `shown` is
    // {0, 2} and `at` is {0, -1, 1}.
    std::vector<int> at(g.columns.size(), -1);
    for (size_t i = 0; i < g.columns.size(); ++i)
        if (g.columns[i].visible) {
            at[i] = static_cast<int>(shown.size());
            shown.push_back(i);
        }
    TextTable t;
    for (size_t i : shown) t.align.push_back(Align(g.columns[i].align));
    for (const auto& line : g.header) {
        std::vector<TextTable::HeaderCell> cells;
        for (const RecordHeaderCell& h : line) {
            // A header cell over hidden columns starts at the first shown one it covers.
            int first = -1, span = 0;
            // With `at` {0, -1, 1}, a cell at column 1 spanning 2 gets first = 1 and span = 1. The
            // test against at.size() keeps a span that runs past the last column from reading
            // beyond the vector.
            for (int c = h.column; c < h.column + h.span && c < static_cast<int>(at.size()); ++c)
                if (at[static_cast<size_t>(c)] >= 0) {
                    if (first < 0) first = at[static_cast<size_t>(c)];
                    ++span;
                }
            // A cell whose columns are all hidden is dropped, but its line is still added below,
            // so the header keeps its number of lines.
            if (first >= 0) cells.push_back({h.text, first, span});
        }
        t.header.push_back(std::move(cells));
    }
    for (const RecordRow& r : g.rows) {
        TextTable::Row row;
        row.marked = r.highlighted;
        // Row cells are indexed by grid column, not by printed position, so each row needs a cell
        // for every visible column.
        for (size_t i : shown) row.cells.push_back(OneLine(r.cells[i].text));
        t.rows.push_back(std::move(row));
    }
    t.Print(stdout, false);
    std::printf("(%zu row%s)\n", g.rows.size(), g.rows.size() == 1 ? "" : "s");
}

void PrintRecord(const ReconciliationRecord& r) {
    for (const auto& [name, value] : RecordFacts(r)) std::printf("%s：%s\n", name.c_str(), value.c_str());
    std::printf("\n");
    PrintRecordGrid(r.grid);
}

void WriteRecordJson(const ReconciliationRecord& r) {
    // Continues the object that SummaryJson left open. Hidden columns are listed too, with
    // "visible" false, since the rows below carry their cells as well.
    String o = SummaryJson(r, true) + ",\n \"columns\": [";
    for (size_t i = 0; i < r.grid.columns.size(); ++i)
        o += String(i ? ", " : "") + "{\"field\": " + JsonString(r.grid.columns[i].field) + ", \"title\": " +
             JsonString(r.grid.columns[i].title) + ", \"visible\": " + (r.grid.columns[i].visible ? "true" : "false") +
             "}";
    o += "],\n \"grid\": [";
    std::fputs(o.c_str(), stdout);
    // One buffer serves all rows: assign starts it afresh but can reuse its storage, and each row
    // is written out before the next, so a large grid is never built as one string.
    String line;
    for (size_t k = 0; k < r.grid.rows.size(); ++k) {
        const RecordRow& row = r.grid.rows[k];
        line.assign(k ? ",\n  {\"texts\": {" : "\n  {\"texts\": {");
        // Cells are keyed by the field of the column at the same index, so a row must not hold
        // more cells than the grid has columns. "texts" has what the grid displays, "values" the
        // stored values under the same keys.
        for (size_t c = 0; c < row.cells.size(); ++c) {
            if (c) line += ", ";
            AppendJsonString(line, r.grid.columns[c].field);
            line += ": ";
            AppendJsonString(line, row.cells[c].text);
        }
        line += "}, \"values\": {";
        for (size_t c = 0; c < row.cells.size(); ++c) {
            if (c) line += ", ";
            AppendJsonString(line, r.grid.columns[c].field);
            line += ": ";
            AppendJsonValue(line, row.cells[c].value);
        }
        line += row.highlighted ? "}, \"highlighted\": true}" : "}, \"highlighted\": false}";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fputs("]}\n", stdout);
}

void PrintComparison(const RecordComparison& c) { std::fputs(ComparisonText(c).c_str(), stdout); }

void WriteComparisonJson(const RecordComparison& c) {
    String o = "{\"before\": " + std::to_string(c.before) + ", \"after\": " + std::to_string(c.after) +
               ", \"statement_changed\": " + (c.statementChanged ? "true" : "false") +
               ", \"figures_changed\": " + (c.figuresChanged ? "true" : "false");
    // Appends one list of row changes to `o` as a named array, so the three lists share one shape.
    // It starts with a comma because the members above are already there, and an empty list still
    // gives its name with [].
    auto rows = [&](const char* name, const std::vector<RecordRowChange>& list) {
        o += String(",\n \"") + name + "\": [";
        for (size_t i = 0; i < list.size(); ++i) {
            o += i ? ", {\"key\": [" : "{\"key\": [";
            for (size_t k = 0; k < list[i].key.size(); ++k) o += (k ? ", " : "") + JsonString(list[i].key[k]);
            o += "], \"measures\": [";
            for (size_t m = 0; m < list[i].measures.size(); ++m) {
                const RecordMeasureChange& x = list[i].measures[m];
                o += String(m ? ", " : "") + "{\"field\": " + JsonString(x.field) + ", \"title\": " +
                     JsonString(x.title) + ", \"before\": " + JsonValue(x.before) + ", \"after\": " +
                     JsonValue(x.after) + "}";
            }
            o += "]}";
        }
        o += "]";
    };
    rows("changed", c.changed);
    rows("appeared", c.appeared);
    rows("gone", c.gone);
    o += "}\n";
    std::fputs(o.c_str(), stdout);
}

// Runs a command's body and turns a standard exception into a reported message and kExitFailed.
// EndCommand has to stay outside it: that function throws to pass on a non-zero status, and the
// throw would be caught here and reported as an error.
template <class F>
int Guarded(F&& f) {
    try {
        return f();
    } catch (const std::exception& e) {
        ReportError(e.what());
        return kExitFailed;
    }
}

// Turns a missing record into an exception, so the callers can use the result without a test;
// Guarded then reports the message.
ReconciliationRecord Need(Book& book, int64_t id) {
    std::optional<ReconciliationRecord> r = book.FindRecord(id);
    if (!r) throw ERecordRefused("没有第 " + std::to_string(id) + " 号对账记录");
    // The optional is local and about to go, so the record is moved out rather than copied with
    // its whole grid.
    return std::move(*r);
}

}  // namespace

void AddRecordsCommand(CLI::App& app) {
    CLI::App* records = app.add_subcommand("records", "the book's record of reconciliations: list, show, compare, sign, report");
    records->require_subcommand(1);

    struct ListArgs {
        String book, view, accounts, from, to;
        bool json = false;
    };
    // The options write into these members while the command line is parsed, after this function
    // has returned. The callback's copy of the shared pointer keeps them alive until then; a plain
    // local would leave dangling references.
    auto la = std::make_shared<ListArgs>();
    CLI::App* list = records->add_subcommand("list", "every record, newest first");
    AddBookOption(*list, la->book);
    // The two names are the ones RunRecorder::Begin stores as a record's view, so the filter and
    // the stored text have to change together.
    list->add_option("--view", la->view, "only records of this view")->check(CLI::IsMember({"securities", "pnl"}));
    list->add_option("--accounts", la->accounts, "only records that include these account sets (codes separated by \",\")");
    list->add_option("--from", la->from, "only records whose dates start on or after this day")->check(IsDate());
    list->add_option("--to", la->to, "only records whose dates end on or before this day")->check(IsDate());
    list->add_flag("--json", la->json, "print a JSON array");
    list->callback([la] {
        EndCommand(Guarded([&] {
            auto book = OpenBook(la->book);
            // Filled by position, so the order must match RecordFilter's members. An option that
            // was not given leaves its text empty.
            RecordFilter f{la->view, SplitCodeList(la->accounts), la->from, la->to};
            const auto found = book->ListRecords(f);
            la->json ? WriteListJson(found) : PrintList(found);
            return kExitOk;
        }));
    });

    // Shared by the four commands below, each with an instance of its own, so values do not mix. A
    // command binds the members it needs and the others keep their defaults.
    struct OneArgs {
        String book;
        int64_t number = 0, other = 0;
        bool json = false, allRows = false;
        String note, pdf;
    };
    auto sa = std::make_shared<OneArgs>();
    CLI::App* show = records->add_subcommand("show", "one record in full, its grid printed as reconcile prints one");
    AddBookOption(*show, sa->book);
    show->add_option("N", sa->number, "the record's number")->required();
    show->add_flag("--json", sa->json, "print one JSON object");
    show->callback([sa] {
        EndCommand(Guarded([&] {
            auto book = OpenBook(sa->book);
            // Loaded before anything is printed, so an unknown number leaves no half-written
            // output.
            const ReconciliationRecord r = Need(*book, sa->number);
            if (sa->json) WriteRecordJson(r);
            else PrintRecord(r);
            return kExitOk;
        }));
    });

    auto ca = std::make_shared<OneArgs>();
    CLI::App* compare = records->add_subcommand("compare", "what changed from record M to record N");
    AddBookOption(*compare, ca->book);
    compare->add_option("N", ca->number, "the later record")->required();
    compare->add_option("M", ca->other, "the earlier record")->required();
    compare->add_flag("--json", ca->json, "print one JSON object");
    compare->callback([ca] {
        EndCommand(Guarded([&] {
            auto book = OpenBook(ca->book);
            // The command line names the later record first, but the comparison takes the earlier
            // one first: "compare 12 9" tells what changed from 9 to 12. When both are missing,
            // either may be the one reported, as C++ does not fix the order of the two calls.
            const RecordComparison c = CompareRecords(Need(*book, ca->other), Need(*book, ca->number));
            if (ca->json) WriteComparisonJson(c);
            else PrintComparison(c);
            return kExitOk;
        }));
    });

    auto ga = std::make_shared<OneArgs>();
    CLI::App* sign = records->add_subcommand(
        "sign", "sign a record off as its reviewer: the login (on PostgreSQL the role) signs, never the one who prepared it");
    AddBookOption(*sign, ga->book);
    sign->add_option("N", ga->number, "the record's number")->required();
    sign->add_option("--note", ga->note, "a note kept with the sign-off");
    sign->callback([ga] {
        EndCommand(Guarded([&] {
            auto book = OpenBook(ga->book);
            // Just the number and the note are passed; who signed comes back in the result, not
            // from an option.
            const RecordSignoff s = book->SignRecord(ga->number, ga->note);
            std::printf("第 %lld 号对账记录已由 %s 签核（%s）\n", static_cast<long long>(ga->number), s.signer.c_str(),
                        s.signedAt.c_str());
            return kExitOk;
        }));
    });

    auto ra = std::make_shared<OneArgs>();
    CLI::App* report = records->add_subcommand("report", "write a record's sign-off sheet as an A4 PDF");
    AddBookOption(*report, ra->book);
    report->add_option("N", ra->number, "the record's number")->required();
    report->add_option("--pdf", ra->pdf, "the PDF file to write")->required();
    report->add_flag("--all-rows", ra->allRows, "list every row, not only the rows with differences");
    report->callback([ra] {
        EndCommand(Guarded([&] {
            auto book = OpenBook(ra->book);
            // The record is found before the writer is called, so an unknown number writes no
            // file. The path is printed once the writer returns; in a build without Qt the writer
            // throws, and the command fails with that message.
            WriteRecordReport(Need(*book, ra->number), ra->pdf, ra->allRows);
            std::printf("%s\n", ra->pdf.c_str());
            return kExitOk;
        }));
    });
}
