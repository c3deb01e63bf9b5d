// TADODataSet: cursor, fields, editing, Locate and the notifications to data sources.
#include <gtest/gtest.h>

#include <random>

#include "platform/data/ado_connection.h"
#include "platform/data/data_source.h"
#include "tests/platform/data/data_builders.h"

namespace {

// Checks recordsets and the TADODataSet on top of them, from reference counts and row storage up
// to cursor, field access, editing, Locate and events. A typical test builds a recordset in
// memory, hands it over with SetRecordset, acts through the dataset, and then reads either a
// field, which shows pending edits, or Recordset()->Get, which shows only what has been posted.
// The six Accounts rows are shared by many tests: ids equal one-based positions, names differ by
// case or a leading blank, and the last name is null, so reordering or changing them alters many
// expected results.
_RecordsetPtr Accounts() {
    return MakeRecordset({Def("vc_eas_name", ftString), Def("en_fa", ftFloat), Def("id", ftInteger)},
                         {{"A", 1.0, 1}, {"b", 2.0, 2}, {"a", 3.0, 3}, {"B", 4.0, 4}, {" a", 5.0, 5}, {N(), 6.0, 6}});
}

// Identifies the current row by content, not by position, which RecNo gives. FieldByName throws
// when there is no such field, so this suits only recordsets with an id.
int CurrentId(TADODataSet& ds) { return static_cast<int>(ds.FieldByName("id")->AsInteger()); }

// ---------------------------------------------------------------------------
// Opening, closing, reference counts

class ProbeRecordset : public TRecordset {
public:
    // Keeps a reference to the caller's flag, so the flag must outlive the probe. Tests declare it
    // before whatever may hold the last reference.
    explicit ProbeRecordset(bool& freed) : TRecordset({Def("x", ftString)}), freed_(freed) {}
    // Runs when the last reference goes, which makes the moment of release visible to the test.
    ~ProbeRecordset() override { freed_ = true; }
private:
    bool& freed_;
};

TEST(Recordset, CountsReferencesAndAnswersItsInterfaces) {
    bool freed = false;
    // A new recordset starts with a count of zero, so the raw pointer must take a reference
    // itself; the first _AddRef answers 1.
    auto* rs = new ProbeRecordset(freed);
    EXPECT_EQ(rs->_AddRef(), 1);
    void* obj = nullptr;
    // Each successful QueryInterface adds a reference. With the _AddRef above, the two successful
    // calls bring the count to 3, which the releases below take down through 2 and 1 to 0.
    ASSERT_EQ(rs->QueryInterface(IID_Recordset, &obj), S_OK);
    // The void pointer holds the address of the IUnknown part, so the cast is needed to compare
    // like with like.
    EXPECT_EQ(obj, static_cast<IUnknown*>(rs));
    ASSERT_EQ(rs->QueryInterface(IID_IUnknown, &obj), S_OK);
    const GUID other{0x49ABFB68, 0x728E, 0x467A, {0x95, 0xFF, 0xFA, 0x0C, 0x04, 0x2D, 0xD4, 0xB4}};
    EXPECT_EQ(rs->QueryInterface(other, &obj), E_NOINTERFACE);
    // A refused interface clears the output pointer and takes no reference; otherwise the first
    // release below would answer 3.
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(rs->_Release(), 2);
    EXPECT_EQ(rs->_Release(), 1);
    EXPECT_FALSE(freed);
    // The last release destroys the object, so rs must not be used after this line.
    EXPECT_EQ(rs->_Release(), 0);
    EXPECT_TRUE(freed);
}

TEST(Recordset, DatasetHoldsItsRecordsetUntilClosed) {
    bool freed = false;
    TADODataSet ds(nullptr);
    {
        // This pointer is gone at the end of the block, leaving the dataset as the sole holder of
        // the probe.
        _RecordsetPtr rs(new ProbeRecordset(freed));
        ds.SetRecordset(rs);
    }
    EXPECT_FALSE(freed);
    EXPECT_TRUE(ds.Active());
    EXPECT_EQ(ds.State(), dsBrowse);
    ds.Close();
    EXPECT_TRUE(freed);
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.State(), dsInactive);
    EXPECT_EQ(ds.Recordset().get(), nullptr);
    // Close gave up the recordset, so there is nothing to activate again, and moving the cursor on
    // a closed dataset throws as well.
    EXPECT_THROW(ds.SetActive(true), EDatabaseError);
    EXPECT_THROW(ds.First(), EDatabaseError);
}

TEST(Recordset, RowEditingKeepsOtherRows) {
    _RecordsetPtr rs = MakeRecordset({Def("x", ftInteger)}, {{1}, {2}, {3}});
    // The insert gives 1, null, 2, 3. Index 3 in the next call therefore means the row holding 3
    // and not a position in the original table.
    rs->InsertRow(1);
    rs->DeleteRow(3);
    ASSERT_EQ(rs->RowCount(), 3u);
    EXPECT_EQ(rs->Get(0, 0), Variant(1));
    EXPECT_TRUE(rs->Get(1, 0).IsNull());
    EXPECT_EQ(rs->Get(2, 0), Variant(2));
    EXPECT_EQ(rs->FieldIndex("X"), 0);
    EXPECT_EQ(rs->FieldIndex("y"), -1);
    EXPECT_EQ(rs->RecordCount(), 3);
    rs->SetCountUnknown(true);
    // -1 stands for a count that is not known, so callers of RecordCount must not treat the result
    // as a size without checking it.
    EXPECT_EQ(rs->RecordCount(), -1);
}

