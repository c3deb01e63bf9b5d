#include "platform/grid/grid_snapshot.h"

#include "platform/grid/db_grid_eh.h"
#include <algorithm>

#include "platform/vcl/application.h"

struct TGridSnapshot::State {
    TDBGridEh* grid = nullptr;
    std::vector<std::vector<TGridHeaderCell>> header;
    std::vector<TGridColumnInfo> columns;
    bool propagate = false;
    bool numberTexts = true;

    // One report per snapshot and dataset state: a failing handler fails for every
    // cell, and the screen repaints often.
    mutable uint64_t reportedAt = 0;

    // The columns' fields, resolved once per opened recordset rather than per cell.
    mutable const TADODataSet* cacheDs = nullptr;
    mutable const TRecordset* cacheRs = nullptr;
    mutable uint64_t cacheVersion = 0;
    mutable std::vector<TField*> fields;
    mutable TFont font;   // reused per cell

    TADODataSet* OpenDataSet() const {
        TADODataSet* ds = grid ? grid->DataSet() : nullptr;
        return ds && ds->Active() ? ds : nullptr;
    }
    void ResolveFields(TADODataSet* ds) const;
    void Fill(TADODataSet* ds, int i, int currentRecNo, TGridRow& row) const;
    void FillValues(TADODataSet* ds, int i, int currentRecNo, TGridRowValues& row) const;
    void FillHighlighted(TADODataSet* ds, int i, int currentRecNo, TGridRowValues& row) const;
    // Whether the cell event highlights row recNo (the current record), by row or by cell.
    bool Highlighted(TADODataSet* ds, int recNo, int currentRecNo) const;
    // Rows first .. first+count-1 in order, each filled into `row` by `fill` and given to
    // `fn` (false stops); the cursor is put back once at the end, also when `fn` throws.
    template <class RowT, class Fn>
    void ReadRange(int first, int count, RowT& row,
                   void (State::*fill)(TADODataSet*, int, int, RowT&) const, const Fn& fn) const;
    // The cell event's answer for column c of row recNo, in `font` and `bg`; the cursor is
    // on the row again after it.
    void Ask(TADODataSet* ds, int recNo, size_t c, TGridDrawState state, TColor& bg) const;
};

namespace {

// Puts the dataset's cursor back where the reader found it; notifications of the
// moves are held meanwhile and `reading` (the grid's counter) tells the grid that
// the moves are not the user's.
class CursorKeeper {
public:
    CursorKeeper(int& reading, TADODataSet* ds)
        : reading_(reading), ds_(ds), recNo_(ds->RecNo()), eof_(ds->Eof()), bof_(ds->Bof()) {
        ++reading_;
        ds_->DisableControls();
    }
    ~CursorKeeper() {
        if (!done_) {
            try { Restore(); } catch (...) {}   // an exception is already on its way out
        }
    }
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;
    int RecNo() const { return recNo_; }
    // Called on the normal path, where a failure to move back is to be seen.
    void Restore() {
        done_ = true;
        ScopeGuard release([this] {
            ds_->EnableControls();
            --reading_;
        });
        if (recNo_ == 0) return;
        if (ds_->RecNo() != recNo_) ds_->SetRecNo(recNo_);
        if (eof_) ds_->Next();
        else if (bof_) ds_->Prior();
    }

private:
    int& reading_;
    TADODataSet* ds_;
    int recNo_;
    bool eof_, bof_;
    bool done_ = false;
};

}  // namespace

void TGridSnapshot::State::ResolveFields(TADODataSet* ds) const {
    const TRecordset* rs = ds->Recordset().get();
    if (ds == cacheDs && rs == cacheRs && cacheVersion == grid->DataVersion() &&
        fields.size() == columns.size())
        return;
    fields.clear();
    for (const TGridColumnInfo& c : columns)
        fields.push_back(c.FieldName.empty() ? nullptr : ds->FindField(c.FieldName));
    cacheDs = ds;
    cacheRs = rs;
    cacheVersion = grid->DataVersion();
}

