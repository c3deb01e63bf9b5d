#pragma once
// A reference-counted recordset: typed, nullable fields and rows of values.
// This is what host answers and the statement reader hand over.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "platform/rtl/com.h"
#include "platform/rtl/variant.h"

enum TFieldType : uint8_t { ftString, ftInteger, ftFloat, ftBoolean, ftDateTime };

struct QV_API TFieldDef {
    String Name;
    TFieldType DataType = ftString;
    bool Nullable = true;
};

// {00000535-0000-0010-8000-00AA006D2EA4}, the recordset interface's identity.
constexpr GUID IID_Recordset{0x00000535, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};

class QV_API TRecordset : public IUnknown {
public:
    // A new recordset holding one reference for the caller.
    static RefPtr<TRecordset> Create(std::vector<TFieldDef> defs);

    HRESULT QueryInterface(const GUID& iid, void** obj) override;
    int32_t _AddRef() override;
    int32_t _Release() override;   // frees the recordset when the count reaches 0

    const std::vector<TFieldDef>& FieldDefs() const { return defs_; }
    int FieldCount() const { return static_cast<int>(defs_.size()); }
    int FieldIndex(std::string_view name) const;   // letter case ignored; -1 when absent
    // For a recordset filled before its fields' names are known (they may come from the
    // same source as the rows): the name of field `col`.
    void RenameField(int col, String name) { defs_[static_cast<size_t>(col)].Name = std::move(name); }

    size_t RowCount() const { return rows_.size(); }
    const Variant& Get(size_t row, int col) const { return rows_[row][static_cast<size_t>(col)]; }
    void Set(size_t row, int col, Variant v) { rows_[row][static_cast<size_t>(col)] = std::move(v); }
    size_t AppendRow();                              // a row of nulls; answers its index
    // A row of FieldCount() values moved in (EDatabaseError otherwise); answers its index.
    size_t AppendRow(std::vector<Variant> row);
    void InsertRow(size_t at);                       // a row of nulls before `at`
    void DeleteRow(size_t row);
    // Room for `rows` rows in all, the rows to come in one block.
    void Reserve(size_t rows);
    // Appends prebuilt rows, moved in: each must hold FieldCount() values, else
    // EDatabaseError and nothing is added.
    void AppendRows(std::vector<std::vector<Variant>> rows);
    // A row's FieldCount() values. A row's values stay where they are while the row is
    // kept, whatever is added or removed around it.
    std::span<Variant> Row(size_t row) { return {rows_[row], defs_.size()}; }
    std::span<const Variant> Row(size_t row) const { return {rows_[row], defs_.size()}; }

    // ADO's RecordCount: the number of rows, or -1 when the recordset cannot tell.
    long long RecordCount() const { return countUnknown_ ? -1 : static_cast<long long>(rows_.size()); }
    void SetCountUnknown(bool unknown) { countUnknown_ = unknown; }

protected:
    explicit TRecordset(std::vector<TFieldDef> defs) : defs_(std::move(defs)) {}
    TRecordset(const TRecordset&) = delete;
    TRecordset& operator=(const TRecordset&) = delete;
    virtual ~TRecordset();

private:
    // Rows live in a few large blocks, not an allocation each: a statement of 65,000 rows
    // is one block, built and freed at once. A deleted row's room is kept for the next row.
    struct Block {
        Variant* values;
        size_t rows;    // room
        size_t used;    // rows made in it, from the start
        bool large;     // 2 MB aligned
    };
    Variant* NewRowRoom();   // FieldCount() nulls
    void AddBlock(size_t rows);

    std::vector<TFieldDef> defs_;
    std::vector<Variant*> rows_;   // each row's first value, in row order
    std::vector<Block> blocks_;    // the last one is filled next
    std::vector<Variant*> spare_;  // deleted rows' room, its values null
    int32_t refs_ = 0;
    bool countUnknown_ = false;
};
using _RecordsetPtr = RefPtr<TRecordset>;