TEST(Recordset, AppendedRowsFollowTheRowsThereAndAWrongWidthAddsNothing) {
    _RecordsetPtr rs = MakeRecordset({Def("x", ftInteger), Def("s", ftString)}, {{1, "a"}});
    std::vector<std::vector<Variant>> more{{2, "b"}, {N(), "c"}};
    rs->AppendRows(std::move(more));
    ASSERT_EQ(rs->RowCount(), 3u);
    EXPECT_EQ(RowValues(*rs, 1), (std::vector<Variant>{2, "b"}));
    EXPECT_TRUE(rs->Get(2, 0).IsNull());
    EXPECT_EQ(rs->Get(2, 1), Variant("c"));

    _RecordsetPtr empty = TRecordset::Create({Def("x", ftInteger), Def("s", ftString)});
    empty->AppendRows({{5, "e"}});
    EXPECT_EQ(empty->Get(0, 1), Variant("e"));

    try {
        // The first row of the batch is fine and the second is short. The message counts from zero
        // within the batch, hence row 1, and the unchanged RowCount of 3 shows that the good row
        // was not added either.
        rs->AppendRows({{4, "d"}, {5}});
        ADD_FAILURE() << "a row of one value for two fields was taken";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "Appended row 1 has the wrong number of values (1 for 2 fields)");
    }
    EXPECT_EQ(rs->RowCount(), 3u);

    // One row moved in.
    EXPECT_EQ(rs->AppendRow(std::vector<Variant>{6, "f"}), 3u);
    EXPECT_EQ(RowValues(*rs, 3), (std::vector<Variant>{6, "f"}));
    EXPECT_THROW(rs->AppendRow(std::vector<Variant>{7}), EDatabaseError);
    EXPECT_EQ(rs->RowCount(), 4u);
}

// Rows added, inserted, deleted and changed at random, many blocks' worth, against a
// plain table: the same values in the same order, each kept row's values where they were
// first made, long texts (on the heap) among them, and a deleted row's room reused.
TEST(Recordset, RowStorageMatchesAPlainTableAndKeepsRowsInPlace) {
    // Pairs the expected values with the address of the row's first value when it was created, so
    // both content and place can be checked later.
    struct Kept {
        std::vector<Variant> values;
        const Variant* at;
    };
    // A fixed seed, and mt19937 has a standardized sequence, so a failing step can be reproduced.
    std::mt19937 rng(25);
    const size_t width = 3;
    _RecordsetPtr rs = TRecordset::Create({Def("a", ftString), Def("b", ftInteger), Def("c", ftString)});
    std::vector<Kept> model;
    // Cycles through null, integer, short text and long text without regard to the declared field
    // type, so a slot may hold quite different kinds of values in turn.
    auto value = [&](int k) -> Variant {
        switch (k % 4) {
            case 0: return Variant::Null();
            case 1: return Variant(k);
            case 2: return Variant(String("short") + std::to_string(k));
            default: return Variant(String(40, 'x') + std::to_string(k));   // past the inline texts
        }
    };
    auto freshRow = [&] {
        std::vector<Variant> v;
        for (size_t c = 0; c < width; ++c) v.push_back(value(static_cast<int>(rng() % 1000)));
        return v;
    };
    for (int step = 0; step < 6000; ++step) {
        const unsigned op = rng() % 10;
        const size_t n = model.size();
        // Out of ten operations, three append a filled row, one appends an empty row, one inserts,
        // two delete, two change a cell and one appends a batch. When the table is empty, deletes
        // and changes have no row to work on and fall through to the batch.
        if (op < 3) {
            std::vector<Variant> v = freshRow();
            const size_t r = rs->AppendRow(std::vector<Variant>(v));
            ASSERT_EQ(r, n);
            model.push_back({v, &rs->Get(r, 0)});
        } else if (op == 3) {
            const size_t r = rs->AppendRow();
            model.push_back({std::vector<Variant>(width, Variant::Null()), &rs->Get(r, 0)});
        } else if (op == 4) {
            const size_t at = rng() % (n + 2);   // past the end means at the end
            rs->InsertRow(at);
            // The same limit InsertRow is expected to apply: with n = 4 the random position runs
            // from 0 to 5, and 5 lands at 4.
            const size_t r = std::min(at, n);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(r),
                         Kept{std::vector<Variant>(width, Variant::Null()), &rs->Get(r, 0)});
        } else if (op < 7 && n > 0) {
            const size_t r = rng() % n;
            rs->DeleteRow(r);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(r));
        } else if (op < 9 && n > 0) {
            const size_t r = rng() % n, c = rng() % width;
            Variant v = value(static_cast<int>(rng() % 1000));
            rs->Set(r, static_cast<int>(c), v);
            model[r].values[c] = v;
        } else {
            std::vector<std::vector<Variant>> batch(rng() % 40, std::vector<Variant>());
            for (auto& b : batch) b = freshRow();
            // The argument is the total wanted, existing rows included. A batch has 0 to 39 rows,
            // so an empty one can also occur.
            rs->Reserve(n + batch.size());
            // Not moved, because the model takes its copies from the batch right after.
            rs->AppendRows(batch);
            for (size_t i = 0; i < batch.size(); ++i) model.push_back({batch[i], &rs->Get(n + i, 0)});
        }
        // Comparing the whole table at each step would be slow, so it is done at steps 499, 999
        // and so on; the last step, 5999, is compared as well.
        if (step % 500 == 499 || step == 5999) {
            ASSERT_EQ(rs->RowCount(), model.size());
            for (size_t r = 0; r < model.size(); ++r) {
                ASSERT_EQ(RowValues(*rs, r), model[r].values) << "row " << r << " at step " << step;
                // Inserting and deleting may change a row's index but not the address of its
                // values, so a reference from Get stays good while its own row exists.
                ASSERT_EQ(&rs->Get(r, 0), model[r].at) << "row " << r << " moved";
                ASSERT_EQ(rs->Row(r).data(), model[r].at);
            }
        }
    }
    rs->DeleteRow(rs->RowCount());   // past the end: nothing
    EXPECT_EQ(rs->RowCount(), model.size());

    // A deleted row's room serves the next row.
    const Variant* freed = &rs->Get(0, 0);
    rs->DeleteRow(0);
    // AppendRow returns the index of the new last row, which must occupy exactly the room given up
    // by the old first row.
    EXPECT_EQ(&rs->Get(rs->AppendRow(), 0), freed);
    // Reused room has to come back cleared, or the new row would show values of the deleted one.
    EXPECT_TRUE(rs->Get(rs->RowCount() - 1, 2).IsNull());

    // No fields: rows of no values.
    _RecordsetPtr none = TRecordset::Create({});
    none->Reserve(10);
    none->AppendRow();
    none->InsertRow(0);
    none->AppendRows({{}, {}});
    none->DeleteRow(1);
    EXPECT_EQ(none->RowCount(), 3u);
    EXPECT_TRUE(none->Row(2).empty());
}

