/*
 * Holds the account sets of one book type with their check marks and tells the owner when the
 * selection changes. Items come from HostBook() through ReadList, either at once in Reload or,
 * while due_ is set, on first use through Listed(). The methods that alter marks get the list read
 * first, note the old marks, change them and leave it to SelectionChanged to raise piBookSelection
 * and OnChange if a mark really differs. While multiSelect_ is off, at most one item is checked.
 */
#include "hostapi/qvfaLib.h"

#include "platform/vcl/application.h"
#include "refhost/qvfalib/host_book.h"

TqvComboBook::TqvComboBook(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 145, 21);
    SetColor(clWindow);
    SetTabStop(true);
}

TqvComboBook::~TqvComboBook() = default;

namespace {
// Without a host book the list is simply empty. Items keep the book's order and start unchecked;
// carrying marks over is Reload's work.
std::vector<TqvComboBook::Item> ReadList(const String& kind) {
    std::vector<TqvComboBook::Item> list;
    if (IHostBook* book = HostBook()) {
        std::vector<AccountSetInfo> sets = book->AccountSets(kind);
        list.reserve(sets.size());
        for (AccountSetInfo& a : sets) list.push_back({std::move(a.Code), std::move(a.Name), false});
    }
    return list;
}
}  // namespace

// A list with nothing checked is read when it is first used: reading it now would show
// nothing else (no item could stay checked, no OnChange could follow), and a view whose
// box is never opened then costs the book nothing.
void TqvComboBook::SetBookType(const String& kind) {
    bookType_ = kind;
    bool anyChecked = false;
    for (const Item& it : items_) anyChecked = anyChecked || it.Checked;
    if (anyChecked) {
        Reload();
        return;
    }
    items_.clear();
    // Set before Changed, so whoever asks for items from here on gets the new type's list.
    due_ = true;
    Changed(piBookItems);
}

// Const, yet it fills items_ on the first call after the list fell due. Methods that then work on
// items_ directly must call this first, or they would see the emptied list.
std::vector<TqvComboBook::Item>& TqvComboBook::Listed() const {
    if (due_) {
        due_ = false;
        items_ = ReadList(bookType_);
    }
    return items_;
}

int TqvComboBook::ItemCount() const { return static_cast<int>(Listed().size()); }

void TqvComboBook::Reload() {
    due_ = false;
    std::vector<String> checked;
    // Reads items_ directly: a list still due has been emptied by SetBookType, so there are no
    // marks to lose.
    for (const Item& it : items_)
        if (it.Checked) checked.push_back(it.Code);

    std::vector<Item> fresh = ReadList(bookType_);
    bool kept = false;
    // Marks are carried over by code. With multiple selection off, only the first match in the new
    // list's order gets one.
    for (Item& it : fresh)
        for (const String& c : checked)
            if (it.Code == c && (multiSelect_ || !kept)) it.Checked = kept = true;

    const size_t checkedBefore = checked.size();
    size_t checkedAfter = 0;
    for (const Item& it : fresh) checkedAfter += it.Checked;
    items_ = std::move(fresh);
    Changed(piBookItems);
    // With A and B checked and only B still listed this is 1 against 2, so OnChange follows; equal
    // counts raise piBookItems alone.
    if (checkedAfter != checkedBefore) {
        Changed(piBookSelection);
        if (OnChange) Application().HandleEvent(this, [this] { OnChange(this); });
    }
}

void TqvComboBook::SetMultiSelect(bool v) {
    if (v == multiSelect_) return;
    multiSelect_ = v;
    Changed(piBookStyle);
    if (!v) {
        Listed();
        std::vector<bool> before;
        for (const Item& it : items_) before.push_back(it.Checked);
        bool seen = false;
        // Turning multiple selection off keeps the first mark in list order: off, on, on becomes
        // off, on, off.
        for (Item& it : items_) {
            if (it.Checked && seen) it.Checked = false;
            seen = seen || it.Checked;
        }
        SelectionChanged(before);
    }
}

void TqvComboBook::SetShowEditButton(bool v) {
    if (v == showEditButton_) return;
    showEditButton_ = v;
    Changed(piBookStyle);
}

