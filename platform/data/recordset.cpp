#include "platform/data/recordset.h"

#include <cassert>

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

void TRecordset::InsertRow(size_t at) {
    if (at > rows_.size()) at = rows_.size();
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), std::vector<Variant>(defs_.size(), Variant::Null()));
}

void TRecordset::DeleteRow(size_t row) {
    if (row < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}