// A statement-sized table, reserved at once, keeps every value.
TEST(Recordset, ReservedRowsOfAStatementKeepTheirValues) {
    const size_t rows = 70000, width = 12;
    std::vector<TFieldDef> defs;
    for (size_t c = 0; c < width; ++c) defs.push_back(Def(("f" + std::to_string(c)).c_str(), ftString));
    _RecordsetPtr rs = TRecordset::Create(std::move(defs));
    rs->Reserve(rows);
    for (size_t r = 0; r < rows; ++r) {
        const std::span<Variant> row = rs->Row(rs->AppendRow());
        // Writing through the span stores the variant as it is; the string type of the field does
        // not convert it. Each cell holds its own running number, r * 12 + c, so a misplaced value
        // is noticed.
        for (size_t c = 0; c < width; ++c) row[c] = Variant(static_cast<int64_t>(r * width + c));
    }
    rs->AppendRow();   // one past what was reserved
    ASSERT_EQ(rs->RowCount(), rows + 1);
    // Takes every 997th row, 71 rows in all, which keeps the check short. The last reserved row is
    // not among them and is checked separately below; its last cell holds 839999.
    for (size_t r = 0; r < rows; r += 997)
        for (size_t c = 0; c < width; ++c)
            ASSERT_EQ(rs->Get(r, static_cast<int>(c)), Variant(static_cast<int64_t>(r * width + c)));
    EXPECT_EQ(rs->Get(rows - 1, static_cast<int>(width - 1)), Variant(static_cast<int64_t>(rows * width - 1)));
    EXPECT_TRUE(rs->Get(rows, 0).IsNull());
}

// ---------------------------------------------------------------------------
// Cursor

TEST(Cursor, WalksForwardAndBackWithEofBofAndRecNo) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("id", ftInteger)}, {{1}, {2}, {3}}));
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 1);
    // Two steps reach row 3, and Eof is still false there: arriving at the last row does not set
    // it, only a further step does.
    ds.Next();
    ds.Next();
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_FALSE(ds.Eof());
    ds.Next();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(CurrentId(ds), 3);   // the last row stays current
    // Because the last row stayed current at Eof, stepping back leads to row 2 and not to row 3.
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    // The first call goes to row 1 and the second finds no row before it, which is what sets Bof.
    ds.Prior();
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(CurrentId(ds), 1);
    // Last sets Eof at once, unlike Next, which needs one more step after arriving.
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 3);
    ds.SetRecNo(2);
    EXPECT_EQ(CurrentId(ds), 2);
    ds.SetRecNo(9);   // out of range: stays
    EXPECT_EQ(CurrentId(ds), 2);
}

