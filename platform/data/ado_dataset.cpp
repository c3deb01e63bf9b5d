/*
 * Gives a recordset a cursor, an edit buffer, a filter and an indexed search. The cursor counts
 * visible rows, while bookmarks, the filter's result and the search indexes hold row numbers of
 * the recordset; RowAt and PositionOf translate between the two. Written values wait in buffer_
 * until Post moves them into the recordset, updates the indexes and raises rowsVersion_, which
 * marks an earlier filter result as out of date. Moving the cursor or changing the filter first
 * settles a pending edit through CheckBrowseMode. Data sources hear of changes through Notify,
 * which holds events back while controls are disabled.
 */
#include "platform/data/ado_dataset.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>

#include "platform/data/data_source.h"
#include "platform/data/locate_rows.h"

namespace {

// One shared null, so that CurrentValue can return a reference even when no row stands behind it.
const Variant& NullValue() {
    static const Variant kNull = Variant::Null();
    return kNull;
}

// The number a non-text value holds; false for a text, which a Locate key keeps as a text.
bool HeldNumber(const Variant& v, double& out) {
    switch (v.VarType()) {
        case TVarType::Double: out = v.DoubleRef(); return true;
        case TVarType::Integer: out = static_cast<double>(v.IntRef()); return true;
        case TVarType::Date: out = v.DateRef().Value; return true;
        case TVarType::Boolean: out = v.BoolRef() ? 1 : 0; return true;
        default: return false;
    }
}

// The Locate key of a stored, non-null value: a text field's texts case-folded (short
// keys stay inside the string, no allocation); numbers by their value, so 1 and 1.0 meet.
// Made into `k`, whose storage is reused from key to key.
void KeyInto(const Variant& v, TFieldType t, String& k) {
    double d;
    if (t == ftString) {
        if (v.VarType() == TVarType::String) FoldCaseInto(v.StrRef(), k);
        else FoldCaseInto(FieldText(v), k);
        return;
    }
    if (!HeldNumber(v, d)) {   // a text held by a number field
        k = "S" + FoldCase(FieldText(v));
        return;
    }
    if (d == 0) d = 0;   // -0 and 0 are one key
    // The leading N or S keeps the bytes of a number apart from a text held by the same field.
    // With an eight-byte double the key has nine bytes and fits inside a slot.
    k.assign(1 + sizeof d, 'N');
    std::memcpy(&k[1], &d, sizeof d);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// A hash table from one column's values to the rows holding them, with linear probing over a
// power-of-two number of slots. At most half of the slots are in use, so every probe ends at an
// empty one. Keys of up to 16 bytes lie in the slot itself, longer ones in arena, with only their
// offset in the slot. Null cells have a bucket of their own outside the table.
struct TADODataSet::LocateIndex {
    TFieldType type = ftString;
    LocateRows nulls;
    LocateRows::Pool mores;   // the further rows of every bucket, the nulls' included

    static constexpr uint32_t kNone = LocateRows::kNone;
    static constexpr uint32_t kInline = 16;
    struct alignas(32) Slot {
        uint32_t hash = 0;
        uint32_t len = kNone;      // kNone: an empty slot
        LocateRows rows;           // the key's rows
        char key[kInline];         // the key, or (longer keys) its offset in `arena`
    };
    std::vector<Slot> slots;
    size_t used = 0;
    String arena;
    String scratch;   // the key of the value being looked up, added or removed

    static uint32_t Hash(std::string_view k) { return static_cast<uint32_t>(std::hash<std::string_view>()(k) >> 16); }
    std::string_view KeyAt(const Slot& e) const {
        if (e.len <= kInline) return std::string_view(e.key, e.len);
        uint32_t off;
        std::memcpy(&off, e.key, sizeof off);
        return std::string_view(arena).substr(off, e.len);
    }

    void Reserve(size_t keys) {
        // Room for twice the keys, rounded up to a power of two: 100 keys give 256 slots, since
        // 128 is less than 200.
        size_t cap = 16;
        while (cap < keys * 2) cap <<= 1;
        if (cap > slots.size()) Rehash(cap);
    }
    void Rehash(size_t cap) {
        std::vector<Slot> old(cap);
        old.swap(slots);
        const size_t mask = slots.size() - 1;
        // Slots move with their stored hash and, for long keys, their arena offset, so no key is
        // hashed again and arena stays as it is.
        for (const Slot& e : old) {
            if (e.len == kNone) continue;
            size_t i = e.hash & mask;
            while (slots[i].len != kNone) i = (i + 1) & mask;
            slots[i] = e;
        }
    }
    Slot* Lookup(std::string_view key, uint32_t h) {
        if (slots.empty()) return nullptr;
        const size_t mask = slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& e = slots[i];
            if (e.len == kNone) return nullptr;
            // Hash and length are compared first, so the key's bytes are read only for a likely
            // match.
            if (e.hash == h && e.len == key.size() && KeyAt(e) == key) return &e;
        }
    }
    Slot& EntryFor(std::string_view key) { return EntryFor(key, Hash(key)); }
    Slot& EntryFor(std::string_view key, uint32_t h) {
        if (Slot* e = Lookup(key, h)) return *e;
        // Grows before the table is more than half full: with 16 slots the ninth key, (8 + 1) * 2
        // = 18, doubles them to 32. The slots move then, so a Slot reference from an earlier call
        // must not be kept across this one.
        if ((used + 1) * 2 > slots.size()) Rehash(std::max<size_t>(16, slots.size() * 2));
        const size_t mask = slots.size() - 1;
        size_t i = h & mask;
        while (slots[i].len != kNone) i = (i + 1) & mask;
        Slot& e = slots[i];
        e.hash = h;
        e.len = static_cast<uint32_t>(key.size());
        if (key.size() <= kInline) {
            std::memcpy(e.key, key.data(), key.size());
        } else {
            const uint32_t off = static_cast<uint32_t>(arena.size());
            arena.append(key);
            std::memcpy(e.key, &off, sizeof off);
        }
        ++used;
        return e;
    }

    // The rows of `v` in order, calling `take` until it answers true.
    template <class F>
    bool FirstOf(const Variant& v, F&& take) {
        if (v.IsEmptyOrNull()) return nulls.FirstOf(mores, take);
        KeyInto(v, type, scratch);
        const Slot* e = Lookup(scratch, Hash(scratch));
        return e && e->rows.FirstOf(mores, take);
    }
    const Slot* SlotFor(uint32_t h) const { return slots.empty() ? nullptr : &slots[h & (slots.size() - 1)]; }
    void Add(const Variant& v, uint32_t r) {
        if (v.IsEmptyOrNull()) { nulls.Add(r, mores); return; }
        KeyInto(v, type, scratch);
        AddKey(scratch, Hash(scratch), r);
    }
    // A row of a non-null value whose key and hash are made already.
    void AddKey(std::string_view key, uint32_t h, uint32_t r) { EntryFor(key, h).rows.Add(r, mores); }
    // `v` must be the value row `r` was added under. The key's slot stays even when its last row
    // goes, because emptying it would cut the probe path to keys stored behind it.
    void Remove(const Variant& v, uint32_t r) {
        if (v.IsEmptyOrNull()) { nulls.Remove(r, mores); return; }
        KeyInto(v, type, scratch);
        if (Slot* e = Lookup(scratch, Hash(scratch))) e->rows.Remove(r, mores);
    }
};

TADODataSet::TADODataSet(TComponent* owner) : TComponent(owner) {}

// Each source is detached before it is told, so its handler finds no dataset instead of one that
// is being destroyed.
TADODataSet::~TADODataSet() {
    const std::vector<TDataSource*> sources = sources_;
    sources_.clear();
    for (TDataSource* s : sources) {
        s->dataset_ = nullptr;
        s->Dispatch(TDataEvent::ActiveChanged);
    }
    DropEdit();
    CloseCursor();
}

// ---------------------------------------------------------------------------
// Opening and closing

void TADODataSet::SetRecordset(_RecordsetPtr rs) {
    // Taken before CloseCursor, which makes the dataset inactive. Listeners are told of a failed
    // or empty opening only if the dataset was open before.
    const bool wasActive = Active();
    DropEdit();
    CloseCursor();
    rs_ = std::move(rs);
    if (!rs_) {
        if (wasActive) Notify(TDataEvent::ActiveChanged);
        return;
    }
    try {
        OpenCursor();
    } catch (...) {
        CloseCursor();
        if (wasActive) Notify(TDataEvent::ActiveChanged);
        throw;
    }
    Notify(TDataEvent::ActiveChanged);
}

void TADODataSet::SetActive(bool active) {
    if (active == Active()) return;
    if (!active) {
        Close();
        return;
    }
    if (!rs_) throw EDatabaseError("数据集没有记录集，不能打开");
    OpenCursor();
    Notify(TDataEvent::ActiveChanged);
}

void TADODataSet::Close() {
    const bool wasActive = Active();
    DropEdit();
    CloseCursor();
    if (wasActive) Notify(TDataEvent::ActiveChanged);
}

// Search indexes and the binding of the criteria belong to one recordset's columns, so both start
// anew. The filter text and its switch outlive the recordset, and ApplyFilter puts them to work on
// the new rows.
void TADODataSet::OpenCursor() {
    state_ = dsBrowse;
    BuildFields();
    indexes_.clear();
    criteriaBound_ = false;
    ApplyFilter();
}

void TADODataSet::CloseCursor() {
    state_ = dsInactive;
    exactNames_.clear();
    foldedNames_.clear();
    fields_.items_.clear();
    fieldsGeneration_ = NewFieldsGeneration();
    indexes_.clear();
    ClearView();
    criteriaBound_ = false;
    pos_ = 0;
    eof_ = bof_ = true;
    rs_.reset();
}

// Numbers are unique across all datasets of the process and start at 1. Since every opening and
// closing takes a new one, a holder of field pointers can tell by the number that they are no
// longer valid.
uint64_t TADODataSet::NewFieldsGeneration() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

void TADODataSet::BuildFields() {
    fieldsGeneration_ = NewFieldsGeneration();
    exactNames_.clear();
    foldedNames_.clear();
    fields_.items_.clear();
    const auto& defs = rs_->FieldDefs();
    for (size_t i = 0; i < defs.size(); ++i) {
        fields_.items_.push_back(std::unique_ptr<TField>(new TField(this, static_cast<int>(i), defs[i])));
        const String& name = fields_.items_.back()->FieldName();
        exactNames_.emplace(std::string_view(name), static_cast<int>(i));   // the first of equal names wins
        foldedNames_.emplace(FoldCase(name), static_cast<int>(i));
    }
}

void TADODataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError("数据集已关闭，不能执行此操作");
}