void TGridSnapshot::State::Fill(TADODataSet* ds, int i, int currentRecNo, TGridRow& row) const {
    const int recNo = i + 1;
    if (ds->RecNo() != recNo) ds->SetRecNo(recNo);
    row.Index = i;
    row.Selected = recNo == currentRecNo;
    row.Cells.resize(columns.size());
    TGridDrawState state;
    if (row.Selected) state = TGridDrawState{gdSelected, gdFocused};
    const TColor background = grid->Color();
    // The cell event's answer for column c, in `font` and `bg`.
    TColor bg = background;
    auto ask = [&](size_t c) { Ask(ds, recNo, c, state, bg); };
    const bool byRow = grid->CellParamsByRow;
    if (byRow && !columns.empty()) ask(0);
    for (size_t c = 0; c < columns.size(); ++c) {
        TGridCell& cell = row.Cells[c];
        const TField* f = fields[c];
        if (f) {
            cell.Value = f->Value();
            const TVarType t = cell.Value.VarType();
            if (!numberTexts && (t == TVarType::Double || t == TVarType::Integer)) cell.Text.clear();
            else cell.Text = f->DisplayText();
        } else {
            cell.Text.clear();
            cell.Value = Variant();
        }
        if (!byRow) ask(c);
        cell.FontColor = font.Color;
        cell.Background = bg;
        cell.Highlighted = bg != background;
    }
}

void TGridSnapshot::State::Ask(TADODataSet* ds, int recNo, size_t c, TGridDrawState state, TColor& bg) const {
    font = grid->Font();
    bg = grid->Color();
    const auto& handler = grid->OnGetCellParams;
    if (!handler) return;
    try {
        handler(grid, columns[c].Column, &font, bg, state);
    } catch (const std::exception& e) {
        if (propagate) throw;
        font = grid->Font();
        bg = grid->Color();
        if (reportedAt != grid->DataVersion()) {
            reportedAt = grid->DataVersion();
            Application().HandleException(grid, e);
        }
    }
    // A handler may move the cursor; the next cell is still of this row.
    if (ds->RecNo() != recNo) ds->SetRecNo(recNo);
}

bool TGridSnapshot::State::Highlighted(TADODataSet* ds, int recNo, int currentRecNo) const {
    TGridDrawState state;
    if (recNo == currentRecNo) state = TGridDrawState{gdSelected, gdFocused};
    const TColor background = grid->Color();
    TColor bg = background;
    if (grid->CellParamsByRow && !columns.empty()) {
        Ask(ds, recNo, 0, state, bg);
        return bg != background;
    }
    bool highlighted = false;
    for (size_t c = 0; c < columns.size(); ++c) {
        Ask(ds, recNo, c, state, bg);
        highlighted = highlighted || bg != background;
    }
    return highlighted;
}

namespace {

const Variant kNoValue;

// A cell as ReadValues gives it: its value where it is kept and, unless it holds a
// number, its display text.
void TakeCell(const TField* f, const Variant& v, const Variant*& value, String& text) {
    value = &v;
    const TVarType t = v.VarType();
    if (t == TVarType::Double || t == TVarType::Integer) text.clear();
    else if (t == TVarType::String && !f->IsNumeric()) text.assign(v.StrRef());   // its DisplayText, in place
    else text = f->DisplayTextOf(v);
}

}  // namespace

// As Fill, the event asked first for the row (or each cell), then the values taken where
// they are kept.
void TGridSnapshot::State::FillValues(TADODataSet* ds, int i, int currentRecNo, TGridRowValues& row) const {
    const int recNo = i + 1;
    if (ds->RecNo() != recNo) ds->SetRecNo(recNo);
    row.Index = i;
    row.Highlighted = Highlighted(ds, recNo, currentRecNo);
    row.Values.resize(columns.size());
    row.Texts.resize(columns.size());
    // Unfiltered and browsing, the current record is the recordset's row i: its values
    // are taken there directly rather than through each field.
    const TRecordset* rs = !ds->Filtered() && ds->State() == dsBrowse ? ds->Recordset().get() : nullptr;
    // Filtered, the current record's row as the fields would read it, taken once.
    const Variant* browsed = rs ? nullptr : ds->BrowsedRow();
    for (size_t c = 0; c < columns.size(); ++c) {
        const TField* f = fields[c];
        if (!f) {
            row.Values[c] = &kNoValue;
            row.Texts[c].clear();
            continue;
        }
        TakeCell(f,
                 rs        ? rs->Get(static_cast<size_t>(i), f->Index())
                 : browsed ? browsed[f->Index()]
                           : f->Value(),
                 row.Values[c], row.Texts[c]);
    }
}

void TGridSnapshot::State::FillHighlighted(TADODataSet* ds, int i, int currentRecNo, TGridRowValues& row) const {
    const int recNo = i + 1;
    if (ds->RecNo() != recNo) ds->SetRecNo(recNo);
    row.Index = i;
    row.Highlighted = Highlighted(ds, recNo, currentRecNo);
}

size_t TGridStoredRows::RowCount() const { return rs_ ? rs_->RowCount() : 0; }

const Variant& TGridStoredRows::Value(size_t row, size_t column) const {
    const TField* f = fields_[column];
    return f ? rs_->Get(row, f->Index()) : kNoValue;
}