TEST(Cursor, BookmarkPutsTheCursorBackUnderAFilter) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("id", ftInteger)}, {{1}, {2}, {3}, {4}, {5}}));
    ds.SetFilter("id <> 2");
    ds.SetFiltered(true);
    // RecNo counts visible rows from 1. With id 2 filtered out the rows are 1, 3, 4, 5, so the
    // third is id 4.
    ds.SetRecNo(3);   // id 4
    const TBookmark b = ds.GetBookmark();
    // Walks to the end so that the return to id 4 can only come from the bookmark.
    for (ds.First(); !ds.Eof(); ds.Next()) {}
    ds.GotoBookmark(b);
    EXPECT_EQ(CurrentId(ds), 4);
    EXPECT_EQ(ds.RecNo(), 3);
    // The bookmark value 1 is the zero-based row in the recordset, not a position among visible
    // rows, so it keeps its meaning when the filter changes.
    EXPECT_FALSE(ds.BookmarkValid(1));   // id 2 is hidden
    // A refused jump throws and leaves the cursor where it was, as the next check shows.
    EXPECT_THROW(ds.GotoBookmark(1), EDatabaseError);
    EXPECT_EQ(CurrentId(ds), 4);
}

// ---------------------------------------------------------------------------
// Fields

TEST(Fields, NamesIgnoreCaseAndPositionsAreChecked) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Accounts());
    EXPECT_EQ(ds.FieldCount(), 3);
    // Compares pointers: looking up by name and by position must give the same TField object.
    EXPECT_EQ(ds.FieldByName("VC_EAS_NAME"), ds.Fields()[0]);
    EXPECT_EQ(ds.FindField("En_Fa")->Index(), 1);
    EXPECT_EQ(ds.FindField("nope"), nullptr);
    try {
        ds.FieldByName("nope");
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "找不到字段“nope”");
    }
    EXPECT_EQ(ds.Fields()[2]->AsString(), "1");
    EXPECT_THROW(ds.Fields()[3], EDatabaseError);
    EXPECT_THROW(ds.Fields()[-1], EDatabaseError);
}

// A caller keeps TField pointers as long as the generation stays: every step that
// makes the fields anew must change it, and no two datasets share one.
TEST(Fields, GenerationChangesWhenTheFieldsAreMadeAnew) {
    TADODataSet ds(nullptr), other(nullptr);
    // Both are read before anything is opened, so even two unopened datasets must have different,
    // nonzero generations.
    std::vector<uint64_t> seen = {ds.FieldsGeneration(), other.FieldsGeneration()};
    _RecordsetPtr rs = Accounts();
    ds.SetRecordset(rs);
    seen.push_back(ds.FieldsGeneration());
    ds.Edit();
    ds.FieldByName("en_fa")->SetAsFloat(9);
    ds.Post();
    ds.Locate("vc_eas_name", Variant("b"), loCaseInsensitive);
    EXPECT_EQ(ds.FieldsGeneration(), seen.back());   // editing and moving keep the fields
    ds.Close();
    seen.push_back(ds.FieldsGeneration());
    // The same recordset as before still counts as new, because opening makes the TField objects
    // anew.
    ds.SetRecordset(rs);
    seen.push_back(ds.FieldsGeneration());
    ds.SetRecordset(Accounts());
    seen.push_back(ds.FieldsGeneration());
    other.SetRecordset(rs);
    seen.push_back(other.FieldsGeneration());
    // Compares every pair of the seven generations, so an earlier number coming back is caught as
    // well as a repeat in a row.
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NE(seen[i], 0u) << i;
        for (size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
    }
}

TEST(Fields, ReadNullsAsEmptyAndZeroAndConvertTexts) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("t", ftString), Def("f", ftFloat), Def("b", ftBoolean)},
                                  {{N(), N(), N()}, {"12.5", -3.25, true}, {"abc", 1e20, false}}));
    // Fetched once and used on all three rows: a TField reads whatever row is current and stays
    // valid while the cursor moves.
    TField* t = ds.FieldByName("t");
    TField* f = ds.FieldByName("f");
    EXPECT_TRUE(t->IsNull());
    EXPECT_EQ(t->AsString(), "");
    EXPECT_EQ(t->AsFloat(), 0);
    EXPECT_EQ(f->AsFloat(), 0);
    // AsFloat alone cannot tell a null from a stored zero; AsVariant or IsNull has to be asked.
    EXPECT_TRUE(f->AsVariant().IsNull());
    EXPECT_EQ(f->DisplayText(), "");
    ds.Next();
    EXPECT_EQ(t->AsFloat(), 12.5);
    EXPECT_EQ(f->AsString(), "-3.25");
    EXPECT_EQ(f->AsVariant(), Variant(-3.25));
    EXPECT_EQ(ds.FieldByName("b")->AsString(), "True");
    ds.Next();
    // Only null reads as zero. Text that is not a number throws when asked for as one.
    EXPECT_THROW(t->AsFloat(), EConvertError);
    EXPECT_EQ(f->AsString(), "1E20");
    EXPECT_FALSE(ds.FieldByName("b")->AsBoolean());
}