// ---------------------------------------------------------------------------
// Fields

TField* TADODataSet::FindField(std::string_view name) const {
    // The exact spelling is tried first and needs no folding. Otherwise case is ignored: with
    // columns Ab and AB, the name ab gives whichever comes first in the recordset.
    auto it = exactNames_.find(name);
    if (it != exactNames_.end()) return fields_.items_[static_cast<size_t>(it->second)].get();
    auto f = foldedNames_.find(FoldCase(name));
    return f == foldedNames_.end() ? nullptr : fields_.items_[static_cast<size_t>(f->second)].get();
}

TField* TADODataSet::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    if (!f) throw EDatabaseError("找不到字段“" + String(name) + "”");
    return f;
}

// While editing, only written columns come from the buffer; the others are read from the row
// itself. With no visible row the value is null.
const Variant& TADODataSet::CurrentValue(int col) const {
    const size_t c = static_cast<size_t>(col);
    if (state_ == dsEdit) return changed_[c] ? buffer_[c] : rs_->Get(editRow_, col);
    if (state_ == dsInsert) return buffer_[c];
    if (state_ == dsInactive || VisibleCount() == 0) return NullValue();
    return rs_->Get(RowAt(pos_), col);
}

void TADODataSet::SetFieldValue(int col, Variant&& v) {
    if (state_ != dsEdit && state_ != dsInsert) throw EDatabaseError("数据集不在编辑或插入状态");
    const size_t c = static_cast<size_t>(col);
    buffer_[c].Assign(std::move(v));
    // A column is listed once however often it is written, so Post and ForgetChanges visit just
    // the changed ones.
    if (state_ == dsEdit && !changed_[c]) {
        changed_[c] = 1;
        changedCols_.push_back(static_cast<uint32_t>(col));
    }
    modified_ = true;
}