void TqvComboBook::SetItemHeight(int v) {
    if (v == itemHeight_) return;
    itemHeight_ = v;
    Changed(piBookStyle);
}

void TqvComboBook::SetAutoSize(bool v) {
    if (v == autoSize_) return;
    autoSize_ = v;
    Changed(piBookStyle);
}

const TqvComboBook::Item& TqvComboBook::Items(int i) const {
    // ItemCount() reads a due list, so the index is checked against the real items.
    if (i < 0 || i >= ItemCount())
        throw Exception("Account set index " + IntToStr(i) + " out of range (" + IntToStr(ItemCount()) + " listed)");
    return Listed()[static_cast<size_t>(i)];
}

// Exact match; the first of equal codes wins, and -1 means not listed.
int TqvComboBook::IndexOfCode(const String& code) const {
    Listed();
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].Code == code) return static_cast<int>(i);
    return -1;
}

namespace {
String JoinChecked(const std::vector<TqvComboBook::Item>& items, String TqvComboBook::Item::*part) {
    String out;
    for (const auto& it : items) {
        if (!it.Checked) continue;
        if (!out.empty()) out += ',';
        out += it.*part;
    }
    return out;
}
}  // namespace

String TqvComboBook::BookCodes() const { return JoinChecked(Listed(), &Item::Code); }
String TqvComboBook::Text() const { return JoinChecked(Listed(), &Item::Name); }

void TqvComboBook::SelectionChanged(const std::vector<bool>& before) {
    // A differing size counts as a change and also stops the loop from indexing past the end of
    // before.
    bool changed = before.size() != items_.size();
    for (size_t i = 0; !changed && i < items_.size(); ++i) changed = before[i] != items_[i].Checked;
    if (!changed) return;
    Changed(piBookSelection);
    if (OnChange) Application().HandleEvent(this, [this] { OnChange(this); });
}

void TqvComboBook::SetChecked(int index, bool checked) {
    Items(index);   // range check (and the list read) before anything changes
    std::vector<bool> before;
    for (const Item& it : items_) before.push_back(it.Checked);
    // Unchecking leaves the other items alone. Checking the sole checked item again ends with the
    // same marks, so no event follows.
    if (checked && !multiSelect_)
        for (Item& it : items_) it.Checked = false;
    items_[static_cast<size_t>(index)].Checked = checked;
    SelectionChanged(before);
}

void TqvComboBook::CheckCode(const String& code, bool checked) {
    const int i = IndexOfCode(code);
    if (i < 0) throw Exception("Account set \"" + code + "\" is not listed for book type \"" + bookType_ + "\"");
    SetChecked(i, checked);
}

void TqvComboBook::SelectAll() {
    // A list of one item may be selected whole even in single mode.
    if (Listed().size() > 1 && !multiSelect_)
        throw Exception("Only one account set can be selected (multiple selection is off)");
    std::vector<bool> before;
    for (Item& it : items_) {
        before.push_back(it.Checked);
        it.Checked = true;
    }
    SelectionChanged(before);
}

void TqvComboBook::ClearSelection() {
    Listed();
    std::vector<bool> before;
    for (Item& it : items_) {
        before.push_back(it.Checked);
        it.Checked = false;
    }
    SelectionChanged(before);
}

void TqvComboBook::SelectCodes(const String& commaList) {
    // Every code is checked before anything changes, so a refused list leaves the
    // selection as it was.
    std::vector<bool> wanted(Listed().size(), false);
    size_t count = 0;
    for (const String& code : SplitCodeList(commaList)) {
        const int i = IndexOfCode(code);
        if (i < 0) throw Exception("Account set \"" + code + "\" is not listed for book type \"" + bookType_ + "\"");
        // Counts distinct items, so "01,01" is one selection and passes in single mode.
        if (!wanted[static_cast<size_t>(i)]) ++count;
        wanted[static_cast<size_t>(i)] = true;
    }
    if (!multiSelect_ && count > 1)
        throw Exception("Only one account set can be selected (multiple selection is off)");
    std::vector<bool> before;
    for (size_t i = 0; i < items_.size(); ++i) {
        before.push_back(items_[i].Checked);
        // The list replaces the selection: items it does not name lose their mark.
        items_[i].Checked = wanted[i];
    }
    SelectionChanged(before);
}
