#include "platform/data/recordset.h"

#include <cassert>
#include <string>

RefPtr<TRecordset> TRecordset::Create(std::vector<TFieldDef> defs) {
    return RefPtr<TRecordset>(new TRecordset(std::move(defs)));
}

TRecordset::~TRecordset() = default;

HRESULT TRecordset::QueryInterface(const GUID& iid, void** obj) {
    if (!obj) return E_NOINTERFACE;
    if (iid == IID_Recordset || iid == IID_IUnknown) {
        *obj = static_cast<IUnknown*>(this);
        _AddRef();
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

int32_t TRecordset::_AddRef() { return ++refs_; }

int32_t TRecordset::_Release() {
    assert(refs_ > 0);
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

int TRecordset::FieldIndex(std::string_view name) const {
    for (size_t i = 0; i < defs_.size(); ++i)
        if (SameText(defs_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

size_t TRecordset::AppendRow() {
    rows_.emplace_back(defs_.size(), Variant::Null());
    return rows_.size() - 1;
}

size_t TRecordset::AppendRow(std::vector<Variant> row) {
    if (row.size() != defs_.size())
        throw EDatabaseError("Appended row has the wrong number of values (" + std::to_string(row.size()) + " for " +
                             std::to_string(defs_.size()) + " fields)");
    rows_.push_back(std::move(row));
    return rows_.size() - 1;
}

void TRecordset::AppendRows(std::vector<std::vector<Variant>> rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() != defs_.size())
            throw EDatabaseError("Appended row " + std::to_string(i) + " has the wrong number of values (" +
                                 std::to_string(rows[i].size()) + " for " + std::to_string(defs_.size()) +
                                 " fields)");
    if (rows_.empty()) {
        rows_ = std::move(rows);   // the whole table at once: no row is touched again
        return;
    }
    rows_.reserve(rows_.size() + rows.size());
    for (auto& row : rows) rows_.push_back(std::move(row));
}

void TRecordset::InsertRow(size_t at) {
    if (at > rows_.size()) at = rows_.size();
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::vector<Variant>(defs_.size(), Variant::Null()));
}

void TRecordset::DeleteRow(size_t row) {
    if (row < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}