void TADODataSet::ForgetChanges() {
    for (uint32_t c : changedCols_) changed_[c] = 0;
    changedCols_.clear();
}

// ---------------------------------------------------------------------------
// Cursor

void TADODataSet::CheckBrowseMode() {
    CheckActive();
    // Leaving a record posts it if something was written and drops it otherwise: Insert followed
    // directly by Next adds no row.
    if (state_ == dsEdit || state_ == dsInsert) {
        if (modified_) Post();
        else DropEdit();
    }
}

// Also runs on a closed dataset, whose state must stay dsInactive, so only the two editing states
// return to browsing.
void TADODataSet::DropEdit() {
    if (state_ == dsEdit || state_ == dsInsert) state_ = dsBrowse;
    buffer_.clear();
    ForgetChanges();
    modified_ = false;
}

void TADODataSet::MoveTo(size_t pos) {
    pos_ = pos;
    bof_ = eof_ = false;
    Notify(TDataEvent::Scrolled);
}

void TADODataSet::First() {
    CheckBrowseMode();
    pos_ = 0;
    bof_ = true;
    eof_ = VisibleCount() == 0;
    Notify(TDataEvent::Scrolled);
}

void TADODataSet::Last() {
    CheckBrowseMode();
    const size_t n = VisibleCount();
    pos_ = n ? n - 1 : 0;
    eof_ = true;
    bof_ = n == 0;
    Notify(TDataEvent::Scrolled);
}

