#pragma once
// TADODataSet: a cursor over a recordset with fields, a filter, Locate, editing and
// change notifications to its data sources.
//
// Rows keep the recordset's order. Insert and Append both add the new row at the end
// of the recordset when it is posted. Change the rows through the dataset while it is
// open: it keeps its Locate indexes and its filtered view in step with its own edits.
#include <memory>
#include <unordered_map>

#include "platform/data/field.h"
#include "platform/data/filter.h"
#include "platform/vcl/classes.h"

enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert };

enum TLocateOption : unsigned { loCaseInsensitive = 1u, loPartialKey = 2u };
using TLocateOptions = unsigned;   // a combination of TLocateOption bits

// What a data source tells its listeners.
enum class TDataEvent : uint8_t {
    ActiveChanged,   // opened, closed, or the data source now shows another dataset
    DataChanged,     // values, rows or the filtered view changed: read it again
    Scrolled,        // the current record moved
};

// A row of the recordset, valid until a row is deleted or another recordset is attached.
using TBookmark = size_t;
constexpr TBookmark kNoBookmark = static_cast<TBookmark>(-1);

class TDataSource;

class QV_API TADODataSet : public TComponent {
public:
    explicit TADODataSet(TComponent* owner);
    ~TADODataSet() override;

    // Attaching a recordset opens the dataset (browse state, first row current, the
    // filter applied when Filtered); nullptr closes it. A filter that does not fit the
    // recordset's fields raises EParseError and leaves the dataset closed.
    void SetRecordset(_RecordsetPtr rs);
    const _RecordsetPtr& Recordset() const { return rs_; }
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool active);   // true needs an attached recordset (EDatabaseError)
    void Open() { SetActive(true); }
    void Close();                  // cancels an edit and releases the recordset reference
    TDataSetState State() const { return state_; }

    // Fields (letter case ignored in names).
    const TFields& Fields() const { return fields_; }
    // Changes whenever the fields are made anew or dropped (opening, closing, another
    // recordset), and is never 0: a TField* kept with the value it had stays valid while
    // the value is the same. Unique across datasets.
    uint64_t FieldsGeneration() const { return fieldsGeneration_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FieldByName(std::string_view name) const;   // EDatabaseError "Field 'x' not found"
    TField* FindField(std::string_view name) const;     // nullptr when absent

    // Cursor over the rows the filter leaves. Moving posts a pending edit first.
    // On a closed dataset the moves raise EDatabaseError; Eof and Bof answer true.
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    int RecNo() const;          // 1-based among the visible rows; 0 when there are none
    void SetRecNo(int recNo);   // out of range: nothing happens
    TBookmark GetBookmark() const;               // kNoBookmark without a current row
    bool BookmarkValid(TBookmark b) const;       // names a row in the filtered view
    void GotoBookmark(TBookmark b);              // EDatabaseError "Record not found" otherwise

    // Rows the filter leaves (the unposted row of an insert not counted). RecordCount
    // raises EDatabaseError on a closed dataset; IsEmpty answers true there, and false
    // while inserting.
    int RecordCount() const;
    bool IsEmpty() const;

    // The filter text is only stored while Filtered is false and applied while it is
    // true ("" or blanks: no filter). Applying moves to the first row. A text that
    // does not parse, or names a missing field, raises EParseError with its position
    // and leaves the previous filter in place. Posted edits do not take rows out of the
    // view; an inserted row joins it. Setting either property again re-applies it. A
    // filter lifted and put back, or applied again, with the same text while no row
    // changed gets the rows it had without evaluating them again.
    const String& Filter() const { return filterText_; }
    void SetFilter(const String& text);
    bool Filtered() const { return filtered_; }
    void SetFiltered(bool on);

    // Finds the first visible row, in the current order, whose field equals `value`
    // and makes it current; answers false and leaves the cursor where it was when there
    // is none. Whole-value matches go through a case-folded hash index of the field,
    // built on first use and kept up to date by the dataset's own edits (the views never
    // locate under a filter; under one, hidden rows are not found). loPartialKey
    // (prefix match of a text) searches row by row. The options apply to text fields only.
    bool Locate(std::string_view fieldName, const Variant& value, TLocateOptions options = 0);

    // Editing. Edit on an empty dataset inserts, as the platform does. Post and Cancel
    // end an edit or insert (EDatabaseError "Dataset not in edit or insert mode"
    // from Post in browse state); Delete removes the current row.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return modified_; }

    // Notifications are held while disabled (nesting counts) and sent once, as one
    // event, by the EnableControls that ends the last DisableControls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ > 0; }

    // Used by the fields: the current record's value, and writing the edit buffer.
    const Variant& CurrentValue(int col) const;
    // Browsing a record (filtered or not), its row's FieldCount() values, which
    // CurrentValue answers one by one; null in any other state.
    const Variant* BrowsedRow() const {
        if (state_ != dsBrowse || !rs_ || VisibleCount() == 0) return nullptr;
        return rs_->Row(RowAt(pos_)).data();
    }
    void SetFieldValue(int col, Variant&& v);

private:
    friend class TDataSource;
    struct LocateIndex;

    void CheckActive() const;
    void CheckBrowseMode();
    void DropEdit();              // leaves edit or insert state without notifying
    void ForgetChanges();         // clears the written-column flags of an edit
    void CloseCursor();
    void OpenCursor();
    void BuildFields();
    void ApplyFilter();           // rebuilds the visible rows and goes to the first
    void PrepareCriteria(const String& text, std::unique_ptr<TFilterCriteria>& out, bool& bound) const;
    // Parses (or reuses) and binds the criteria of `text`, then makes them current.
    void InstallCriteria(const String& text);
    void ClearView();
    size_t VisibleCount() const { return filterOn_ ? visible_.size() : (rs_ ? rs_->RowCount() : 0); }
    size_t RowAt(size_t pos) const { return filterOn_ ? visible_[pos] : pos; }
    bool RowVisible(size_t row) const { return !filterOn_ || rowVisible_[row]; }
    bool PositionOf(size_t row, size_t& pos) const;
    void MoveTo(size_t pos);
    LocateIndex& IndexFor(int col);
    void Notify(TDataEvent e);
    void AddSource(TDataSource* s);
    void RemoveSource(TDataSource* s);

    _RecordsetPtr rs_;
    TDataSetState state_ = dsInactive;
    TFields fields_;
    std::unordered_map<std::string_view, int> exactNames_;   // views into the fields' names
    std::unordered_map<String, int> foldedNames_;

    size_t pos_ = 0;
    bool eof_ = true, bof_ = true;

    // The record being inserted, or the values written so far to the one being edited
    // (the columns flagged in changed_, listed in changedCols_).
    std::vector<Variant> buffer_;
    std::vector<uint8_t> changed_;
    std::vector<uint32_t> changedCols_;
    size_t editRow_ = 0;
    static uint64_t NewFieldsGeneration();
    uint64_t fieldsGeneration_ = NewFieldsGeneration();
    bool modified_ = false;

    String filterText_;
    bool filtered_ = false;
    bool filterOn_ = false;             // Filtered and a non-blank text: visible_ holds the view
    std::unique_ptr<TFilterCriteria> criteria_;   // parsed once per text
    String criteriaText_;               // the text criteria_ was parsed from
    bool criteriaBound_ = false;        // bound to the open recordset
    std::vector<uint32_t> visible_;     // recordset rows in view, ascending
    std::vector<uint8_t> rowVisible_;   // per recordset row, while filterOn_
    // Counts the changes of rows (an edit or insert posted, a delete): a view made
    // before one is no longer what evaluating its text would give.
    uint64_t rowsVersion_ = 0;
    // The last view made (viewValid_), from viewText_ at viewVersion_: in visible_ while
    // filterOn_, else kept aside in kept*.
    String viewText_;
    uint64_t viewVersion_ = 0;
    bool viewValid_ = false;
    std::vector<uint32_t> keptVisible_;
    std::vector<uint8_t> keptRowVisible_;

    std::unordered_map<int, std::unique_ptr<LocateIndex>> indexes_;

    int disableCount_ = 0;
    unsigned pending_ = 0;              // bits of TDataEvent held while disabled
    std::vector<TDataSource*> sources_;
};