std::string_view TGridStoredRows::Text(size_t column, const Variant& v, String& scratch) const {
    const TField* f = fields_[column];
    const TVarType t = v.VarType();
    if (!f || t == TVarType::Double || t == TVarType::Integer) return {};
    if (t == TVarType::String && !f->IsNumeric()) return v.StrRef();
    scratch = f->DisplayTextOf(v);
    return scratch;
}

void TGridStoredRows::Read(size_t first, size_t count, const std::function<bool(const TGridRowValues&)>& fn) const {
    if (count == 0) return;
    if (first > RowCount() || count > RowCount() - first)
        throw EDatabaseError("Stored rows " + std::to_string(first) + " to " + std::to_string(first + count - 1) +
                             " out of range (" + std::to_string(RowCount()) + " rows)");
    TGridRowValues row;
    row.Values.resize(fields_.size());
    row.Texts.resize(fields_.size());
    for (size_t i = first; i < first + count; ++i) {
        row.Index = static_cast<int>(i);
        for (size_t c = 0; c < fields_.size(); ++c) {
            const TField* f = fields_[c];
            if (!f) {
                row.Values[c] = &kNoValue;
                row.Texts[c].clear();
                continue;
            }
            TakeCell(f, rs_->Get(i, f->Index()), row.Values[c], row.Texts[c]);
        }
        if (!fn(row)) return;
    }
}

// ---------------------------------------------------------------------------

bool TGridRow::AnyHighlighted() const {
    for (const TGridCell& c : Cells)
        if (c.Highlighted) return true;
    return false;
}

TGridSnapshot::TGridSnapshot() : s_(std::make_unique<State>()) {}
TGridSnapshot::~TGridSnapshot() = default;
TGridSnapshot::TGridSnapshot(const TGridSnapshot& o) : s_(std::make_unique<State>(*o.s_)) {}
TGridSnapshot& TGridSnapshot::operator=(const TGridSnapshot& o) {
    if (this != &o) s_ = std::make_unique<State>(*o.s_);
    return *this;
}
TGridSnapshot::TGridSnapshot(TGridSnapshot&&) noexcept = default;
TGridSnapshot& TGridSnapshot::operator=(TGridSnapshot&&) noexcept = default;

const TDBGridEh* TGridSnapshot::Grid() const { return s_->grid; }
const std::vector<std::vector<TGridHeaderCell>>& TGridSnapshot::HeaderRows() const { return s_->header; }
const std::vector<TGridColumnInfo>& TGridSnapshot::Columns() const { return s_->columns; }
void TGridSnapshot::SetEventErrorsPropagate(bool on) { s_->propagate = on; }
bool TGridSnapshot::EventErrorsPropagate() const { return s_->propagate; }
void TGridSnapshot::SetNumberTexts(bool on) { s_->numberTexts = on; }
bool TGridSnapshot::NumberTexts() const { return s_->numberTexts; }

int TGridSnapshot::RowCount() const {
    TADODataSet* ds = s_->OpenDataSet();
    return ds ? ds->RecordCount() : 0;
}

void TGridSnapshot::ReadRow(int i, TGridRow& row) const {
    TADODataSet* ds = s_->OpenDataSet();
    const int n = ds ? ds->RecordCount() : 0;
    if (i < 0 || i >= n)
        throw EDatabaseError("Grid row " + IntToStr(i) + " out of range (" + IntToStr(n) + " rows)");
    s_->ResolveFields(ds);
    CursorKeeper keep(s_->grid->readingRows_, ds);
    s_->Fill(ds, i, keep.RecNo(), row);
    keep.Restore();
}

TGridRow TGridSnapshot::Row(int i) const {
    TGridRow row;
    ReadRow(i, row);
    return row;
}

void TGridSnapshot::ReadRows(int first, int count, const std::function<bool(const TGridRow&)>& fn) const {
    TakeRows(first, count, [&fn](TGridRow& row) { return fn(row); });
}

template <class RowT, class Fn>
void TGridSnapshot::State::ReadRange(int first, int count, RowT& row,
                                     void (State::*fill)(TADODataSet*, int, int, RowT&) const, const Fn& fn) const {
    if (count <= 0) return;
    TADODataSet* ds = OpenDataSet();
    const int n = ds ? ds->RecordCount() : 0;
    if (first < 0 || first > n - count)
        throw EDatabaseError("Grid rows " + IntToStr(first) + " to " + IntToStr(int64_t{first} + count - 1) +
                             " out of range (" + IntToStr(n) + " rows)");
    ResolveFields(ds);
    CursorKeeper keep(grid->readingRows_, ds);
    for (int i = first; i < first + count; ++i) {
        (this->*fill)(ds, i, keep.RecNo(), row);
        if (!fn(row)) break;
    }
    keep.Restore();
}