// Standing on the last row is not yet the end. With three rows, First and two calls reach the
// third row with eof_ still false; the third call sets it without moving or notifying. A loop that
// tests Eof before each step thus visits all three.
void TADODataSet::Next() {
    CheckBrowseMode();
    const size_t n = VisibleCount();
    if (n == 0) { bof_ = eof_ = true; return; }
    if (eof_) return;
    bof_ = false;
    if (pos_ + 1 < n) MoveTo(pos_ + 1);
    else eof_ = true;
}

void TADODataSet::Prior() {
    CheckBrowseMode();
    const size_t n = VisibleCount();
    if (n == 0) { bof_ = eof_ = true; return; }
    if (bof_) return;
    eof_ = false;
    if (pos_ > 0) MoveTo(pos_ - 1);
    else bof_ = true;
}

int TADODataSet::RecNo() const {
    if (!Active() || VisibleCount() == 0) return 0;
    return static_cast<int>(pos_) + 1;
}

// A number outside 1 to the visible count leaves the cursor where it is, but a pending edit has
// been settled by then.
void TADODataSet::SetRecNo(int recNo) {
    CheckBrowseMode();
    if (recNo < 1 || static_cast<size_t>(recNo) > VisibleCount()) return;
    MoveTo(static_cast<size_t>(recNo) - 1);
}

// Without a filter, position and row number are the same. With one, the binary search relies on
// visible_ being in ascending order: for rows 2, 5 and 9, row 5 is at position 1 and row 6 is not
// found.
bool TADODataSet::PositionOf(size_t row, size_t& pos) const {
    if (!filterOn_) {
        if (!rs_ || row >= rs_->RowCount()) return false;
        pos = row;
        return true;
    }
    auto it = std::lower_bound(visible_.begin(), visible_.end(), static_cast<uint32_t>(row));
    if (it == visible_.end() || *it != row) return false;
    pos = static_cast<size_t>(it - visible_.begin());
    return true;
}

