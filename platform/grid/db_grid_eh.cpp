/*
 * Holds a grid's columns, titles, fonts and link to its data source, and turns each change into
 * notices for the peer. A setter returns early when the value is unchanged; otherwise the change
 * passes from title to column to grid and ends in LayoutChanged. Dataset events arrive through the
 * subscription made in SetDataSource and are sorted by DataEvent into layout, data and scroll
 * notices. User clicks go the other way, from UserSelectRow to the dataset's cursor.
 */
#include "platform/grid/db_grid_eh.h"

#include "platform/vcl/application.h"

// ---------------------------------------------------------------------------
// Titles and columns: every change is a layout change of the grid.

void TColumnTitleEh::SetCaption(const String& s) {
    if (s == caption_) return;
    caption_ = s;
    column_->Changed();
}

void TColumnTitleEh::SetAlignment(TAlignment a) {
    if (a == alignment_) return;
    alignment_ = a;
    column_->Changed();
}

TColumnEh::TColumnEh(TDBGridEh* grid) : grid_(grid) {}
TColumnEh::~TColumnEh() = default;

// Searched by address on each call, so it stays right when columns shift: after Delete(0), the
// column that was 2 answers 1.
int TColumnEh::Index() const {
    const auto& items = grid_->columns_.items_;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == this) return static_cast<int>(i);
    return -1;
}

void TColumnEh::Changed() { grid_->LayoutChanged(); }

void TColumnEh::SetFieldName(const String& s) {
    if (s == fieldName_) return;
    fieldName_ = s;
    Changed();
}

// Looked up afresh on each call, so no field pointer is kept across a reopened or replaced
// dataset.
TField* TColumnEh::Field() const {
    TADODataSet* ds = grid_->DataSet();
    if (!ds || !ds->Active() || fieldName_.empty()) return nullptr;
    return ds->FindField(fieldName_);
}

void TColumnEh::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    Changed();
}

void TColumnEh::SetWidth(int w) {
    // Clamped before the comparison, so -5 on a column already 0 wide causes no layout change.
    if (w < 0) w = 0;
    if (w == width_) return;
    width_ = w;
    Changed();
}

TAlignment TColumnEh::Alignment() const {
    if (alignmentSet_) return alignment_;
    // As a field-bound column does by default: numbers to the right.
    TField* f = Field();
    return f && f->IsNumeric() ? taRightJustify : taLeftJustify;
}

void TColumnEh::SetAlignment(TAlignment a) {
    // The flag is tested too: a first explicit taLeftJustify equals the stored default, yet must
    // be recorded or a numeric column would stay right-aligned.
    if (alignmentSet_ && a == alignment_) return;
    alignmentSet_ = true;
    alignment_ = a;
    Changed();
}

TColumnEh* TDBGridColumnsEh::Add() {
    // Each column has its own allocation, so pointers handed out earlier survive growth of the
    // vector.
    items_.push_back(std::unique_ptr<TColumnEh>(new TColumnEh(grid_)));
    grid_->LayoutChanged();
    return items_.back().get();
}

TColumnEh* TDBGridColumnsEh::Items(int i) const {
    if (i < 0 || i >= Count())
        throw Exception("Column index " + IntToStr(i) + " out of range (" + IntToStr(Count()) + " columns)");
    return items_[static_cast<size_t>(i)].get();
}

// Frees the column: pointers to it from Add, Items or an earlier snapshot end here.
void TDBGridColumnsEh::Delete(int i) {
    Items(i);   // range check
    items_.erase(items_.begin() + i);
    grid_->LayoutChanged();
}

void TDBGridColumnsEh::Clear() {
    if (items_.empty()) return;
    items_.clear();
    grid_->LayoutChanged();
}

// ---------------------------------------------------------------------------
// The grid

TDBGridEh::TDBGridEh(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 320, 120);
    SetColor(clWindow);
    SetTabStop(true);
}

// The subscribed lambda captures this grid, so it must be dropped before the grid goes.
TDBGridEh::~TDBGridEh() { Unlisten(); }

void TDBGridEh::LayoutChanged() {
    ++layoutVersion_;
    Changed(piGridLayout);
}

void TDBGridEh::SetUseMultiTitle(bool v) {
    if (v == useMultiTitle_) return;
    useMultiTitle_ = v;
    LayoutChanged();
}

void TDBGridEh::SetOptions(TGridOptions o) {
    if (o == options_) return;
    options_ = o;
    LayoutChanged();
}

void TDBGridEh::SetTitleFont(const TFont& f) {
    if (f == titleFont_) return;
    titleFont_ = f;
    LayoutChanged();
}

void TDBGridEh::SetFooterFont(const TFont& f) {
    if (f == footerFont_) return;
    footerFont_ = f;
    LayoutChanged();
}

void TDBGridEh::SetFooterColor(TColor c) {
    if (c == footerColor_) return;
    footerColor_ = c;
    LayoutChanged();
}

void TDBGridEh::Unlisten() {
    if (!dataSource_) return;
    dataSource_->Unsubscribe(listenToken_);
    RemoveFreeNotification(dataSource_);
    dataSource_ = nullptr;
    listenToken_ = 0;
}

void TDBGridEh::SetDataSource(TDataSource* ds) {
    if (ds == dataSource_) return;
    // Must run before the pointer is replaced, since the token belongs to the old source.
    Unlisten();
    dataSource_ = ds;
    if (ds) {
        ds->FreeNotification(this);
        listenToken_ = ds->Subscribe([this](TDataEvent e) { DataEvent(e); });
    }
    // Alignments by field type and the rows both depend on the dataset.
    ++dataVersion_;
    LayoutChanged();
    Changed(piGridData);
}

void TDBGridEh::Notification(TComponent* c, TOperation op) {
    TWinControl::Notification(c, op);
    if (op == opRemove && c == dataSource_) {
        // Its listeners go with it; only the reference is left to drop.
        dataSource_ = nullptr;
        listenToken_ = 0;
        ++dataVersion_;
        Changed(piGridData);
    }
}

// CursorKeeper enables controls before lowering readingRows_, so notices released at that moment
// are dropped here too.
void TDBGridEh::DataEvent(TDataEvent e) {
    // The snapshot moves the cursor to read rows; those moves are not the user's.
    if (readingRows_ > 0) return;
    switch (e) {
    case TDataEvent::ActiveChanged:
        ++dataVersion_;
        ++layoutVersion_;   // default alignments follow the new fields
        Changed(piGridLayout);
        Changed(piGridData);
        break;
    case TDataEvent::DataChanged:
        ++dataVersion_;
        Changed(piGridData);
        break;
    // Neither version grows, so cached rows and layout stay valid when only the current record
    // moves.
    case TDataEvent::Scrolled:
        Changed(piGridScroll);
        break;
    }
}

bool TDBGridEh::UserSelectRow(int index) {
    if (!AcceptsInput()) return false;
    TADODataSet* ds = DataSet();
    if (!ds || !ds->Active() || index < 0 || index >= ds->RecordCount()) return false;
    // Rows count from 0 and records from 1: with 5 rows, index 4 moves to record 5 and index 5 was
    // refused above.
    Application().HandleEvent(this, [ds, index] { ds->SetRecNo(index + 1); });
    return true;
}
