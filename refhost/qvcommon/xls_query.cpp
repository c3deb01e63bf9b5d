#include "refhost/qvcommon/xls_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace {

String Num(uint64_t v) { return std::to_string(v); }

[[noreturn]] void BadQuery(std::string_view q, const String& why) {
    throw EXlsError(EXlsError::BadQuery, "不能理解查询“" + String(q) + "”：" + why);
}

struct Table {
    String sheet;
    bool hasSheet = false;
    bool whole = false;
    uint32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;   // 0-based, inclusive
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Table ParseQuery(std::string_view q) {
    size_t i = 0;
    auto skip = [&] { while (i < q.size() && IsSpace(q[i])) ++i; };
    auto keyword = [&](std::string_view kw) {
        skip();
        if (q.size() - i < kw.size()) return false;
        for (size_t k = 0; k < kw.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(q[i + k])) != kw[k]) return false;
        i += kw.size();
        return true;
    };
    if (!keyword("select")) BadQuery(q, "查询应以“select * from”开头");
    if (i < q.size() && !IsSpace(q[i]) && q[i] != '*') BadQuery(q, "查询应以“select * from”开头");
    if (!keyword("*")) BadQuery(q, "只支持“select *”");
    if (!keyword("from")) BadQuery(q, "“select *”之后应为“from”");
    skip();
    if (i >= q.size() || q[i] != '[')
        BadQuery(q, "表应写在方括号中，如 [Sheet1$A1:B10] 或 [Sheet1$]");
    const size_t close = q.find(']', i + 1);
    if (close == std::string_view::npos) BadQuery(q, "缺少右方括号“]”");
    std::string_view inner = q.substr(i + 1, close - i - 1);
    i = close + 1;
    skip();
    if (i < q.size() && q[i] == ';') ++i;
    skip();
    if (i < q.size()) BadQuery(q, "第 " + Num(i + 1) + " 个字符处在表之后有多余的文字");

    if (inner.size() >= 2 && inner.front() == '\'' && inner.back() == '\'') inner = inner.substr(1, inner.size() - 2);
    const size_t dollar = inner.rfind('$');
    if (dollar == std::string_view::npos)
        BadQuery(q, "不支持命名区域，请把表写成 [Sheet1$A1:B10] 或 [Sheet1$]");
    Table t;
    std::string_view name = inner.substr(0, dollar);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
    t.sheet = String(name);
    t.hasSheet = !name.empty();
    std::string_view range = inner.substr(dollar + 1);
    if (range.empty()) {
        t.whole = true;
        return t;
    }
    const size_t colon = range.find(':');
    std::string_view a = range.substr(0, colon);
    std::string_view b = colon == std::string_view::npos ? a : range.substr(colon + 1);
    if (!ParseA1(a, kXlsRows, kXlsCols, t.r0, t.c0) || !ParseA1(b, kXlsRows, kXlsCols, t.r1, t.c1))
        BadQuery(q, "“" + String(range) + "”不是 A1:B10 这样的单元格区域");
    if (t.r0 > t.r1) std::swap(t.r0, t.r1);
    if (t.c0 > t.c1) std::swap(t.c0, t.c1);
    return t;
}

String FieldName(size_t position) { return "F" + std::to_string(position + 1); }

// Field names must differ regardless of letter case; a repeat gets the first free suffix.
void MakeUnique(std::vector<String>& names) {
    std::unordered_map<String, int> used;
    for (const auto& n : names) used.emplace(FoldCase(n), 0);
    std::unordered_map<String, int> seen;
    for (auto& n : names) {
        const String key = FoldCase(n);
        if (seen[key]++ == 0) continue;
        for (int k = 1;; ++k) {
            String candidate = n + std::to_string(k);
            if (used.emplace(FoldCase(candidate), 0).second) {
                n = std::move(candidate);
                break;
            }
        }
    }
}

String Bytes(uint64_t n) { return n % (1u << 20) == 0 ? Num(n >> 20) + " MB " : Num(n) + " 字节"; }
String Count(uint64_t n) { return n % 10000 == 0 ? Num(n / 10000) + " 万个" : Num(n) + " 个"; }

[[noreturn]] void TooLarge(const String& what) {
    throw EXlsError(EXlsError::TooLarge, "对账单太大：" + what + "，无法读取；请只保留对账所需的行和列后再导入");
}