// The bookmark is a row number, not a position, so it stays usable when the filter changes,
// provided the row is still visible. Deleting an earlier row shifts the numbers.
TBookmark TADODataSet::GetBookmark() const {
    if (!Active() || VisibleCount() == 0) return kNoBookmark;
    return RowAt(pos_);
}

bool TADODataSet::BookmarkValid(TBookmark b) const {
    size_t pos;
    return Active() && PositionOf(b, pos);
}

void TADODataSet::GotoBookmark(TBookmark b) {
    CheckBrowseMode();
    size_t pos;
    if (!PositionOf(b, pos)) throw EDatabaseError("找不到记录");
    MoveTo(pos);
}

int TADODataSet::RecordCount() const {
    CheckActive();
    return static_cast<int>(VisibleCount());
}

bool TADODataSet::IsEmpty() const {
    if (!Active()) return true;
    // A record being inserted counts as content here, though RecordCount does not include it
    // before Post.
    if (state_ == dsInsert) return false;
    return VisibleCount() == 0;
}

// ---------------------------------------------------------------------------
// Filter

void TADODataSet::ClearView() {
    // Only the results of filtering go, along with their memory. The text, the switch and the
    // parsed criteria stay for the next recordset.
    filterOn_ = false;
    viewValid_ = false;
    visible_.clear();
    visible_.shrink_to_fit();
    rowVisible_.clear();
    rowVisible_.shrink_to_fit();
    keptVisible_.clear();
    keptVisible_.shrink_to_fit();
    keptRowVisible_.clear();
    keptRowVisible_.shrink_to_fit();
}

// Parses `text` unless it is what the current criteria were parsed from, and binds it
// when the dataset is open. Throws before anything of the dataset changes.
void TADODataSet::PrepareCriteria(const String& text, std::unique_ptr<TFilterCriteria>& out, bool& bound) const {
    if (criteria_ && criteriaText_ == text) {
        bound = criteriaBound_;
    } else {
        out = std::make_unique<TFilterCriteria>(TFilterCriteria::Parse(text));
        bound = false;
    }
    if (Active() && !bound) {
        (out ? *out : *criteria_).Bind(*rs_);
        bound = true;
    }
}

void TADODataSet::InstallCriteria(const String& text) {
    std::unique_ptr<TFilterCriteria> fresh;
    bool bound = false;
    PrepareCriteria(text, fresh, bound);   // throws before anything changes
    if (fresh) {
        criteria_ = std::move(fresh);
        criteriaText_ = text;
    }
    criteriaBound_ = bound;
}

void TADODataSet::ApplyFilter() {
    const bool want = filtered_ && !Trim(filterText_).empty();
    // The last view made is what evaluating its text would give while no row changed:
    // lifted, it is kept aside, and the same text put back takes it again (the record
    // of a run lifts the difference filter and puts it back, and evaluating it over a
    // view's tens of thousands of rows takes milliseconds).
    const bool fresh = viewValid_ && viewVersion_ == rowsVersion_;
    if (filterOn_ && fresh) {
        keptVisible_.swap(visible_);
        keptRowVisible_.swap(rowVisible_);
    }
    if (!fresh) {
        viewValid_ = false;
        keptVisible_.clear();
        keptRowVisible_.clear();
    }
    filterOn_ = false;
    visible_.clear();
    rowVisible_.clear();
    if (want) {
        InstallCriteria(filterText_);
        if (fresh && viewText_ == filterText_) {
            visible_.swap(keptVisible_);
            rowVisible_.swap(keptRowVisible_);
        } else {
            const size_t n = rs_->RowCount();
            rowVisible_.assign(n, 0);
            for (size_t r = 0; r < n; ++r) {
                if (criteria_->Matches(rs_->Row(r))) {
                    rowVisible_[r] = 1;
                    visible_.push_back(static_cast<uint32_t>(r));
                }
            }
            viewText_ = filterText_;
            viewVersion_ = rowsVersion_;
            viewValid_ = true;
        }
        filterOn_ = true;
    }
    // Every application of the filter puts the cursor on the first visible row, whatever record it
    // was on before.
    pos_ = 0;
    bof_ = true;
    eof_ = VisibleCount() == 0;
}