TEST(Fields, WritingNeedsEditOrInsertAndConvertsToTheFieldType) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("t", ftString), Def("f", ftFloat)}, {{"x", 1.0}}));
    TField* f = ds.FieldByName("f");
    try {
        // The dataset was just opened and is in browse state, so the write must throw before it
        // changes anything.
        f->SetAsFloat(2);
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "数据集不在编辑或插入状态");
    }
    ds.Edit();
    f->SetAsVariant(Variant("7.5"));
    // The text is converted when it is written, not when it is posted, so the field already holds
    // a Double here.
    EXPECT_EQ(f->Value().VarType(), TVarType::Double);
    EXPECT_EQ(f->AsFloat(), 7.5);
    // A comma is not taken as a decimal separator.
    EXPECT_THROW(f->SetAsString("1,5"), EConvertError);
    f->SetAsString("");   // clears a numeric field
    EXPECT_TRUE(f->IsNull());
    ds.FieldByName("t")->SetAsFloat(0.1);
    EXPECT_EQ(ds.FieldByName("t")->AsString(), "0.1");
    EXPECT_EQ(ds.Recordset()->Get(0, 1), Variant(1.0));   // not written before Post
    ds.Post();
    EXPECT_TRUE(ds.Recordset()->Get(0, 1).IsNull());
    EXPECT_EQ(ds.Recordset()->Get(0, 0), Variant("0.1"));
}

struct DisplayCase {
    Variant value;
    const char* text;
};

// The parameter holds one value and the exact text expected for it; a fresh one-row dataset is
// made for each case.
class DisplayTexts : public ::testing::TestWithParam<DisplayCase> {};

// Every amount of the views is shown through this one format.
TEST_P(DisplayTexts, AmountFormat) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("en_x", ftFloat)}, {{GetParam().value}}));
    TField* f = ds.FieldByName("en_x");
    f->SetDisplayFormat("#,##0.00###");
    EXPECT_EQ(f->DisplayText(), GetParam().text);
}

// The format shows at least two and at most five decimals: 0.123456 rounds to 0.12346, 123.4 is
// filled up to 123.40, and 2.5e-7 vanishes into 0.00. A null gives empty text and not a zero.
INSTANTIATE_TEST_SUITE_P(Values, DisplayTexts,
                         ::testing::Values(DisplayCase{-1234.5, "-1,234.50"}, DisplayCase{-0.001, "-0.001"},
                                           DisplayCase{0.123456, "0.12346"}, DisplayCase{2.5e-7, "0.00"},
                                           DisplayCase{0.0, "0.00"}, DisplayCase{123.4, "123.40"},
                                           DisplayCase{1e15, "1,000,000,000,000,000.00"},
                                           DisplayCase{-98765432101.25, "-98,765,432,101.25"},
                                           DisplayCase{Variant::Null(), ""}));

TEST(Fields, DisplayTextWithoutAFormatIsTheGeneralForm) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("f", ftFloat), Def("i", ftInteger), Def("t", ftString)}, {{1234.5, 42, "1234.5"}}));
    EXPECT_EQ(ds.FieldByName("f")->DisplayText(), "1234.5");
    ds.FieldByName("i")->SetDisplayFormat("#,##0.00");
    // The display format works on integer fields too, so 42 is shown with two decimals.
    EXPECT_EQ(ds.FieldByName("i")->DisplayText(), "42.00");
    ds.FieldByName("t")->SetDisplayFormat("#,##0.00");   // not a number field: the text as it is
    EXPECT_EQ(ds.FieldByName("t")->DisplayText(), "1234.5");
}

// ---------------------------------------------------------------------------
// Editing

TEST(Editing, PostCancelAndStates) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Accounts());
    ds.Edit();
    EXPECT_EQ(ds.State(), dsEdit);
    ds.FieldByName("en_fa")->SetAsFloat(99);
    // Cancel drops the pending 99, so the field reads the stored 1 again.
    ds.Cancel();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("en_fa")->AsFloat(), 1);

    ds.Edit();
    ds.FieldByName("en_fa")->SetAsFloat(99);
    ds.Next();   // moving posts the pending edit
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.Recordset()->Get(0, 1), Variant(99.0));

    ds.Append();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("id")->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 7);
    EXPECT_EQ(ds.RecNo(), 7);   // the new row is added at the end
    // The insert was already posted and the dataset is back in browse state, so there is nothing
    // to post.
    EXPECT_THROW(ds.Post(), EDatabaseError);

    ds.Insert();
    ds.First();   // nothing written: the insert is dropped
    EXPECT_EQ(ds.RecordCount(), 7);

    ds.SetRecNo(2);
    ds.Delete();
    EXPECT_EQ(ds.RecordCount(), 6);
    // After a delete the row that followed becomes current: id 2 is gone and id 3 takes its
    // position.
    EXPECT_EQ(CurrentId(ds), 3);
}