[[noreturn]] void TooMuchText(const XlsTableBounds& bounds) {
    TooLarge("表中单元格的文字超过 " + Bytes(bounds.textBytes) + "的上限");
}

void CheckCells(uint64_t nrows, uint64_t ncols, const XlsTableBounds& bounds) {
    if (nrows * ncols > bounds.cells)
        TooLarge("表中有 " + Num(nrows) + " 行 " + Num(ncols) + " 列，超过 " + Count(bounds.cells) + "单元格的上限");
}

// The fields' names: the heading texts, F1, F2, ... where a heading is empty or there is
// no heading row, made unique.
void NameFields(std::vector<String>& headings, bool noHeadingRow) {
    for (size_t k = 0; k < headings.size(); ++k)
        if (noHeadingRow || headings[k].empty()) headings[k] = FieldName(k);
    MakeUnique(headings);
}

}  // namespace

bool ParseA1(std::string_view t, uint32_t maxRow, uint32_t maxCol, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    uint32_t c = 0;
    for (; i < t.size() && i < 3; ++i) {
        const char ch = static_cast<char>(t[i] & ~0x20);   // upper case
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + static_cast<uint32_t>(ch - 'A' + 1);
    }
    if (i == 0 || c > maxCol) return false;
    // The rest is one to seven digits (every .xlsx cell's place comes here).
    if (t.size() == i || t.size() - i > 7) return false;
    uint32_t r = 0;
    for (; i < t.size(); ++i) {
        const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(t[i])) - '0';
        if (d > 9) return false;
        r = r * 10 + d;
    }
    if (r < 1 || r > maxRow) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

namespace {

constexpr uint32_t kNoCell = UINT32_MAX;

const XlsSheet& ChooseSheet(const XlsWorkbook& wb, const Table& t) {
    if (t.hasSheet) {
        const XlsSheet* sheet = wb.FindSheet(t.sheet);
        if (!sheet) throw EXlsError(EXlsError::NoSuchSheet, "工作簿中没有工作表“" + t.sheet + "”");
        return *sheet;
    }
    if (wb.sheets.empty()) throw EXlsError(EXlsError::NoSuchSheet, "工作簿中没有工作表");
    return wb.sheets.front();
}

}  // namespace

// What the table's non-blank cells span, found in one pass over the sheet, and meanwhile
// whether the cells come row by row and where each row begins.
struct XlsTableQuery::Extent {
    bool any = false, inFileOrder = true;
    uint32_t firstRow = UINT32_MAX, firstCol = UINT32_MAX, lastRow = 0, lastCol = 0;
    std::vector<uint32_t> rowBegin = std::vector<uint32_t>(kXlsRows, kNoCell);   // per sheet row: its first cell
};

XlsTableQuery::XlsTableQuery(const XlsWorkbook& wb, std::string_view query, bool noHeadingRow,
                             const XlsTableBounds& bounds)
    : wb_(wb) {
    Table t = ParseQuery(query);
    sheet_ = &ChooseSheet(wb, t);
    if (t.whole) {
        t.r0 = 0; t.c0 = 0; t.r1 = kXlsRows - 1; t.c1 = kXlsCols - 1;
    }
    const Extent e = FindExtent(t.r0, t.c0, t.r1, t.c1, bounds);
    if (t.whole && e.any) {
        // A whole sheet starts at its upper-most, left-most non-blank cell.
        t.r0 = e.firstRow;
        t.c0 = e.firstCol;
    }
    const size_t ncols = e.any ? e.lastCol - t.c0 + 1 : 1;
    dataRow_ = noHeadingRow ? t.r0 : t.r0 + 1;
    const size_t nrows = e.any && e.lastRow >= dataRow_ ? e.lastRow - dataRow_ + 1 : 0;
    CheckCells(nrows, ncols, bounds);
    c0_ = t.c0;
    lastCol_ = e.lastCol;
    headings_.assign(ncols, String());
    const uint32_t headingRow = e.any && !noHeadingRow ? t.r0 : kNoCell;
    if (e.inFileOrder) IndexRows(e, nrows, headingRow);
    else SortByRow(e, nrows, headingRow);
    inFileOrder_ = e.inFileOrder;
    NameFields(headings_, noHeadingRow);
}