void TADODataSet::SetFilter(const String& text) {
    // Only a filter in force is checked now. While filtering is off the text is stored unparsed,
    // and a fault in it shows when SetFiltered switches it on.
    if (filtered_ && !Trim(text).empty()) {
        InstallCriteria(text);   // a fault leaves everything as it was
    }
    if (Active()) CheckBrowseMode();
    filterText_ = text;
    if (filtered_ && Active()) {
        ApplyFilter();
        Notify(TDataEvent::DataChanged);
    }
}

void TADODataSet::SetFiltered(bool on) {
    // Checked before the pending record is posted and before filtered_ changes, so a faulty text
    // leaves filtering as it was.
    if (on && !Trim(filterText_).empty()) {
        InstallCriteria(filterText_);
    }
    if (Active()) CheckBrowseMode();
    filtered_ = on;
    if (Active()) {
        ApplyFilter();
        Notify(TDataEvent::DataChanged);
    }
}

// ---------------------------------------------------------------------------
// Locate

TADODataSet::LocateIndex& TADODataSet::IndexFor(int col) {
    auto it = indexes_.find(col);
    if (it != indexes_.end()) return *it->second;
    auto idx = std::make_unique<LocateIndex>();
    idx->type = rs_->FieldDefs()[static_cast<size_t>(col)].DataType;
    const size_t n = rs_->RowCount();
    idx->Reserve(n);   // sized once: no rehash while building
    // Two memory stalls per row, both at addresses known in advance: the cell (each row
    // is its own block) and the key's slot in the table. A short pipeline asks for the
    // cell 2 * kAhead rows ahead and for the slot kAhead rows ahead, so that the walk
    // costs the same per row however far the rows and the table outgrow the caches.
    constexpr size_t kAhead = 16;
    struct Pending {
        String key;
        uint32_t hash = 0;
        bool null = false;
    };
    std::array<Pending, kAhead> ring;
    for (size_t r = 0; r < n + kAhead; ++r) {
        if (r >= kAhead) {
            // Row r - 16 is taken out of the ring just before row r uses its place: at r = 16, row
            // 0 is added and its entry then filled with row 16. The 16 extra rounds empty the
            // ring, so even three rows are all added, in ascending order.
            const size_t row = r - kAhead;
            Pending& p = ring[row % kAhead];
            if (p.null) idx->nulls.Add(static_cast<uint32_t>(row), idx->mores);
            else idx->AddKey(p.key, p.hash, static_cast<uint32_t>(row));
        }
        if (r >= n) continue;
        if (r + 2 * kAhead < n) __builtin_prefetch(&rs_->Get(r + 2 * kAhead, col));
        const Variant& v = rs_->Get(r, col);
        Pending& p = ring[r % kAhead];
        p.null = v.IsEmptyOrNull();
        if (p.null) continue;
        KeyInto(v, idx->type, p.key);
        p.hash = LocateIndex::Hash(p.key);
        __builtin_prefetch(idx->SlotFor(p.hash), 1);
    }
    // Stored only when complete, so an exception while building leaves no partial index behind.
    return *indexes_.emplace(col, std::move(idx)).first->second;
}

