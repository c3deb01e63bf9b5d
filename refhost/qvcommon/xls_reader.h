#pragma once
// The statement reader: .xls workbooks ([MS-XLS] BIFF8, and BIFF5 with 8-bit texts in
// the workbook's code page) read into sheets of cells, and the table query the module
// sends, "select * from [Sheet$A1:B10]", answered with every cell as text.
// Every failure throws EXlsError with a message that says what and where.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/recordset.h"
#include "platform/rtl/sysutils.h"
#include "refhost/qvcommon/xls_error.h"

// The sheet limits of each format. An .xls sheet is also all a table query reaches, so
// the .xlsx reader keeps no cell past it.
constexpr uint32_t kXlsRows = 65536, kXlsCols = 256;
constexpr uint32_t kXlsxRows = 1048576, kXlsxCols = 16384;

// An A1 reference ("B12", letters in either case) as its 0-based row and column, when
// it is one within `maxRow` rows and `maxCol` columns.
QV_API bool ParseA1(std::string_view text, uint32_t maxRow, uint32_t maxCol, uint32_t& row, uint32_t& col);

enum class XlsCellKind : uint8_t {
    Number,      // number: the double, and the XF that tells whether it is a date
    Text,        // index into XlsWorkbook::strings
    EmptyText,   // a formula whose result is the empty text
    Boolean,     // code 0 or 1
    Error,       // code: the error value (0x07 is #DIV/0!)
    NumberText,  // an .xlsx number whose own text is its text as the platform writes it:
                 // XlsWorkbook::numberTexts from offset `text`, `code` bytes
};

struct XlsCell {
    uint16_t row = 0;   // 0-based, as stored
    uint16_t col = 0;
    XlsCellKind kind = XlsCellKind::Number;
    uint8_t code = 0;
    // The cell's XF, an index into XlsWorkbook::xfIsDate. An .xlsx's ISO date cells
    // (t="d") name one XF past the workbook's own, which shows a date.
    uint16_t xf = 0;
    union {
        double number;
        uint32_t text;
    };
    XlsCell() : number(0) {}
};

// A worksheet; formatted blank cells are not kept.
struct XlsSheet {
    String name;
    std::vector<XlsCell> cells;   // in file order; a later cell at the same place wins
};

// Where XlsWorkbook::CellTextView makes a text that the workbook does not hold.
struct XlsTextScratch {
    char chars[48];
    String text;
};

class QV_API XlsWorkbook {
public:
    int biff = 8;                     // 8, or 5 for Excel 5.0/95 workbooks
    bool date1904 = false;
    std::vector<XlsSheet> sheets;     // worksheets only, in workbook order
    std::vector<String> strings;      // shared strings first, then inline texts
    std::vector<bool> xfIsDate;       // per XF record: its number format shows a date
    std::string numberTexts;          // the texts of NumberText cells, one after another

    String CellText(const XlsCell& c) const;
    void CellTextTo(const XlsCell& c, String& out) const;   // the same, into `out`
    // The same as a view, copied nowhere when it can be: a text cell's string or a kept
    // number text where the workbook keeps it, a number's text in scratch.chars, any
    // other in scratch.text. At least 14 bytes can be read from its start. It lasts while
    // the workbook and `scratch` are left as they are.
    std::string_view CellTextView(const XlsCell& c, XlsTextScratch& scratch) const;
    bool IsBlank(const XlsCell& c) const;            // its text is empty
    const XlsSheet* FindSheet(std::string_view name) const;   // letter case ignored
};

class XlsTableBuilder;
// With a `table`, the cells of the sheet it is on go into it as they are read and no
// sheet keeps its cells (the workbook holds the rest: names, texts, XFs, for
// table->Finish).
QV_API XlsWorkbook OpenXls(std::span<const uint8_t> bytes, XlsTableBuilder* table = nullptr);
// Reads the file first; NoSuchFile when it is not there or not a regular file.
QV_API XlsWorkbook OpenXlsFile(const String& path, XlsTableBuilder* table = nullptr);

struct XlsQueryResult {
    std::vector<String> headings;   // unique field names, at least one
    std::vector<String> cells;      // the records' texts, row by row, headings.size() each
    size_t RecordCount() const { return headings.empty() ? 0 : cells.size() / headings.size(); }
    std::vector<std::vector<String>> Records() const {
        std::vector<std::vector<String>> out(RecordCount());
        for (size_t r = 0; r < out.size(); ++r)
            out[r].assign(cells.begin() + static_cast<ptrdiff_t>(r * headings.size()),
                          cells.begin() + static_cast<ptrdiff_t>((r + 1) * headings.size()));
        return out;
    }
};

// What one table query may expand into. A workbook keeps each shared string once, but
// the records hold a text per cell: a few kilobytes of package can name millions of
// cells of a long string. Past either bound the query is refused (TooLarge).
struct XlsTableBounds {
    uint64_t textBytes = uint64_t{512} << 20;   // the texts of the table's text cells
    uint64_t cells = 16'000'000;                // records x fields
};

