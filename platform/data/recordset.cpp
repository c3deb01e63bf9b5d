/*
 * Keeps rows as pointers into blocks of Variants and counts the references that keep the recordset
 * alive. A new row takes its room from the spare list or the newest block; deleting a row takes
 * out its pointer and puts the room on the spare list. Inserting and deleting therefore shift
 * pointers, not values, and a row's values keep their address while the row exists. The blocks
 * themselves are freed only by the destructor.
 */
#include "platform/data/recordset.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>
#include <string>

RefPtr<TRecordset> TRecordset::Create(std::vector<TFieldDef> defs) {
    return RefPtr<TRecordset>(new TRecordset(std::move(defs)));
}

HRESULT TRecordset::QueryInterface(const GUID& iid, void** obj) {
    if (!obj) return E_NOINTERFACE;
    if (iid == IID_Recordset || iid == IID_IUnknown) {
        *obj = static_cast<IUnknown*>(this);
        // The caller receives a reference of its own and must release it.
        _AddRef();
        return S_OK;
    }
    *obj = nullptr;
    return E_NOINTERFACE;
}

int32_t TRecordset::_AddRef() { return ++refs_; }

int32_t TRecordset::_Release() {
    assert(refs_ > 0);
    // The count is copied because the object, refs_ included, is gone after the delete.
    const int32_t left = --refs_;
    if (left == 0) delete this;
    return left;
}

int TRecordset::FieldIndex(std::string_view name) const {
    // With duplicate names the first field wins.
    for (size_t i = 0; i < defs_.size(); ++i)
        if (SameText(defs_[i].Name, name)) return static_cast<int>(i);
    return -1;
}

namespace {

// A block this large is aligned to, and advised into, 2 MB pages where the system offers
// them: rows written once from start to end take a page fault per 2 MB, not per 4 KB.
constexpr size_t kLargePage = size_t{1} << 21;
constexpr size_t kLargeBlock = size_t{2} * kLargePage;
constexpr size_t kFirstBlockRows = 16;

}  // namespace

void TRecordset::AddBlock(size_t rows) {
    const size_t width = defs_.size();
    // Dividing tests the size without overflowing the product. The width must not be 0 here; both
    // callers return early when there are no fields.
    if (rows > SIZE_MAX / sizeof(Variant) / width) throw std::bad_alloc();
    const size_t bytes = rows * width * sizeof(Variant);
    // Makes the push_back below unable to throw, so a freshly allocated block cannot be lost.
    blocks_.reserve(blocks_.size() + 1);
    Block b{nullptr, rows, 0, bytes >= kLargeBlock};
    if (b.large) {
        b.values = static_cast<Variant*>(::operator new(bytes, std::align_val_t{kLargePage}));
#if defined(MADV_HUGEPAGE)
        // Whole pages only; the system's answer changes nothing but the page size.
        ::madvise(b.values, bytes & ~(kLargePage - 1), MADV_HUGEPAGE);
#endif
    } else {
        b.values = static_cast<Variant*>(::operator new(bytes));
    }
    blocks_.push_back(b);
}

Variant* TRecordset::NewRowRoom() {
    const size_t width = defs_.size();
    // Without fields a row has no values; its null pointer in rows_ still counts as a row.
    if (width == 0) return nullptr;
    if (!spare_.empty()) {
        Variant* p = spare_.back();
        spare_.pop_back();
        return p;
    }
    // rows_ already includes the new row, so after a first block of 16 the 17th row adds a block
    // of 17.
    if (blocks_.empty() || blocks_.back().used == blocks_.back().rows)
        AddBlock(std::max(kFirstBlockRows, rows_.size()));   // the room doubles
    Block& b = blocks_.back();
    Variant* p = b.values + b.used * width;
    for (size_t i = 0; i < width; ++i) new (p + i) Variant(Variant::Null());
    // Raised only once the row's values are constructed, because the destructor destroys exactly
    // used * width values.
    ++b.used;
    return p;
}

TRecordset::~TRecordset() {
    const size_t width = defs_.size();
    for (const Block& b : blocks_) {
        for (size_t i = 0, n = b.used * width; i < n; ++i) b.values[i].~Variant();
        // Memory obtained with an alignment must be freed with the same one, hence the flag in the
        // block.
        if (b.large) ::operator delete(b.values, std::align_val_t{kLargePage});
        else ::operator delete(b.values);
    }
}

void TRecordset::Reserve(size_t rows) {
    if (rows <= rows_.size() || defs_.empty()) return;
    rows_.reserve(rows);
    const size_t more = rows - rows_.size();
    // Only the last block counts, since NewRowRoom takes unused room from no other.
    const size_t room = blocks_.empty() ? 0 : blocks_.back().rows - blocks_.back().used;
    if (room < more) AddBlock(more);
}

size_t TRecordset::AppendRow() {
    // The pointer's place is made first: if no room can be had it is simply removed again, whereas
    // a failing push_back after NewRowRoom would lose the room.
    rows_.push_back(nullptr);
    try {
        rows_.back() = NewRowRoom();
    } catch (...) {
        rows_.pop_back();
        throw;
    }
    return rows_.size() - 1;
}

size_t TRecordset::AppendRow(std::vector<Variant> row) {
    if (row.size() != defs_.size())
        throw EDatabaseError("Appended row has the wrong number of values (" + std::to_string(row.size()) + " for " +
                             std::to_string(defs_.size()) + " fields)");
    const size_t r = AppendRow();
    std::move(row.begin(), row.end(), rows_[r]);
    return r;
}

void TRecordset::AppendRows(std::vector<std::vector<Variant>> rows) {
    // Every row is checked before the first is added, so a wrong count leaves the recordset
    // unchanged.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].size() != defs_.size())
            throw EDatabaseError("Appended row " + std::to_string(i) + " has the wrong number of values (" +
                                 std::to_string(rows[i].size()) + " for " + std::to_string(defs_.size()) +
                                 " fields)");
    Reserve(rows_.size() + rows.size());
    for (auto& row : rows) AppendRow(std::move(row));
}

void TRecordset::InsertRow(size_t at) {
    // A position past the end appends.
    if (at > rows_.size()) at = rows_.size();
    const auto pos = rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), nullptr);
    try {
        *pos = NewRowRoom();
    } catch (...) {
        rows_.erase(pos);
        throw;
    }
}

void TRecordset::DeleteRow(size_t row) {
    if (row >= rows_.size()) return;
    Variant* p = rows_[row];
    if (p) {
        // Done first because it may throw, and the row is then still intact.
        spare_.push_back(p);
        // NewRowRoom hands out spare room as it is, so the values must be null already.
        for (size_t i = 0; i < defs_.size(); ++i) p[i] = Variant::Null();
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
}