// Searches the visible rows from the top, not from the cursor, and goes to the first match. When
// nothing matches, the cursor stays, though a pending edit has been settled.
bool TADODataSet::Locate(std::string_view fieldName, const Variant& value, TLocateOptions options) {
    CheckBrowseMode();
    const TField* f = FieldByName(fieldName);
    const int col = f->Index();
    const TFieldType t = f->DataType();
    const bool text = t == ftString;
    const bool ignoreCase = text && (options & loCaseInsensitive);

    // A prefix cannot be found through the index, which knows whole keys, so the visible rows are
    // scanned in order. Null cells never match, and fields other than text ignore the partial
    // option.
    if (text && (options & loPartialKey) && !value.IsEmptyOrNull()) {
        const String wanted = ignoreCase ? FoldCase(FieldText(value)) : FieldText(value);
        const size_t n = VisibleCount();
        for (size_t pos = 0; pos < n; ++pos) {
            const Variant& v = rs_->Get(RowAt(pos), col);
            if (v.IsEmptyOrNull()) continue;
            const String s = ignoreCase ? FoldCase(FieldText(v)) : FieldText(v);
            if (StartsWith(s, wanted)) {
                MoveTo(pos);
                return true;
            }
        }
        return false;
    }

    // Converted first: a value that does not suit the field raises, as a bad key should.
    // A text is looked up as it is, without a copy.
    Variant converted;
    const bool convert = !text && !value.IsEmptyOrNull();
    if (convert) converted = ConvertToFieldType(value, t);
    const Variant& probe = convert ? converted : value;
    // The index folds case, so ABC and abc share a bucket. A case-sensitive search therefore
    // compares each candidate's own text as well and passes over rows that differ.
    const bool exactCase = text && !ignoreCase && !value.IsEmptyOrNull();
    const String wanted = exactCase ? FieldText(value) : String();
    auto take = [&](uint32_t r) {
        if (!RowVisible(r)) return false;
        if (exactCase && FieldText(rs_->Get(r, col)) != wanted) return false;
        size_t pos;
        if (!PositionOf(r, pos)) return false;
        MoveTo(pos);
        return true;
    };
    return IndexFor(col).FirstOf(probe, take);
}

// ---------------------------------------------------------------------------
// Editing

void TADODataSet::Edit() {
    CheckActive();
    if (state_ == dsEdit || state_ == dsInsert) return;
    // With no visible row to edit, a new record is started instead.
    if (VisibleCount() == 0) {
        Insert();
        return;
    }
    editRow_ = RowAt(pos_);
    // Nothing is copied: the fields read the row itself until they are written, and
    // the buffer holds the written values only (in the storage the last edit left).
    const size_t n = static_cast<size_t>(rs_->FieldCount());
    buffer_.resize(n);
    ForgetChanges();
    changed_.resize(n, 0);
    modified_ = false;
    state_ = dsEdit;
}

// A pending change is posted first. The new record begins with nulls and belongs to no row until
// Post appends it.
void TADODataSet::Insert() {
    CheckBrowseMode();
    ForgetChanges();
    buffer_.assign(static_cast<size_t>(rs_->FieldCount()), Variant::Null());
    modified_ = false;
    state_ = dsInsert;
}

// The same as Insert, because Post puts a new row at the end in either case.
void TADODataSet::Append() { Insert(); }

void TADODataSet::Post() {
    if (state_ == dsEdit) {
        const std::span<Variant> row = rs_->Row(editRow_);
        // Must run before the swap below, while the row still holds the old value to remove and
        // the buffer the new one to add. Unwritten columns and equal values need no index work.
        for (auto& [col, idx] : indexes_) {
            const size_t c = static_cast<size_t>(col);
            if (!changed_[c] || row[c] == buffer_[c]) continue;
            idx->Remove(row[c], static_cast<uint32_t>(editRow_));
            idx->Add(buffer_[c], static_cast<uint32_t>(editRow_));
        }
        // The old values stay in the buffer as storage for the next edit.
        for (uint32_t c : changedCols_) row[c].Swap(buffer_[c]);
        // Marks the filter result as stale but does not evaluate it: the edited row stays visible,
        // even if it no longer matches, until the filter is next applied.
        ++rowsVersion_;
        ForgetChanges();
        modified_ = false;
        state_ = dsBrowse;
        Notify(TDataEvent::DataChanged);
        return;
    } else if (state_ == dsInsert) {
        const size_t r = rs_->AppendRow(std::move(buffer_));
        ++rowsVersion_;
        for (auto& [col, idx] : indexes_) idx->Add(rs_->Get(r, col), static_cast<uint32_t>(r));
        if (filterOn_) {
            // The new row is shown without being tested against the filter. As the highest row
            // number it keeps visible_ in ascending order.
            rowVisible_.push_back(1);
            visible_.push_back(static_cast<uint32_t>(r));
        }
        pos_ = VisibleCount() - 1;
        bof_ = eof_ = false;
    } else {
        throw EDatabaseError("数据集不在编辑或插入状态");
    }
    buffer_.clear();
    modified_ = false;
    state_ = dsBrowse;
    Notify(TDataEvent::DataChanged);
}

void TADODataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DropEdit();
    Notify(TDataEvent::DataChanged);
}

// A record still being inserted is merely cancelled. For an edited one the written values are
// dropped and its row is deleted.
void TADODataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    DropEdit();
    if (VisibleCount() == 0) throw EDatabaseError("数据集是空的，不能执行此操作");
    const size_t row = RowAt(pos_);
    rs_->DeleteRow(row);
    ++rowsVersion_;
    if (filterOn_) {
        visible_.erase(visible_.begin() + static_cast<std::ptrdiff_t>(pos_));
        // Rows behind the deleted one move up by one. With 2, 5 and 9 visible, deleting row 5
        // leaves 2 and 9, and the 9 becomes 8.
        for (size_t i = pos_; i < visible_.size(); ++i) --visible_[i];
        rowVisible_.erase(rowVisible_.begin() + static_cast<std::ptrdiff_t>(row));
    }
    indexes_.clear();   // row numbers after the deleted one moved; rebuilt on the next Locate
    const size_t n = VisibleCount();
    // The cursor keeps its position, which now holds the following record, or goes to the new last
    // one.
    if (pos_ >= n) pos_ = n ? n - 1 : 0;
    bof_ = eof_ = n == 0;
    Notify(TDataEvent::DataChanged);
}

// ---------------------------------------------------------------------------
// Notifications

void TADODataSet::DisableControls() { ++disableCount_; }

void TADODataSet::EnableControls() {
    // A surplus call is ignored, so the count cannot fall below zero. With nested calls only the
    // outermost one releases the events.
    if (disableCount_ == 0) return;
    if (--disableCount_ > 0 || pending_ == 0) return;
    // Cleared before notifying, so that events held back by a handler which disables the controls
    // again are not lost.
    const unsigned held = pending_;
    pending_ = 0;
    auto bit = [](TDataEvent e) { return 1u << static_cast<unsigned>(e); };
    // However many events were held back, one goes out, the most far-reaching kind: a hundred
    // scrolls and one post arrive as a single DataChanged.
    const TDataEvent e = (held & bit(TDataEvent::ActiveChanged)) ? TDataEvent::ActiveChanged
                         : (held & bit(TDataEvent::DataChanged)) ? TDataEvent::DataChanged
                                                                 : TDataEvent::Scrolled;
    Notify(e);
}

void TADODataSet::Notify(TDataEvent e) {
    if (disableCount_ > 0) {
        pending_ |= 1u << static_cast<unsigned>(e);
        return;
    }
    if (sources_.empty()) return;
    // A source may go away while another handles the event: each is looked up again
    // before its turn. The round is copied to the stack while it is small, as it is.
    constexpr size_t kSmall = 8;
    TDataSource* small[kSmall];
    std::vector<TDataSource*> large;
    TDataSource** round = small;
    const size_t n = sources_.size();
    if (n <= kSmall) {
        std::copy(sources_.begin(), sources_.end(), small);
    } else {
        large = sources_;
        round = large.data();
    }
    for (size_t i = 0; i < n; ++i)
        if (std::find(sources_.begin(), sources_.end(), round[i]) != sources_.end()) round[i]->Dispatch(e);
}

void TADODataSet::AddSource(TDataSource* s) { sources_.push_back(s); }

void TADODataSet::RemoveSource(TDataSource* s) { std::erase(sources_, s); }