// An edit reads the values written so far and the row's own for the rest, and leaves
// nothing of one edit for the next, whether it was posted or cancelled.
TEST(Editing, AnEditReadsWhatItWroteAndTheRowForTheRest) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Accounts());
    // Both pointers are reused over several edits, posts and cancels below, none of which makes
    // the fields anew.
    TField* name = ds.FieldByName("vc_eas_name");
    TField* fa = ds.FieldByName("en_fa");
    ds.Edit();
    fa->SetAsFloat(10);
    EXPECT_EQ(fa->AsFloat(), 10);
    EXPECT_EQ(name->AsString(), "A");
    EXPECT_EQ(ds.Recordset()->Get(0, 1), Variant(1.0));   // the row is untouched until the post
    fa->SetAsFloat(11);                                    // written twice: the last counts
    ds.Post();
    EXPECT_EQ(ds.Recordset()->Get(0, 1), Variant(11.0));
    EXPECT_EQ(ds.Recordset()->Get(0, 0), Variant("A"));

    ds.Edit();
    EXPECT_EQ(fa->AsFloat(), 11);   // not the value the last post left in the buffer
    name->SetAsString("Z");
    ds.Cancel();
    ds.Edit();
    EXPECT_EQ(name->AsString(), "A");   // the cancelled text is gone
    ds.Post();
    EXPECT_EQ(ds.Recordset()->Get(0, 0), Variant("A"));

    ds.Next();
    ds.Edit();
    // Clear counts as a written value, so Post must store the null instead of treating the field
    // as untouched; the amount, not written in this edit, keeps its 2.
    name->Clear();
    EXPECT_TRUE(name->IsNull());
    EXPECT_EQ(fa->AsFloat(), 2);
    ds.Post();
    EXPECT_TRUE(ds.Recordset()->Get(1, 0).IsNull());
    EXPECT_EQ(ds.Recordset()->Get(1, 1), Variant(2.0));
    // Two names are now null, those of ids 2 and 6, and Locate returns the first in row order.
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant::Null()));
    EXPECT_EQ(CurrentId(ds), 2);

    // Another recordset with fewer fields: an edit there starts clean.
    ds.SetRecordset(MakeRecordset({Def("id", ftInteger)}, {{5}}));
    ds.Edit();
    EXPECT_EQ(ds.FieldByName("id")->AsInteger(), 5);
    ds.Post();
    EXPECT_EQ(ds.Recordset()->Get(0, 0), Variant(int64_t{5}));
}

TEST(Editing, EditOnAnEmptyDatasetInserts) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("id", ftInteger)}, {}));
    EXPECT_TRUE(ds.IsEmpty());
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("id")->SetAsInteger(1);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);
    // An empty open dataset turns Edit into an insert, but one that was never opened has no fields
    // to insert into and throws.
    EXPECT_THROW(TADODataSet(nullptr).Edit(), EDatabaseError);
}

// ---------------------------------------------------------------------------
// Locate

TEST(Locate, FindsTheFirstRowInOrderWithCaseIgnoredAndTheWholeValue) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Accounts());
    struct Case { const char* key; TLocateOptions opts; int id; };
    // The same letter gives different rows depending on the options: "a" finds id 1 when case is
    // ignored and id 3 when it counts. Blanks are significant, so "a " matches nothing and " a"
    // only id 5. The empty key does not match the null name in row 6.
    const Case cases[] = {{"a", loCaseInsensitive, 1}, {"A", loCaseInsensitive, 1}, {"a", 0, 3},
                          {"B", 0, 4},                 {"b", loCaseInsensitive, 2}, {" a", loCaseInsensitive, 5},
                          {"", loCaseInsensitive, -1}, {"a ", loCaseInsensitive, -1}, {"ab", loCaseInsensitive, -1},
                          {" A", loCaseInsensitive | loPartialKey, 5}};
    for (const Case& c : cases) {
        // Starts on the last row each time, so a hit shows that the search begins at the first row
        // and not at the cursor, and a miss shows that the cursor did not move.
        ds.SetRecNo(6);
        const bool found = ds.Locate("VC_EAS_NAME", Variant(c.key), c.opts);
        EXPECT_EQ(found, c.id > 0) << "'" << c.key << "'";
        EXPECT_EQ(CurrentId(ds), found ? c.id : 6) << "'" << c.key << "'";   // not found: the cursor stays
    }
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant::Null()));
    EXPECT_EQ(CurrentId(ds), 6);
    EXPECT_TRUE(ds.Locate("en_fa", Variant(3)));   // numbers by value
    EXPECT_EQ(CurrentId(ds), 3);
    // The key is converted to the field's type, so the text "4" finds the integer 4. A key that
    // cannot be converted throws instead of reporting no match.
    EXPECT_TRUE(ds.Locate("id", Variant("4")));
    EXPECT_EQ(CurrentId(ds), 4);
    EXPECT_THROW(ds.Locate("en_fa", Variant("x")), EConvertError);
    EXPECT_THROW(ds.Locate("missing", Variant("x")), EDatabaseError);
}

