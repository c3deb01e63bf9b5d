#pragma once
// The snapshot of what a TDBGridEh shows: header rows with their spans, the columns
// shown in order, and a lazy cursor over the rows the dataset's filter leaves. The
// on-screen grid, the export and the terminal output all render this one object.
//
// Header and columns are fixed when the snapshot is taken; take a new one after the
// grid reports a layout change (piGridLayout). Rows are read from the dataset at the
// moment they are asked for, one at a time, so a walk over every row needs no more
// memory than one row.
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/variant.h"
#include "platform/vcl/graphics.h"

class TDBGridEh;
class TColumnEh;

// Horizontal alignment of a title or a cell.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// One cell of the header. Column is the index of its first column in the snapshot's
// Columns(); it covers ColSpan columns and RowSpan header rows from Row down.
struct QV_API TGridHeaderCell {
    String Text;
    int Row = 0;
    int Column = 0;
    int ColSpan = 1;
    int RowSpan = 1;
    TAlignment Alignment = taLeftJustify;
};

// A column as the snapshot shows it.
struct QV_API TGridColumnInfo {
    TColumnEh* Column = nullptr;   // the grid's column (valid while the layout stands)
    String FieldName;
    String Caption;                // the whole title text, "|" included
    int Width = 64;                // pixels
    TAlignment Alignment = taLeftJustify;        // of the cells
    TAlignment TitleAlignment = taLeftJustify;   // of the column's own (lowest) title cell
};

// One cell of a row: what the user sees and the value beneath it.
struct QV_API TGridCell {
    String Text;                   // the field's DisplayText ("" without a field or for null)
    Variant Value;                 // the field's stored value; null for null, empty without a field
    TColor FontColor = clWindowText;
    TColor Background = clWindow;
    bool Highlighted = false;      // the cell event changed the background
};

struct QV_API TGridRow {
    int Index = -1;                // 0-based among the rows the filter leaves
    bool Selected = false;         // the dataset's current record when the snapshot was read
    std::vector<TGridCell> Cells;  // one per snapshot column
    bool AnyHighlighted() const;
};

// One row as ReadValues gives it, for a writer that keeps values and no colours.
struct QV_API TGridRowValues {
    int Index = -1;
    bool Highlighted = false;             // the cell event changed a cell's background
    std::vector<const Variant*> Values;   // per column, where the dataset keeps it; never null
    std::vector<String> Texts;            // per column: a cell's display text, "" for a number
};

class TField;
class TRecordset;

// The rows of a grid's dataset as its recordset keeps them: every row, whatever the
// filter shows, in the dataset's order, read without moving its cursor. For a reader on
// another thread while the view's thread goes on reading the grid: nothing may change
// the dataset's rows, fields or recordset (no edit, no close, no other recordset) until
// it is done.
class QV_API TGridStoredRows {
public:
    size_t RowCount() const;
    // Rows first .. first+count-1 (within RowCount()) in order, as ReadValues fills them
    // (Index the row's place, Highlighted false: the cell event needs the cursor, see
    // TGridSnapshot::RowHighlights); `fn` answers false to stop.
    void Read(size_t first, size_t count, const std::function<bool(const TGridRowValues&)>& fn) const;
    // The same a cell at a time, for a reader of millions of cells: the value of row
    // `row` (< RowCount()) in column `column` where the recordset keeps it (an empty one
    // for a column without a field), and the display text ReadValues gives a cell of
    // the column holding `v`: "" for a number, a view of `v` for a text that is its
    // own display text, else made in `scratch`.
    const Variant& Value(size_t row, size_t column) const;
    std::string_view Text(size_t column, const Variant& v, String& scratch) const;

private:
    friend class TGridSnapshot;
    const TRecordset* rs_ = nullptr;
    std::vector<const TField*> fields_;   // per snapshot column; null without a field
};

class QV_API TGridSnapshot {
public:
    TGridSnapshot();   // empty: no columns, no rows
    ~TGridSnapshot();
    // A copy has settings of its own (the propagation of event errors, number texts).
    TGridSnapshot(const TGridSnapshot&);
    TGridSnapshot& operator=(const TGridSnapshot&);
    TGridSnapshot(TGridSnapshot&&) noexcept;
    TGridSnapshot& operator=(TGridSnapshot&&) noexcept;

    const TDBGridEh* Grid() const;

    // Header rows top to bottom; each lists the cells that start in it, left to right.
    // Empty when the grid shows no titles (dgTitles off) or has no columns to show.
    const std::vector<std::vector<TGridHeaderCell>>& HeaderRows() const;
    int HeaderRowCount() const { return static_cast<int>(HeaderRows().size()); }
    const std::vector<TGridColumnInfo>& Columns() const;
    int ColumnCount() const { return static_cast<int>(Columns().size()); }

    // Rows the dataset's filter leaves; 0 without an open dataset.
    int RowCount() const;

    // Fills `row` with row i (0 <= i < RowCount(), else EDatabaseError), reusing its
    // storage. The cell event runs for every cell with row i as the dataset's current
    // record; the cursor is put back (Eof and Bof included) before it returns. O(1) in i.
    void ReadRow(int i, TGridRow& row) const;
    TGridRow Row(int i) const;

    // Reads rows first .. first+count-1 in order into one reused TGridRow, calling `fn`
    // for each; the cursor is put back once at the end, also when `fn` throws. `fn`
    // answers false to stop early.
    void ReadRows(int first, int count, const std::function<bool(const TGridRow&)>& fn) const;
    // The same for a reader that keeps rows: `fn` may swap the row with one of its own,
    // and the next row is filled into the storage it leaves (any TGridRow will do).
    void TakeRows(int first, int count, const std::function<bool(TGridRow&)>& fn) const;

    // The same rows for a writer of values: each row's values as the dataset keeps them
    // (valid during `fn`), the display texts of the cells that hold no number, and
    // whether the cell event highlighted any of its cells; no copies of the values and
    // no colours.
    void ReadValues(int first, int count, const std::function<bool(const TGridRowValues&)>& fn) const;
    // Per row of first .. first+count-1, whether the cell event highlighted any of its
    // cells, the event run as ReadValues runs it (the cursor put back after).
    std::vector<uint8_t> RowHighlights(int first, int count) const;
    // Every row of the dataset as its recordset keeps them, for a reader that needs no
    // cursor (TGridStoredRows). A pending edit is posted first, as a move of the cursor
    // posts it. EDatabaseError without an open dataset.
    TGridStoredRows StoredRows() const;

    // How an exception from the cell event is treated. Off (the default, for the screen):
    // the first failure while reading rows of this snapshot is reported through the
    // Application's default handling of errors, later ones only leave their cells with
    // the colours they had before the event. On (for an export): the exception leaves
    // ReadRow/ReadRows after the cursor is put back.
    void SetEventErrorsPropagate(bool on);
    bool EventErrorsPropagate() const;

    // On (the default): every cell has its display text. Off: a cell holding a number
    // leaves Text empty, for a writer that writes the Value itself (formatting every
    // amount as text is most of the cost of a walk).
    void SetNumberTexts(bool on);
    bool NumberTexts() const;

private:
    friend class TDBGridEh;
    struct State;
    std::unique_ptr<State> s_;
};