// A table query made ready: the sheet found, the extent known, the cells grouped by
// record.
class QV_API XlsTableQuery {
public:
    XlsTableQuery(const XlsWorkbook& wb, std::string_view query, bool noHeadingRow,
                  const XlsTableBounds& bounds = {});   // see below
    const std::vector<String>& Headings() const { return headings_; }
    size_t RecordCount() const { return rowStart_.size() - 1; }
    // Calls take(record, texts) for records [first, last), texts one per field; take may
    // move the texts out.
    void FillRecords(size_t first, size_t last, const std::function<void(size_t, std::vector<String>&)>& take) const;
    // Calls take(field, cell) for the cells of record `r` in file order: a later cell of a
    // field replaces an earlier one.
    template <class Take> void ForEachCell(size_t r, Take&& take) const {
        for (uint32_t i = rowStart_[r]; i < rowStart_[r + 1]; ++i) {
            const XlsCell& c = sheet_->cells[inFileOrder_ ? i : order_[i]];
            if (c.col >= c0_ && c.col <= lastCol_) take(c.col - c0_, c);
        }
    }

private:
    struct Extent;
    Extent FindExtent(uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1, const XlsTableBounds& bounds) const;
    void Heading(const XlsCell& c, uint32_t headingRow);
    void IndexRows(const Extent& e, size_t nrows, uint32_t headingRow);
    void SortByRow(const Extent& e, size_t nrows, uint32_t headingRow);

    const XlsWorkbook& wb_;
    const XlsSheet* sheet_ = nullptr;
    uint32_t dataRow_ = 0, c0_ = 0;
    std::vector<String> headings_;
    uint32_t lastCol_ = 0;
    // Sheets are almost always stored row by row: then each record is a run of the
    // sheet's cells (rowStart_ indexes them directly; cells of other columns are
    // skipped). Otherwise order_ lists the table's cells record by record.
    bool inFileOrder_ = false;
    std::vector<uint32_t> rowStart_;   // per record, into the cells or order_; one more at the end
    std::vector<uint32_t> order_;
};

// A table query answered while its sheet is read, cell by cell in file order, into a
// recordset of texts (a field per column, as ReadExcelFile hands it over): the same
// fields, records and refusals as XlsTableQuery over the whole sheet, without the
// sheet's cells kept first. A reader that feeds it calls Begin once the workbook's
// sheet names, shared strings and XFs are known, Add for each cell of the chosen sheet,
// and Finish once every part is read, so that a fault of the workbook is still told
// before one of the query's.
class QV_API XlsTableBuilder {
public:
    // Nothing when the query is not one it answers as read: a faulty one (its fault is
    // told after the workbook's) or a whole sheet ("[Sheet$]", whose corner is the used
    // area's).
    static std::unique_ptr<XlsTableBuilder> For(std::string_view query, bool noHeadingRow,
                                                const XlsTableBounds& bounds = {});
    ~XlsTableBuilder();
    // The index into wb.sheets of the sheet the table is on, -1 when there is none.
    ptrdiff_t Begin(const XlsWorkbook& wb);
    // The size of that sheet's text, what the records' room is guessed from.
    void Expect(uint64_t sheetBytes);
    // A cell of that sheet; a NumberText cell's text is `own`, with `after` more bytes
    // readable past it.
    void Add(const XlsCell& c, std::string_view own, size_t after);
    // The recordset; throws as XlsTableQuery would over `wb`, the workbook as read.
    RefPtr<TRecordset> Finish(const XlsWorkbook& wb);
    bool Begun() const { return begun_; }

private:
    struct Table;
    XlsTableBuilder(std::unique_ptr<Table> t, bool noHeadingRow, const XlsTableBounds& bounds);
    std::string_view TextOf(const XlsCell& c, std::string_view own, size_t after);
    std::span<Variant> Record(uint32_t k);
    void Widen(uint32_t width);
    void Reshape(uint32_t width);
    size_t Room(size_t rows, uint32_t width) const;

    std::unique_ptr<Table> t_;
    bool noHeadingRow_;
    XlsTableBounds bounds_;
    const XlsWorkbook* wb_ = nullptr;
    bool begun_ = false;
    uint32_t dataRow_ = 0;
    size_t roomHint_ = 0;
    // The extent of the non-blank cells, as XlsTableQuery finds it.
    bool any_ = false;
    uint32_t lastRow_ = 0, lastCol_ = 0;
    uint64_t textBytes_ = 0;
    bool tooMuchText_ = false, tooManyCells_ = false;
    std::vector<String> headingTexts_;   // per column of the query's range
    // The records so far: as wide as the non-blank cells reach, or wider after a jump.
    RefPtr<TRecordset> rs_;
    uint32_t width_ = 0;
    uint32_t widenings_ = 0;
    uint32_t lastK_ = UINT32_MAX;
    std::span<Variant> lastRecord_;
    XlsTextScratch scratch_;
};

// "select * from [Sheet$A1:B10]", "[$A2:IU65535]" (no name: the first worksheet) or
// "[Sheet$]" (the used area). The first row of the table holds the headings unless
// `noHeadingRow`, then the fields are F1, F2, ...; rows after the last row with a
// non-empty text and columns after the last such column are left out.
QV_API XlsQueryResult RunStatementQuery(const XlsWorkbook& wb, std::string_view query, bool noHeadingRow);

// The platform's general text of a number, 15 significant digits ("0.3" for
// 0.30000000000000004, "1E15", "1.5E-7"); "#NUM!" for a value that is no number.
QV_API String XlsNumberText(double x);
// YYYY-MM-DD of a date serial of the 1900 or the 1904 date system, and " HH:MM:SS" when
// its time of day, to the nearest second, is not midnight; HH:MM:SS alone for a serial
// below one day (a time of day); the number's text when it is no date a spreadsheet shows.
QV_API String XlsDateText(double serial, bool date1904);
// Whether a number format shows a date: a d, m or y outside quotes, brackets and escapes.
QV_API bool IsDateFormatText(std::string_view format);
// Whether a built-in number format (by its number, the same in .xls and .xlsx) shows a date.
QV_API bool XlsBuiltinDateFormat(uint16_t numberFormat);

// The name of a record type: "SST", or "0x1234" when unnamed (for messages and the dump).
QV_API String XlsRecordName(uint16_t type);   // "SST", or "0x1234" when unnamed