TEST(Locate, StaysRightAfterEditsInsertsAndDeletes) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Accounts());
    ASSERT_TRUE(ds.Locate("vc_eas_name", Variant("b"), loCaseInsensitive));   // builds the index
    EXPECT_EQ(CurrentId(ds), 2);

    ds.Edit();   // rename row 2: "b" now first found at row 4
    ds.FieldByName("vc_eas_name")->SetAsString("Renamed");
    ds.Post();
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant("b"), loCaseInsensitive));
    EXPECT_EQ(CurrentId(ds), 4);
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant("RENAMED"), loCaseInsensitive));
    EXPECT_EQ(CurrentId(ds), 2);

    ds.Insert();
    ds.FieldByName("vc_eas_name")->SetAsString("新账套");
    // The new row goes to the end, so id 7 stands in row 7 and comes after any earlier row given
    // the same name.
    ds.FieldByName("id")->SetAsInteger(7);
    ds.Post();
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant("新账套"), loCaseInsensitive));
    EXPECT_EQ(CurrentId(ds), 7);

    // An edit that gives an earlier row the key of a later one: the earlier row wins.
    ds.SetRecNo(1);
    ds.Edit();
    ds.FieldByName("vc_eas_name")->SetAsString("新账套");
    // Locate in edit state posts first, and sees the posted value.
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant("新账套"), loCaseInsensitive));
    EXPECT_EQ(CurrentId(ds), 1);

    ds.Delete();   // row ids shift down after a delete
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant("新账套"), loCaseInsensitive));
    EXPECT_EQ(CurrentId(ds), 7);
    // With case counting, "B" is still in id 4, which has moved up to row 3. An index left with
    // the old row numbers would land on a wrong row.
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant("B"), 0));
    EXPECT_EQ(CurrentId(ds), 4);
}

TEST(Locate, SeesOnlyVisibleRows) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Accounts());
    ds.SetFilter("id > 1");
    ds.SetFiltered(true);
    // Id 1 also matches but is hidden by the filter, so the answer is id 3, the second visible row
    // after id 2.
    EXPECT_TRUE(ds.Locate("vc_eas_name", Variant("A"), loCaseInsensitive));
    EXPECT_EQ(CurrentId(ds), 3);
    EXPECT_EQ(ds.RecNo(), 2);
}

