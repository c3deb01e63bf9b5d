#pragma once
// TDBGridEh: a data grid with multi-line titles and a cell-parameters event. It shows
// the rows of its data source's dataset through columns; what it shows is described by
// its snapshot (grid_snapshot.h), which every renderer paints.
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/grid/grid_snapshot.h"
#include "platform/vcl/controls.h"

// A small set of enumerators, as the grid's option and state sets are.
template <class E>
class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    constexpr TEnumSet& Include(E e) { bits_ |= Bit(e); return *this; }
    constexpr TEnumSet& Exclude(E e) { bits_ &= ~Bit(e); return *this; }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint32_t Bits() const { return bits_; }
    constexpr bool operator==(const TEnumSet&) const = default;

private:
    static constexpr uint32_t Bit(E e) { return 1u << static_cast<unsigned>(e); }
    uint32_t bits_ = 0;
};

enum TGridOption : uint8_t {
    dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize, dgColLines,
    dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete,
    dgCancelOnExit, dgMultiSelect
};
using TGridOptions = TEnumSet<TGridOption>;

// The drawing state of a cell: gdSelected and gdFocused for the current record's row.
enum TGridDrawStateItem : uint8_t { gdSelected, gdFocused, gdFixed };
using TGridDrawState = TEnumSet<TGridDrawStateItem>;

// What a grid tells its peer, besides the control's own properties.
constexpr TPropId piGridLayout = static_cast<TPropId>(piUser + 100);   // columns, titles, options, fonts
constexpr TPropId piGridData = static_cast<TPropId>(piUser + 101);     // rows or values: read again
constexpr TPropId piGridScroll = static_cast<TPropId>(piUser + 102);   // the current record moved

class TDBGridEh;
class TColumnEh;

class QV_API TColumnTitleEh {
public:
    const String& Caption() const { return caption_; }
    void SetCaption(const String& s);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment a);

private:
    friend class TColumnEh;
    explicit TColumnTitleEh(TColumnEh* column) : column_(column) {}
    TColumnEh* column_;
    String caption_;
    TAlignment alignment_ = taLeftJustify;
};

class QV_API TColumnEh {
public:
    TColumnEh(const TColumnEh&) = delete;
    TColumnEh& operator=(const TColumnEh&) = delete;
    ~TColumnEh();

    TDBGridEh* Grid() const { return grid_; }
    int Index() const;   // position among the grid's columns

    const String& FieldName() const { return fieldName_; }
    void SetFieldName(const String& s);
    // The dataset's field of that name (letter case ignored), or nullptr.
    TField* Field() const;

    TColumnTitleEh& Title() { return title_; }
    const TColumnTitleEh& Title() const { return title_; }
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    int Width() const { return width_; }
    void SetWidth(int w);   // negative becomes 0
    // Cell alignment: until set, right for a numeric field and left otherwise.
    TAlignment Alignment() const;
    void SetAlignment(TAlignment a);

private:
    friend class TDBGridEh;
    friend class TDBGridColumnsEh;
    friend class TColumnTitleEh;
    explicit TColumnEh(TDBGridEh* grid);
    void Changed();
    TDBGridEh* grid_;
    String fieldName_;
    TColumnTitleEh title_{this};
    bool visible_ = true;
    int width_ = 64;
    bool alignmentSet_ = false;
    TAlignment alignment_ = taLeftJustify;
};

class QV_API TDBGridColumnsEh {
public:
    TColumnEh* Add();   // a new visible column at the end, owned by the grid
    int Count() const { return static_cast<int>(items_.size()); }
    TColumnEh* Items(int i) const;   // Exception when i is out of range
    TColumnEh* operator[](int i) const { return Items(i); }
    void Delete(int i);
    void Clear();

private:
    friend class TDBGridEh;
    friend class TColumnEh;
    explicit TDBGridColumnsEh(TDBGridEh* grid) : grid_(grid) {}
    TDBGridEh* grid_;
    std::vector<std::unique_ptr<TColumnEh>> items_;
};

class QV_API TDBGridEh : public TWinControl {
public:
    explicit TDBGridEh(TComponent* owner);
    ~TDBGridEh() override;

    TDBGridColumnsEh& Columns() { return columns_; }
    const TDBGridColumnsEh& Columns() const { return columns_; }

    // On: a title "a|b" is two header lines, and equal upper parts of neighbouring
    // visible columns are one cell across them. Off: one line, the title as written.
    bool UseMultiTitle() const { return useMultiTitle_; }
    void SetUseMultiTitle(bool v);
    TGridOptions Options() const { return options_; }
    void SetOptions(TGridOptions o);

    // The grid listens to its data source (and forgets it when it is freed).
    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* ds);
    TADODataSet* DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

    const TFont& TitleFont() const { return titleFont_; }
    void SetTitleFont(const TFont& f);
    const TFont& FooterFont() const { return footerFont_; }
    void SetFooterFont(const TFont& f);
    TColor FooterColor() const { return footerColor_; }
    void SetFooterColor(TColor c);

    // Called for every cell the grid draws, with that cell's row as the dataset's current
    // record. AFont starts as the grid's Font, Background as its Color (clWindow).
    using TGetCellParamsEvent = std::function<void(TObject* Sender, TColumnEh* Column, TFont* AFont,
                                                   TColor& Background, TGridDrawState State)>;
    TGetCellParamsEvent OnGetCellParams;
    // Set by a handler that looks at the row only (the current record and State), never at
    // Column: it is then asked once per row, with the row's first column, and its answer
    // holds for every cell of the row.
    bool CellParamsByRow = false;

    // What the grid shows now. With allColumns the hidden columns are included too
    // (header spans then run over them as if they were shown).
    TGridSnapshot Snapshot(bool allColumns = false) const;

    // The user clicked row `index` of the snapshot (0-based among the rows the filter
    // leaves): refused (false) unless AcceptsInput() and the row exists; otherwise the
    // dataset moves there inside the application's handling of errors.
    bool UserSelectRow(int index);

    // Counters that grow on every layout change and every data change (a new dataset,
    // opened or closed), for renderers that cache.
    uint64_t LayoutVersion() const { return layoutVersion_; }
    uint64_t DataVersion() const { return dataVersion_; }

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    friend class TColumnEh;
    friend class TColumnTitleEh;
    friend class TDBGridColumnsEh;
    friend class TGridSnapshot;
    void LayoutChanged();
    void DataEvent(TDataEvent e);
    void Unlisten();

    TDBGridColumnsEh columns_{this};
    bool useMultiTitle_ = false;
    TGridOptions options_{dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                          dgTabs, dgConfirmDelete, dgCancelOnExit};
    TDataSource* dataSource_ = nullptr;
    int listenToken_ = 0;
    TFont titleFont_, footerFont_;
    TColor footerColor_ = clWindow;
    uint64_t layoutVersion_ = 1, dataVersion_ = 1;
    int readingRows_ = 0;   // the snapshot is moving the cursor: not a user scroll
};
