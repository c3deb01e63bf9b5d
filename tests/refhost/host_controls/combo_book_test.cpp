/*
 * Exercises TqvComboBook, a box of checkable account sets, against an in-memory host book and a
 * recording UI backend. The fixture registers both through global setters, fills the book with two
 * kinds of entries and counts change events. Tests then drive the box by code or by index and
 * compare its codes, text, change count and the number of book reads. Those reads matter because
 * the list is loaded lazily, so a stray early call to the box would alter the counts.
 */
#include <gtest/gtest.h>

#include <functional>

#include "hostapi/qvfaLib.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/qvfalib/host_book.h"

namespace {

// Counts how often the box asks for its list.
struct CountingHostBook : MemoryHostBook {
    int reads = 0;
    std::vector<AccountSetInfo> AccountSets(const String& kind) override {
        ++reads;
        return MemoryHostBook::AccountSets(kind);
    }
};

class ComboBookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entries are deliberately out of code order: the book holds 003, 001, 002, while the box
        // is expected to list 001, 002, 003.
        book.entries = {{"基金账套", {"003", "三号基金"}}, {"基金账套", {"001", "一号基金"}},
                        {"基金账套", {"002", "二号基金"}}, {"自营账套", {"900", "自营"}}};
        SetHostBook(&book);
        SetUiBackend(&ui);
        combo->OnChange = [this](TObject*) { ++changes; };
        combo->SetMultiSelect(true);
        combo->SetBookType("基金账套");
    }
    void TearDown() override {
        // The box is freed while the book and backend are still registered; the globals are then
        // cleared because both objects die with the fixture.
        combo->Free();
        SetHostBook(nullptr);
        SetUiBackend(nullptr);
    }
    CountingHostBook book;
    RecordingUiBackend ui;
    TqvComboBook* combo = new TqvComboBook(nullptr);
    int changes = 0;
};

TEST_F(ComboBookTest, ListsTheAccountSetsOfItsBookType) {
    ASSERT_EQ(combo->ItemCount(), 3);
    EXPECT_EQ(combo->Items(0).Code, "001");
    EXPECT_EQ(combo->Items(2).Name, "三号基金");
    combo->SetBookType("自营账套");
    ASSERT_EQ(combo->ItemCount(), 1);
    EXPECT_EQ(combo->Items(0).Code, "900");
    // Without a host book, a reload must give an empty list instead of throwing.
    SetHostBook(nullptr);
    combo->Reload();
    EXPECT_EQ(combo->ItemCount(), 0);
}

TEST_F(ComboBookTest, TheListIsReadWhenFirstUsedAndCheckedItemsAreReadAtOnce) {
    EXPECT_EQ(book.reads, 0);
    book.entries.push_back({"基金账套", {"000", "零号基金"}});   // before the box is opened
    EXPECT_EQ(combo->Text(), "");
    EXPECT_EQ(book.reads, 1);
    EXPECT_EQ(combo->ItemCount(), 4);
    EXPECT_EQ(combo->Items(0).Code, "000");
    EXPECT_EQ(book.reads, 1);

    // Nothing checked: the other kind's list waits for its first use too, and each
    // way of selecting reads it first.
    using Use = std::function<void(TqvComboBook&)>;
    for (const Use& use : {Use([](TqvComboBook& b) { b.SelectAll(); }),
                           Use([](TqvComboBook& b) { b.SelectCodes("900"); }),
                           Use([](TqvComboBook& b) { b.CheckCode("900", true); }),
                           Use([](TqvComboBook& b) { b.SetChecked(0, true); })}) {
        // Drops the 900 checked by the previous pass; with an item still checked, SetBookType
        // would read at once and the count taken below would already include that read.
        combo->ClearSelection();
        combo->SetBookType("自营账套");
        const int reads = book.reads;
        use(*combo);
        EXPECT_EQ(book.reads, reads + 1);
        EXPECT_EQ(combo->BookCodes(), "900");
    }

    // With an item checked the list is read at once: a checked code that is no longer
    // listed is dropped there and then, and OnChange says so.
    const int before = changes, reads = book.reads;
    combo->SetBookType("基金账套");
    EXPECT_EQ(book.reads, reads + 1);
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(combo->BookCodes(), "");
    EXPECT_EQ(combo->ItemCount(), 4);
    EXPECT_EQ(book.reads, reads + 1);
}

TEST_F(ComboBookTest, CodesTextIsTheCheckedCodesInListOrder) {
    EXPECT_EQ(combo->BookCodes(), "");
    combo->CheckCode("003", true);
    combo->CheckCode("001", true);
    EXPECT_EQ(combo->BookCodes(), "001,003");
    EXPECT_EQ(combo->Text(), "一号基金,三号基金");
    // Index 0 is 001, since indexes follow the list and not the order of checking.
    combo->SetChecked(0, false);
    EXPECT_EQ(combo->BookCodes(), "003");
    combo->SelectAll();
    EXPECT_EQ(combo->BookCodes(), "001,002,003");
    combo->SelectCodes(" 003 ,002");
    EXPECT_EQ(combo->BookCodes(), "002,003");
    combo->SelectCodes("");
    EXPECT_EQ(combo->BookCodes(), "");
    // One event per call that altered the selection: two CheckCode, one SetChecked, one SelectAll
    // and two SelectCodes make 6.
    EXPECT_EQ(changes, 6);
    combo->ClearSelection();   // nothing checked: no change
    EXPECT_EQ(changes, 6);
}

TEST_F(ComboBookTest, UnknownCodesAreRefusedAndNothingChanges) {
    combo->CheckCode("002", true);
    const int before = changes;
    try {
        // 001 is listed, but the unknown 999 rejects the whole call, so 002 stays checked.
        combo->SelectCodes("001,999");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(String(e.what()).find("\"999\""), String::npos) << e.what();
    }
    EXPECT_THROW(combo->CheckCode("", true), Exception);
    // Valid indexes are 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(combo->SetChecked(3, true), Exception);
    EXPECT_EQ(combo->BookCodes(), "002");
    EXPECT_EQ(changes, before);
}

TEST_F(ComboBookTest, SingleSelectKeepsOneCheckedItem) {
    combo->SelectCodes("001,003");
    // Leaving multi-select with 001 and 003 checked keeps only the first in list order.
    combo->SetMultiSelect(false);
    EXPECT_EQ(combo->BookCodes(), "001");
    combo->CheckCode("002", true);
    EXPECT_EQ(combo->BookCodes(), "002");
    EXPECT_THROW(combo->SelectCodes("001,002"), Exception);
    EXPECT_THROW(combo->SelectAll(), Exception);
    EXPECT_EQ(combo->BookCodes(), "002");
}

TEST_F(ComboBookTest, ReloadKeepsTheCodesStillListed) {
    combo->SelectCodes("001,003");
    book.entries.erase(book.entries.begin());   // 003 goes away
    combo->Reload();
    EXPECT_EQ(combo->BookCodes(), "001");
}

TEST_F(ComboBookTest, FailingChangeHandlerIsReportedAndTheSelectionStands) {
    // Replaces the counting handler. The exception must not escape CheckCode; its text ends up in
    // a message box.
    combo->OnChange = [](TObject*) { throw Exception("handler failed"); };
    combo->CheckCode("002", true);
    EXPECT_EQ(combo->BookCodes(), "002");
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "handler failed");
}

}  // namespace