// Random edits, inserts and deletes, each followed by Locate of every key, checked
// against a plain search of the rows.
TEST(Locate, AgreesWithAPlainSearchThroughRandomChanges) {
    std::mt19937 rng(12345);
    // The names include pairs differing only in case, one with a trailing blank, and an empty
    // text, so exact and case-ignoring searches often disagree.
    const char* names[] = {"Alpha", "ALPHA", "beta", "Gamma", "gamma ", "账套一", "账套二", "", "x"};
    _RecordsetPtr rs = TRecordset::Create({Def("name", ftString), Def("id", ftInteger)});
    for (int i = 0; i < 40; ++i) {
        // Rows are filled directly in the recordset before the dataset gets it, so no edit or post
        // is involved yet.
        auto row = rs->Row(rs->AppendRow());
        row[0] = names[rng() % 9];
        row[1] = i;
    }
    TADODataSet ds(nullptr);
    ds.SetRecordset(rs);
    // The starting rows use ids 0 to 39, so counting from 100 keeps each id unique and the row
    // found can be identified by it.
    int nextId = 100;
    for (int step = 0; step < 300; ++step) {
        const unsigned action = rng() % 4;
        // RecordCount must not be zero here. Deletes happen only while there are more than 5 rows,
        // so the table never drops below 5.
        ds.SetRecNo(1 + static_cast<int>(rng() % static_cast<unsigned>(ds.RecordCount())));
        if (action == 0) {
            ds.Insert();
            ds.FieldByName("id")->SetAsInteger(nextId++);
            // About one insert in five leaves the name unwritten, which puts nulls among the rows.
            if (rng() % 5) ds.FieldByName("name")->SetAsString(names[rng() % 9]);
            ds.Post();
        } else if (action == 1 && ds.RecordCount() > 5) {
            ds.Delete();
        } else {
            ds.Edit();
            if (rng() % 6 == 0) ds.FieldByName("name")->Clear();
            else ds.FieldByName("name")->SetAsString(names[rng() % 9]);
            ds.Post();
        }
        for (const char* key : names) {
            for (TLocateOptions opts : {TLocateOptions{0}, TLocateOptions{loCaseInsensitive}}) {
                int expected = -1;
                // The reference result: the first row whose name matches, skipping nulls. It reads
                // the same recordset the dataset works on, so each change above has to be posted
                // before this point.
                for (size_t r = 0; r < rs->RowCount() && expected < 0; ++r) {
                    const Variant& v = rs->Get(r, 0);
                    if (v.IsNull()) continue;
                    if (opts ? SameText(v.StrRef(), key) : v.StrRef() == key) expected = static_cast<int>(rs->Get(r, 1).IntRef());
                }
                const bool found = ds.Locate("name", Variant(key), opts);
                ASSERT_EQ(found, expected >= 0) << "step " << step << " key '" << key << "'";
                if (found) {
                    ASSERT_EQ(CurrentId(ds), expected) << "step " << step << " key '" << key << "'";
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Data sources and notifications

struct Recorder {
    std::vector<TDataEvent> events;
    int token = 0;
    void Attach(TDataSource& src) {
        // The callback captures this, so a Recorder must not be copied or moved while it is
        // subscribed.
        token = src.Subscribe([this](TDataEvent e) { events.push_back(e); });
    }
};

TEST(Notifications, EditAndInsertNotifyOnceWhenPosted) {
    TADODataSet ds(nullptr);
    TDataSource src(nullptr);
    src.SetDataSet(&ds);
    Recorder rec;
    rec.Attach(src);
    ds.SetRecordset(Accounts());
    // Opening produces a single ActiveChanged with no DataChanged or Scrolled beside it.
    EXPECT_EQ(rec.events, (std::vector<TDataEvent>{TDataEvent::ActiveChanged}));

    rec.events.clear();
    ds.Edit();
    // Five writes to one field and one to another: none of them may raise an event before the
    // post.
    for (int i = 0; i < 5; ++i) ds.FieldByName("en_fa")->SetAsFloat(i);
    ds.FieldByName("vc_eas_name")->SetAsString("z");
    EXPECT_TRUE(rec.events.empty());
    ds.Post();
    EXPECT_EQ(rec.events, (std::vector<TDataEvent>{TDataEvent::DataChanged}));

    rec.events.clear();
    ds.Insert();
    ds.FieldByName("id")->SetAsInteger(9);
    ds.FieldByName("en_fa")->SetAsFloat(9);
    EXPECT_TRUE(rec.events.empty());
    ds.Post();
    EXPECT_EQ(rec.events, (std::vector<TDataEvent>{TDataEvent::DataChanged}));

    rec.events.clear();
    // The insert left the cursor on row 7, so Prior really moves and gives Scrolled; Close then
    // adds ActiveChanged and nothing else.
    ds.Prior();   // the posted row is the last one
    ds.Close();
    EXPECT_EQ(rec.events, (std::vector<TDataEvent>{TDataEvent::Scrolled, TDataEvent::ActiveChanged}));
}

TEST(Notifications, DisabledControlsHearOneEventWhenTheLastEnableComes) {
    TADODataSet ds(nullptr);
    TDataSource src(nullptr);
    src.SetDataSet(&ds);
    ds.SetRecordset(Accounts());
    Recorder rec;
    rec.Attach(src);

    // Disabling is counted: two calls need two enables, and the first EnableControls below brings
    // no event.
    ds.DisableControls();
    ds.DisableControls();
    for (ds.First(); !ds.Eof(); ds.Next()) {
        ds.Edit();
        ds.FieldByName("en_fa")->SetAsFloat(0);
        ds.Post();
    }
    ds.EnableControls();
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(ds.ControlsDisabled());
    ds.EnableControls();
    // Six rows were posted and the cursor moved many times, yet one DataChanged stands for all of
    // it, with no separate Scrolled.
    EXPECT_EQ(rec.events, (std::vector<TDataEvent>{TDataEvent::DataChanged}));

    rec.events.clear();
    ds.DisableControls();
    // Moves without a data change are also merged, two of them into one Scrolled.
    ds.Next();
    ds.Prior();
    ds.EnableControls();
    EXPECT_EQ(rec.events, (std::vector<TDataEvent>{TDataEvent::Scrolled}));

    rec.events.clear();
    ds.DisableControls();
    ds.EnableControls();   // nothing happened: nothing to tell
    EXPECT_TRUE(rec.events.empty());
}

TEST(Notifications, ListenersMayUnsubscribeWhileCalledAndSourcesOutliveDatasets) {
    TDataSource src(nullptr);
    std::vector<int> calls;
    // Declared ahead and captured by reference, because the first listener needs the token of the
    // second, which exists only after the next subscription.
    int second = 0;
    const int first = src.Subscribe([&](TDataEvent) {
        calls.push_back(1);
        src.Unsubscribe(second);
    });
    second = src.Subscribe([&](TDataEvent) { calls.push_back(2); });
    {
        TADODataSet ds(nullptr);
        src.SetDataSet(&ds);   // tells ActiveChanged
        EXPECT_EQ(src.DataSet(), &ds);
        ds.SetRecordset(Accounts());
        EXPECT_EQ(src.State(), dsBrowse);
    }
    EXPECT_EQ(src.DataSet(), nullptr);
    EXPECT_EQ(src.State(), dsInactive);
    // Three events reach the first listener: attaching the dataset, opening it, and its
    // destruction at the end of the block. The second was removed during the first event before
    // its turn came, so no 2 appears.
    EXPECT_EQ(calls, (std::vector<int>{1, 1, 1}));
    src.Unsubscribe(first);
}

TEST(Notifications, OwnedComponentsGoInAnyOrder) {
    TComponent owner(nullptr);
    // The owner destroys these three, so they are not deleted by hand, and the pointers must not
    // be used after DestroyComponents.
    auto* src = new TDataSource(&owner);
    auto* ds = new TADODataSet(&owner);
    auto* conn = new TADOConnection(&owner);
    src->SetDataSet(ds);
    ds->SetRecordset(Accounts());
    conn->Open();
    EXPECT_TRUE(conn->Connected());
    conn->Close();
    EXPECT_FALSE(conn->Connected());
    owner.DestroyComponents();   // the dataset goes before the data source that shows it
    EXPECT_EQ(owner.ComponentCount(), 0);
}

}  // namespace