XlsTableQuery::Extent XlsTableQuery::FindExtent(uint32_t r0, uint32_t c0, uint32_t r1, uint32_t c1,
                                                const XlsTableBounds& bounds) const {
    Extent e;
    uint64_t text = 0;
    uint32_t previousRow = UINT32_MAX;
    // Kept in locals: the stores into rowBegin might otherwise alias them, and each cell
    // would load and store them again.
    bool any = false, inFileOrder = true;
    uint32_t firstRow = e.firstRow, firstCol = e.firstCol, lastRow = e.lastRow, lastCol = e.lastCol;
    uint32_t* const rowBegin = e.rowBegin.data();
    const auto& cells = sheet_->cells;
    const auto& strings = wb_.strings;
    for (size_t i = 0; i < cells.size(); ++i) {
        const XlsCell& c = cells[i];
        if (c.row != previousRow) {
            if (previousRow != UINT32_MAX && c.row < previousRow) inFileOrder = false;
            if (rowBegin[c.row] == kNoCell) rowBegin[c.row] = static_cast<uint32_t>(i);
            previousRow = c.row;
        }
        if (c.row < r0 || c.row > r1 || c.col < c0 || c.col > c1 || c.kind == XlsCellKind::EmptyText) continue;
        if (c.kind == XlsCellKind::Text) {
            // Blank when its text is empty (as IsBlank says, here without a call per cell);
            // what the records will hold is counted before any is made.
            const size_t n = c.text < strings.size() ? strings[c.text].size() : 0;
            if (n == 0) continue;
            if ((text += n) > bounds.textBytes) TooMuchText(bounds);
        }
        any = true;
        lastRow = std::max<uint32_t>(lastRow, c.row);
        lastCol = std::max<uint32_t>(lastCol, c.col);
        firstRow = std::min<uint32_t>(firstRow, c.row);
        firstCol = std::min<uint32_t>(firstCol, c.col);
    }
    e.any = any;
    e.inFileOrder = inFileOrder;
    e.firstRow = firstRow;
    e.firstCol = firstCol;
    e.lastRow = lastRow;
    e.lastCol = lastCol;
    return e;
}

void XlsTableQuery::Heading(const XlsCell& c, uint32_t headingRow) {
    if (c.row == headingRow && c.col >= c0_ && c.col <= lastCol_) wb_.CellTextTo(c, headings_[c.col - c0_]);
}

// Each record's cells run from the first cell of its row to the first cell of a later
// row; the heading row's cells are one such run.
void XlsTableQuery::IndexRows(const Extent& e, size_t nrows, uint32_t headingRow) {
    const auto& cells = sheet_->cells;
    if (headingRow != kNoCell)
        for (size_t i = e.rowBegin[headingRow]; i < cells.size() && cells[i].row == headingRow; ++i)
            Heading(cells[i], headingRow);
    uint32_t next = static_cast<uint32_t>(cells.size());
    rowStart_.assign(nrows + 1, next);
    for (size_t row = e.rowBegin.size(); row-- > dataRow_;) {
        if (e.rowBegin[row] != kNoCell) next = e.rowBegin[row];
        if (row - dataRow_ <= nrows) rowStart_[row - dataRow_] = next;
    }
}

// A counting sort by row keeps file order within a row, so that a later cell at the same
// place still wins.
void XlsTableQuery::SortByRow(const Extent& e, size_t nrows, uint32_t headingRow) {
    const auto& cells = sheet_->cells;
    rowStart_.assign(nrows + 1, 0);
    auto inTable = [&](const XlsCell& c) {
        return e.any && c.row >= dataRow_ && c.row <= e.lastRow && c.col >= c0_ && c.col <= e.lastCol;
    };
    for (const XlsCell& c : cells) {
        if (inTable(c)) ++rowStart_[c.row - dataRow_ + 1];
        else Heading(c, headingRow);
    }
    for (size_t r = 0; r < nrows; ++r) rowStart_[r + 1] += rowStart_[r];
    order_.resize(rowStart_[nrows]);
    std::vector<uint32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
    for (size_t i = 0; i < cells.size(); ++i)
        if (inTable(cells[i])) order_[fill[cells[i].row - dataRow_]++] = static_cast<uint32_t>(i);
}

void XlsTableQuery::FillRecords(size_t first, size_t last,
                                const std::function<void(size_t, std::vector<String>&)>& take) const {
    std::vector<String> texts(headings_.size());
    last = std::min(last, RecordCount());
    for (size_t r = first; r < last; ++r) {
        for (String& s : texts) s.clear();
        ForEachCell(r, [&](size_t field, const XlsCell& c) { wb_.CellTextTo(c, texts[field]); });
        take(r, texts);
    }
}