void TGridSnapshot::TakeRows(int first, int count, const std::function<bool(TGridRow&)>& fn) const {
    TGridRow row;
    s_->ReadRange(first, count, row, &State::Fill, fn);
}

void TGridSnapshot::ReadValues(int first, int count, const std::function<bool(const TGridRowValues&)>& fn) const {
    TGridRowValues row;
    s_->ReadRange(first, count, row, &State::FillValues, fn);
}

std::vector<uint8_t> TGridSnapshot::RowHighlights(int first, int count) const {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(std::max(count, 0)));
    TGridRowValues row;
    s_->ReadRange(first, count, row, &State::FillHighlighted, [&](const TGridRowValues& r) {
        out.push_back(r.Highlighted);
        return true;
    });
    return out;
}

TGridStoredRows TGridSnapshot::StoredRows() const {
    TADODataSet* ds = s_->OpenDataSet();
    if (!ds) throw EDatabaseError("The grid shows no open dataset");
    ds->SetRecNo(ds->RecNo());   // posts a pending edit; the cursor stays
    s_->ResolveFields(ds);
    TGridStoredRows rows;
    rows.rs_ = ds->Recordset().get();
    rows.fields_.assign(s_->fields.begin(), s_->fields.end());
    return rows;
}

// ---------------------------------------------------------------------------
// Taking the snapshot

namespace {

std::vector<String> SplitTitle(const String& caption) {
    std::vector<String> parts;
    size_t start = 0;
    for (;;) {
        const size_t bar = caption.find('|', start);
        if (bar == String::npos) {
            parts.push_back(caption.substr(start));
            return parts;
        }
        parts.push_back(caption.substr(start, bar - start));
        start = bar + 1;
    }
}

bool SamePrefix(const std::vector<String>& a, const std::vector<String>& b, size_t level) {
    for (size_t l = 0; l <= level; ++l)
        if (a[l] != b[l]) return false;
    return true;
}

}  // namespace

TGridSnapshot TDBGridEh::Snapshot(bool allColumns) const {
    TGridSnapshot snap;
    TGridSnapshot::State& s = *snap.s_;
    s.grid = const_cast<TDBGridEh*>(this);
    for (const auto& c : columns_.items_) {
        if (!allColumns && !c->Visible()) continue;
        TGridColumnInfo info;
        info.Column = c.get();
        info.FieldName = c->FieldName();
        info.Caption = c->Title().Caption();
        info.Width = c->Width();
        info.Alignment = c->Alignment();
        info.TitleAlignment = c->Title().Alignment();
        s.columns.push_back(std::move(info));
    }
    if (!options_.Contains(dgTitles) || s.columns.empty()) return snap;

    const size_t n = s.columns.size();
    if (!useMultiTitle_) {
        // One line: the title as written, "|" and all.
        s.header.emplace_back();
        for (size_t c = 0; c < n; ++c)
            s.header[0].push_back({s.columns[c].Caption, 0, static_cast<int>(c), 1, 1, s.columns[c].TitleAlignment});
        return snap;
    }

    std::vector<std::vector<String>> parts(n);
    size_t levels = 1;
    for (size_t c = 0; c < n; ++c) {
        parts[c] = SplitTitle(s.columns[c].Caption);
        levels = std::max(levels, parts[c].size());
    }
    s.header.resize(levels);
    for (size_t level = 0; level < levels; ++level) {
        for (size_t c = 0; c < n;) {
            const auto& p = parts[c];
            if (p.size() <= level) { ++c; continue; }   // covered by its last part above
            TGridHeaderCell cell;
            cell.Text = p[level];
            cell.Row = static_cast<int>(level);
            cell.Column = static_cast<int>(c);
            if (level + 1 == p.size()) {
                // A column's own caption reaches down to the last header line.
                cell.RowSpan = static_cast<int>(levels - level);
                cell.Alignment = s.columns[c].TitleAlignment;
                ++c;
            } else {
                // An upper part: one cell across the neighbours that share it (and
                // everything above it), centred over them.
                size_t e = c + 1;
                while (e < n && parts[e].size() > level + 1 && SamePrefix(parts[e], p, level)) ++e;
                cell.ColSpan = static_cast<int>(e - c);
                cell.Alignment = taCenter;
                c = e;
            }
            s.header[level].push_back(std::move(cell));
        }
    }
    return snap;
}