XlsQueryResult RunStatementQuery(const XlsWorkbook& wb, std::string_view query, bool noHeadingRow) {
    XlsTableQuery q(wb, query, noHeadingRow);
    XlsQueryResult res;
    res.headings = q.Headings();
    const size_t width = res.headings.size();
    res.cells.resize(q.RecordCount() * width);
    q.FillRecords(0, q.RecordCount(), [&](size_t r, std::vector<String>& texts) {
        for (size_t k = 0; k < width; ++k) res.cells[r * width + k] = std::move(texts[k]);
    });
    return res;
}

struct XlsTableBuilder::Table : ::Table {};

std::unique_ptr<XlsTableBuilder> XlsTableBuilder::For(std::string_view query, bool noHeadingRow,
                                                      const XlsTableBounds& bounds) {
    auto t = std::make_unique<Table>();
    try {
        static_cast<::Table&>(*t) = ParseQuery(query);
    } catch (const EXlsError&) {
        return nullptr;
    }
    if (t->whole) return nullptr;
    return std::unique_ptr<XlsTableBuilder>(new XlsTableBuilder(std::move(t), noHeadingRow, bounds));
}

XlsTableBuilder::XlsTableBuilder(std::unique_ptr<Table> t, bool noHeadingRow, const XlsTableBounds& bounds)
    : t_(std::move(t)), noHeadingRow_(noHeadingRow), bounds_(bounds) {
    dataRow_ = noHeadingRow ? t_->r0 : t_->r0 + 1;
    if (!noHeadingRow) headingTexts_.resize(t_->c1 - t_->c0 + 1);
}

XlsTableBuilder::~XlsTableBuilder() = default;

ptrdiff_t XlsTableBuilder::Begin(const XlsWorkbook& wb) {
    wb_ = &wb;
    begun_ = true;
    const XlsSheet* s = t_->hasSheet ? wb.FindSheet(t_->sheet) : wb.sheets.empty() ? nullptr : &wb.sheets.front();
    return s ? s - wb.sheets.data() : -1;
}

void XlsTableBuilder::Expect(uint64_t sheetBytes) {
    // A row of a sheet's text takes twenty bytes at the least; past the query's last row
    // there are no records.
    const uint64_t span = t_->r1 >= dataRow_ ? uint64_t{t_->r1} - dataRow_ + 1 : 0;
    roomHint_ = static_cast<size_t>(std::min<uint64_t>(span, sheetBytes / 20 + 16));
}

// Room for the records to come, in one block as far as the guess goes; never much more
// than the rows already needed, where a short sheet's table is wide.
size_t XlsTableBuilder::Room(size_t rows, uint32_t width) const {
    constexpr size_t kGuessBytes = size_t{64} << 20;
    return std::max(rows, std::min(roomHint_, kGuessBytes / (width * sizeof(Variant))));
}

// The cell's text as ToRecordset's values take it: at least 14 bytes readable.
std::string_view XlsTableBuilder::TextOf(const XlsCell& c, std::string_view own, size_t after) {
    if (c.kind != XlsCellKind::NumberText) return wb_->CellTextView(c, scratch_);
    if (own.size() + after >= Variant::kShortText) return own;
    std::memcpy(scratch_.chars, own.data(), own.size());
    return {scratch_.chars, own.size()};
}

void XlsTableBuilder::Add(const XlsCell& c, std::string_view own, size_t after) {
    const Table& t = *t_;
    if (c.row < t.r0 || c.row > t.r1 || c.col < t.c0 || c.col > t.c1) return;
    // Blank as XlsTableQuery::FindExtent tells it; the text a record holds is counted
    // before it is made.
    bool blank = c.kind == XlsCellKind::EmptyText;
    if (c.kind == XlsCellKind::Text) {
        const size_t n = c.text < wb_->strings.size() ? wb_->strings[c.text].size() : 0;
        blank = n == 0;
        if (n && (textBytes_ += n) > bounds_.textBytes && !tooMuchText_) {
            tooMuchText_ = true;
            rs_.reset();
        }
    }
    if (!blank) {
        any_ = true;
        lastRow_ = std::max<uint32_t>(lastRow_, c.row);
        lastCol_ = std::max<uint32_t>(lastCol_, c.col);
        // The extent only grows: once past the bound, the table is refused at the end.
        if (lastRow_ >= dataRow_ && !tooManyCells_ &&
            uint64_t{lastRow_ - dataRow_ + 1} * (lastCol_ - t.c0 + 1) > bounds_.cells) {
            tooManyCells_ = true;
            rs_.reset();
        }
    }
    if (c.row < dataRow_) {
        headingTexts_[c.col - t.c0].assign(TextOf(c, own, after));
        return;
    }
    if (tooMuchText_ || tooManyCells_) return;
    const uint32_t k = c.row - dataRow_, field = c.col - t.c0;
    if (blank) {
        // A later blank cell still replaces an earlier one at its place; anywhere else the
        // record is blank already.
        if (!rs_ || k >= rs_->RowCount() || field >= width_) return;
    } else if (!rs_) {
        width_ = lastCol_ - t.c0 + 1;
        rs_ = TRecordset::Create(std::vector<TFieldDef>(width_, TFieldDef{String(), ftString, true}));
        rs_->Reserve(Room(size_t{k} + 1, width_));
    } else if (field >= width_) {
        Widen(lastCol_ - t.c0 + 1);
    }
    const std::string_view text = TextOf(c, own, after);
    Variant& v = Record(k)[field];
    if (text.size() <= Variant::kShortText) v.SetShortText(text.data(), text.size());
    else v = Variant::FromText(text);
}

std::span<Variant> XlsTableBuilder::Record(uint32_t k) {
    if (k == lastK_) return lastRecord_;
    const Variant blank = Variant::FromText({});
    while (rs_->RowCount() <= k) {
        const std::span<Variant> row = rs_->Row(rs_->AppendRow());
        std::fill(row.begin(), row.end(), blank);
    }
    lastK_ = k;
    lastRecord_ = rs_->Row(k);
    return lastRecord_;
}

// Records already made are laid out again: exactly as wide while that is cheap, else
// twice as wide, so that a sheet whose columns start ever further right costs a few
// layouts, not one per column.
void XlsTableBuilder::Widen(uint32_t width) {
    if (uint64_t{rs_->RowCount()} * width_ > 4096)
        width = std::max(width, std::min(2 * width_, t_->c1 - t_->c0 + 1));
    Reshape(width);
}

void XlsTableBuilder::Reshape(uint32_t width) {
    RefPtr<TRecordset> to = TRecordset::Create(std::vector<TFieldDef>(width, TFieldDef{String(), ftString, true}));
    to->Reserve(Room(rs_->RowCount(), width));
    const Variant blank = Variant::FromText({});
    const size_t keep = std::min(width, width_);
    for (size_t r = 0; r < rs_->RowCount(); ++r) {
        const std::span<Variant> from = rs_->Row(r), row = to->Row(to->AppendRow());
        for (size_t i = 0; i < keep; ++i) row[i] = std::move(from[i]);
        std::fill(row.begin() + static_cast<ptrdiff_t>(keep), row.end(), blank);
    }
    rs_ = std::move(to);
    width_ = width;
    lastK_ = UINT32_MAX;
}

RefPtr<TRecordset> XlsTableBuilder::Finish(const XlsWorkbook& wb) {
    // In XlsTableQuery's order: the sheet, the texts, the cells.
    ChooseSheet(wb, *t_);
    if (tooMuchText_) TooMuchText(bounds_);
    const uint32_t ncols = any_ ? lastCol_ - t_->c0 + 1 : 1;
    const uint32_t nrows = any_ && lastRow_ >= dataRow_ ? lastRow_ - dataRow_ + 1 : 0;
    CheckCells(nrows, ncols, bounds_);
    if (!rs_) rs_ = TRecordset::Create(std::vector<TFieldDef>(ncols, TFieldDef{String(), ftString, true}));
    else if (width_ != ncols) Reshape(ncols);
    std::vector<String> headings(ncols);
    if (any_ && !noHeadingRow_)
        for (size_t k = 0; k < ncols; ++k) headings[k] = std::move(headingTexts_[k]);
    NameFields(headings, noHeadingRow_);
    for (size_t k = 0; k < ncols; ++k) rs_->RenameField(static_cast<int>(k), std::move(headings[k]));
    wb_ = nullptr;
    lastK_ = UINT32_MAX;
    return std::move(rs_);
}
