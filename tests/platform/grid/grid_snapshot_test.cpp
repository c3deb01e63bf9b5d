/*
 * Checks what a grid hands out as a snapshot: header cells with their spans, columns, and rows of
 * values, texts and colours. The fixture wires a dataset through a data source to the grid;
 * reading rows from a snapshot then moves the dataset's cursor from row to row, asks
 * OnGetCellParams for the colours and puts the cursor back. Snapshot rows count from 0 while the
 * dataset's RecNo counts from 1, so RecNo 3 is row 2. Settings such as number texts belong to one
 * snapshot, whereas its row count follows the dataset as it is filtered or closed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/grid/db_grid_eh.h"
#include "platform/vcl/application.h"
#include "platform/vcl/ui_backend.h"

namespace {

// Values are matched to fields by position, so a row may hold fewer values than there are
// definitions but must not hold more. The row obtained from AppendRow's index writes through to
// the recordset; nothing has to be stored back.
_RecordsetPtr MakeRecordset(std::vector<TFieldDef> defs, const std::vector<std::vector<Variant>>& rows) {
    _RecordsetPtr rs = TRecordset::Create(std::move(defs));
    for (const auto& values : rows) {
        auto row = rs->Row(rs->AppendRow());
        for (size_t i = 0; i < values.size(); ++i) row[i] = values[i];
    }
    return rs;
}

struct ColumnSpec {
    const char* caption;
    // Shown unless a case says otherwise, so a spec can be written as a bare caption.
    bool visible = true;
};

// Everything hangs off one root component, which owns the dataset, the source and the grid, so a
// test creates no cleanup of its own. The recording backend keeps message boxes for inspection.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override { SetUiBackend(&ui); }
    void TearDown() override {
        // The components go first, while the backend is still installed; the backend is then unset
        // before the fixture, and with it ui, is destroyed, so no pointer to a dead object stays
        // behind.
        root->Free();
        SetUiBackend(nullptr);
    }

    // Has to be declared ahead of the three components below: members are initialised in
    // declaration order, and each of those takes root as its owner.
    TComponent* root = new TComponent(nullptr);
    TADODataSet* ds = new TADODataSet(root);
    TDataSource* src = new TDataSource(root);
    TDBGridEh* grid = new TDBGridEh(root);
    RecordingUiBackend ui;

    // Columns with captions only, for the header tests; no field name or data source is needed
    // there.
    void Columns(std::initializer_list<ColumnSpec> columns) {
        for (const ColumnSpec& s : columns) {
            TColumnEh* c = grid->Columns().Add();
            c->Title().SetCaption(s.caption);
            c->SetVisible(s.visible);
        }
    }

    // A dataset of `n` rows: name "r<i>", amount i, diff non-zero on every third row.
    void Rows(int n) {
        std::vector<std::vector<Variant>> rows;
        // For n = 4 the diffs are 1, 0, 0, 1, so rows 0 and 3 are the ones a highlighting handler
        // picks.
        for (int i = 0; i < n; ++i)
            rows.push_back({Variant(String("r") + IntToStr(i)), Variant(double(i)), Variant(double(i % 3 == 0 ? 1 : 0))});
        ds->SetRecordset(MakeRecordset({{"name", ftString}, {"amount", ftFloat}, {"diff", ftFloat}}, rows));
        src->SetDataSet(ds);
        grid->SetDataSource(src);
        // The columns are added to whatever the grid already has, so a second call in one test
        // would double them. Tests that add a column afterwards find it at index 3.
        for (const char* f : {"name", "amount", "diff"}) {
            TColumnEh* c = grid->Columns().Add();
            c->SetFieldName(f);
            c->Title().SetCaption(f);
        }
    }
};

// "text@row,col+colspan x rowspan" per header cell, line by line.
std::vector<String> Describe(const TGridSnapshot& snap) {
    std::vector<String> out;
    for (const auto& line : snap.HeaderRows())
        for (const TGridHeaderCell& h : line)
            out.push_back(h.Text + "@" + IntToStr(h.Row) + "," + IntToStr(h.Column) + "+" + IntToStr(h.ColSpan) + "x" +
                          IntToStr(h.RowSpan));
    return out;
}

// One layout of titles and the cells it should give, in the order Describe lists them: the whole
// upper line first, then the next. With multi off, a bar in a caption is plain text.
struct HeaderCase {
    const char* name;
    std::vector<ColumnSpec> columns;
    bool multi;
    std::vector<String> expected;
};

// Takes the grid from the fixture and the layout from the parameter, so each case starts with a
// grid that has no columns.
class HeaderTest : public GridTest, public ::testing::WithParamInterface<HeaderCase> {};

// Column positions in the result count shown columns only. In shown_middle_other_group "c" has no
// lower part and so reaches down two lines, while the two "a" cells stay one column wide on either
// side of it.
TEST_P(HeaderTest, SpansFollowVisibleNeighbours) {
    const HeaderCase& c = GetParam();
    for (const ColumnSpec& s : c.columns) {
        TColumnEh* col = grid->Columns().Add();
        col->Title().SetCaption(s.caption);
        col->SetVisible(s.visible);
    }
    grid->SetUseMultiTitle(c.multi);
    EXPECT_EQ(Describe(grid->Snapshot()), c.expected);
}

// The rules the cases fix: neighbouring shown columns share an upper cell when their upper parts
// are equal, a title with fewer parts spans the lines left below it, and sharing stops where a
// part further up differs. In deeper_titles "y" under "a" and "y" under "b" therefore stay two
// cells although they touch.
INSTANTIATE_TEST_SUITE_P(
    Titles, HeaderTest,
    ::testing::Values(
        HeaderCase{"measure_groups",
                   {{"类别"}, {"成本|金蝶EAS"}, {"成本|自营"}, {"成本|差额"}, {"估值增值|金蝶EAS"}, {"估值增值|自营"}},
                   true,
                   {"类别@0,0+1x2", "成本@0,1+3x1", "估值增值@0,4+2x1", "金蝶EAS@1,1+1x1", "自营@1,2+1x1",
                    "差额@1,3+1x1", "金蝶EAS@1,4+1x1", "自营@1,5+1x1"}},
        // A hidden middle column of the same group: the group spans what is left.
        HeaderCase{"hidden_middle_same_group",
                   {{"a|x"}, {"a|y", false}, {"a|z"}},
                   true,
                   {"a@0,0+2x1", "x@1,0+1x1", "z@1,1+1x1"}},
        // Hiding the column between two equal upper parts makes them neighbours.
        HeaderCase{"hidden_middle_other_group",
                   {{"a|x"}, {"b|y", false}, {"a|z"}},
                   true,
                   {"a@0,0+2x1", "x@1,0+1x1", "z@1,1+1x1"}},
        // A shown column between them keeps them apart.
        HeaderCase{"shown_middle_other_group",
                   {{"a|x"}, {"c"}, {"a|z"}},
                   true,
                   {"a@0,0+1x1", "c@0,1+1x2", "a@0,2+1x1", "x@1,0+1x1", "z@1,2+1x1"}},
        // The own-figures layout: every title one line, written as it is.
        HeaderCase{"multi_title_off",
                   {{"类别"}, {"成本|金蝶EAS", false}, {"成本|自营"}, {"成本"}},
                   false,
                   {"类别@0,0+1x1", "成本|自营@0,1+1x1", "成本@0,2+1x1"}},
        HeaderCase{"no_bar_one_line", {{"a"}, {"b"}}, true, {"a@0,0+1x1", "b@0,1+1x1"}},
        // Equal lower parts under different upper parts are separate cells.
        HeaderCase{"deeper_titles",
                   {{"a|x|1"}, {"a|x|2"}, {"a|y|3"}, {"b|y|4"}},
                   true,
                   {"a@0,0+3x1", "b@0,3+1x1", "x@1,0+2x1", "y@1,2+1x1", "y@1,3+1x1", "1@2,0+1x1", "2@2,1+1x1",
                    "3@2,2+1x1", "4@2,3+1x1"}}),
    [](const auto& info) { return String(info.param.name); });

// Column 1 is hidden, so the snapshot's column 1 is the grid's column 2. Indices into the two
// lists must not be mixed once anything is hidden.
TEST_F(GridTest, HeaderAndColumnsFollowOptionsAndVisibility) {
    Columns({{"a|x"}, {"a|y", false}, {"b"}});
    grid->Columns()[0]->SetWidth(120);
    grid->Columns()[2]->SetAlignment(taCenter);
    grid->Columns()[2]->Title().SetAlignment(taRightJustify);
    grid->SetUseMultiTitle(true);

    TGridSnapshot shown = grid->Snapshot();
    ASSERT_EQ(shown.ColumnCount(), 2);
    EXPECT_EQ(shown.Columns()[0].Width, 120);
    EXPECT_EQ(shown.Columns()[1].Caption, "b");
    EXPECT_EQ(shown.Columns()[1].Alignment, taCenter);
    EXPECT_EQ(shown.HeaderRows()[0][1].Alignment, taRightJustify);   // "b" reaches down: its own title
    EXPECT_EQ(shown.HeaderRows()[0][0].Alignment, taCenter);         // an upper part

    // Asking with true takes hidden columns in as well: "a" now spans two columns and "b" moves
    // from position 1 to 2.
    EXPECT_EQ(Describe(grid->Snapshot(true)),
              (std::vector<String>{"a@0,0+2x1", "b@0,2+1x2", "x@1,0+1x1", "y@1,1+1x1"}));

    TGridOptions o = grid->Options();
    // Without the titles option there are no header lines at all, not one empty line.
    grid->SetOptions(o.Exclude(dgTitles));
    EXPECT_TRUE(grid->Snapshot().HeaderRows().empty());
}

// The two counters tell a viewer what is out of date: the layout counter moves for columns and
// titles, the data counter for posted values. Only growth is checked, not by how much, so a change
// may count more than once.
TEST_F(GridTest, LayoutAndDataChangesReachThePeerCounters) {
    Rows(3);
    const uint64_t layout = grid->LayoutVersion(), data = grid->DataVersion();
    grid->Columns()[0]->Title().SetCaption("name");   // equal: no change
    EXPECT_EQ(grid->LayoutVersion(), layout);
    grid->Columns()[0]->SetVisible(false);
    EXPECT_GT(grid->LayoutVersion(), layout);
    ds->Edit();
    ds->FieldByName("amount")->SetAsFloat(9);
    ds->Post();
    EXPECT_GT(grid->DataVersion(), data);
    // Reading rows moves the cursor but is no data change.
    const uint64_t before = grid->DataVersion();
    // Row 2 can only be read by moving the cursor. If that counted as a data change, a viewer that
    // repaints on each change would set off its own next repaint.
    grid->Snapshot().Row(2);
    EXPECT_EQ(grid->DataVersion(), before);
}

// No alignment is set on the columns, so text falls to the left and a float to the right.
TEST_F(GridTest, DefaultCellAlignmentFollowsFieldType) {
    Rows(1);
    TGridSnapshot snap = grid->Snapshot();
    EXPECT_EQ(snap.Columns()[0].Alignment, taLeftJustify);
    EXPECT_EQ(snap.Columns()[1].Alignment, taRightJustify);
}

// The event handler looks at the dataset and not at a row passed to it, which is why the cursor
// must stand on the row being read. Afterwards the record number and both end flags must be as
// before.
TEST_F(GridTest, CellEventSeesEachRowAsCurrentRecordAndCursorIsRestored) {
    Rows(5);
    std::vector<String> seen;
    grid->OnGetCellParams = [&](TObject* sender, TColumnEh* column, TFont*, TColor&, TGridDrawState) {
        EXPECT_EQ(sender, grid);
        seen.push_back(column->FieldName() + "=" + ds->FieldByName("name")->AsString());
    };
    struct Start { const char* name; std::function<void()> place; int recNo; bool eof, bof; };
    // The third start needs more than the record number to be restored: Last and then Next leave
    // RecNo at 5 but set Eof, and a plain return to record 5 would lose that flag.
    const std::vector<Start> starts = {
        {"first", [&] { ds->First(); }, 1, false, true},
        {"middle", [&] { ds->SetRecNo(3); }, 3, false, false},
        {"past_the_end", [&] { ds->Last(); ds->Next(); }, 5, true, false},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        s.place();
        // Cleared after placing the cursor, so that the list holds only what reading the row asks
        // for.
        seen.clear();
        TGridSnapshot snap = grid->Snapshot();
        TGridRow row = snap.Row(1);
        // One row of three columns gives three calls, left to right, with "r1" current in each of
        // them.
        EXPECT_EQ(seen, (std::vector<String>{"name=r1", "amount=r1", "diff=r1"}));
        EXPECT_EQ(row.Cells[0].Text, "r1");
        EXPECT_EQ(row.Index, 1);
        EXPECT_EQ(ds->RecNo(), s.recNo);
        EXPECT_EQ(ds->Eof(), s.eof);
        EXPECT_EQ(ds->Bof(), s.bof);

        seen.clear();
        std::vector<int> walked;
        // The arguments are the first row and a count, not a first and a last: 2 and 3 give rows
        // 2, 3 and 4, and three rows of three columns make nine calls.
        snap.ReadRows(2, 3, [&](const TGridRow& r) { walked.push_back(r.Index); return true; });
        EXPECT_EQ(walked, (std::vector<int>{2, 3, 4}));
        EXPECT_EQ(seen.size(), 9u);
        EXPECT_EQ(seen.back(), "diff=r4");
        EXPECT_EQ(ds->RecNo(), s.recNo);
        EXPECT_EQ(ds->Eof(), s.eof);
        EXPECT_EQ(ds->Bof(), s.bof);
    }
}

// Other listeners on the data source must not take the snapshot's walk for the user scrolling.
TEST_F(GridTest, CursorMovesOfTheSnapshotAreNotScrollsOfTheGrid) {
    Rows(4);
    int scrolls = 0;
    // The comparison adds 1 for a scroll and 0 for other events.
    src->Subscribe([&](TDataEvent e) { scrolls += e == TDataEvent::Scrolled; });
    const uint64_t layout = grid->LayoutVersion();
    grid->Snapshot().ReadRows(0, 4, [](const TGridRow&) { return true; });
    EXPECT_LE(scrolls, 1);   // held while reading, at most one at the end
    EXPECT_EQ(grid->LayoutVersion(), layout);
}

// The cursor has to be set again before each cell. Otherwise the first call would leave it on
// "r0", and the second cell of row 1 would be coloured for the wrong record.
TEST_F(GridTest, HandlerMovingTheCursorDoesNotShiftLaterCells) {
    Rows(3);
    grid->OnGetCellParams = [&](TObject*, TColumnEh*, TFont*, TColor& bg, TGridDrawState) {
        if (ds->FieldByName("name")->AsString() == "r1") bg = clYellow;
        ds->First();
    };
    TGridRow row = grid->Snapshot().Row(1);
    for (const TGridCell& c : row.Cells) EXPECT_TRUE(c.Highlighted);
    // The values are guarded too: diff is 0 in row 1 but 1 in row 0, so a "1" here would mean the
    // cell was read from the row the handler moved to.
    EXPECT_EQ(row.Cells[2].Text, "0");
}

// Highlighted is the result of comparing the background after the event with the one before, not
// something a handler sets itself.
TEST_F(GridTest, HighlightFlagIsSetWhereTheEventChangedTheBackground) {
    Rows(4);
    grid->OnGetCellParams = [&](TObject*, TColumnEh*, TFont* font, TColor& bg, TGridDrawState) {
        if (ds->FieldByName("diff")->AsFloat() != 0) {
            bg = clYellow;
            font->Color = clBlack;
        }
    };
    // Record 2 is row 1, the only row expected to be selected below. It has no diff, so selection
    // and highlighting are seen apart.
    ds->SetRecNo(2);
    TGridSnapshot snap = grid->Snapshot();
    std::vector<bool> highlighted, selected;
    snap.ReadRows(0, 4, [&](const TGridRow& r) {
        highlighted.push_back(r.AnyHighlighted());
        selected.push_back(r.Selected);
        return true;
    });
    EXPECT_EQ(highlighted, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(selected, (std::vector<bool>{false, true, false, false}));
    TGridRow r0 = snap.Row(0), r1 = snap.Row(1);
    EXPECT_EQ(r0.Cells[1].Background, clYellow);
    EXPECT_EQ(r0.Cells[1].FontColor, clBlack);
    // A row the handler left alone has the plain window colour and the grid's own font colour. The
    // changes made for row 0 must not carry over, although the handler is given a font and a
    // colour to write to each time.
    EXPECT_EQ(r1.Cells[1].Background, clWindow);
    EXPECT_EQ(r1.Cells[1].FontColor, grid->Font().Color);
    EXPECT_FALSE(r1.Cells[1].Highlighted);
}

// By row, one answer serves all cells of the row, which saves calls when a handler looks only at
// the record. A handler that depends on the column needs the mode off.
TEST_F(GridTest, ACellEventByRowIsAskedOncePerRowAndColoursTheWholeRow) {
    Rows(4);
    for (const bool byRow : {false, true}) {
        int calls = 0;
        std::vector<TColumnEh*> asked;
        grid->CellParamsByRow = byRow;
        grid->OnGetCellParams = [&](TObject*, TColumnEh* column, TFont* font, TColor& bg, TGridDrawState) {
            ++calls;
            asked.push_back(column);
            if (ds->FieldByName("diff")->AsFloat() != 0) {
                bg = clYellow;
                font->Color = clBlack;
            }
        };
        TGridSnapshot snap = grid->Snapshot();
        const size_t columns = snap.Columns().size();
        ASSERT_GT(columns, 1u);
        std::vector<std::vector<TColor>> colours;
        snap.ReadRows(0, 4, [&](const TGridRow& r) {
            auto& line = colours.emplace_back();
            for (const TGridCell& c : r.Cells) line.push_back(c.Background);
            return true;
        });
        // Four rows of three columns: 12 calls cell by cell, 4 by row.
        EXPECT_EQ(calls, byRow ? 4 : static_cast<int>(4 * columns)) << byRow;
        if (byRow) {
            // The single call for a row is made with the first column of the snapshot, so a
            // handler may still use the column it is given.
            for (TColumnEh* c : asked) EXPECT_EQ(c, snap.Columns()[0].Column);
        }
        for (size_t r = 0; r < 4; ++r) {
            // Rows 0 and 3 have a diff. The colours are the same in both modes because this
            // handler ignores the column.
            const TColor expected = r == 0 || r == 3 ? clYellow : clWindow;
            EXPECT_EQ(colours[r], std::vector<TColor>(columns, expected)) << byRow << " row " << r;
        }
    }
}

// A writer of values reads the rows as ReadRows with number texts off gives them: the
// same values, texts and highlighted rows, the event asked as often, the cursor put back.
TEST_F(GridTest, ReadValuesGivesTheRowsReadRowsGivesWithoutNumberTexts) {
    // Seven rows put a diff in rows 0, 3 and 6. The column added next has no matching field, and
    // the name of record 5 is cleared, so empty and null values are compared along with ordinary
    // ones.
    Rows(7);
    grid->Columns().Add()->SetFieldName("missing");
    ds->SetRecNo(5);
    ds->Edit();
    ds->FieldByName("name")->Clear();
    ds->Post();
    // The condition on amount removes row 2 and leaves six. The rows with a diff are then found at
    // 0, 2 and 5 instead of 0, 3 and 6.
    for (const auto& [filter, byRow] : {std::pair{"", false}, {"", true}, {"amount <> 2", false}, {"amount <> 2", true}}) {
        ds->SetFilter(filter);
        ds->SetFiltered(*filter != 0);
        // Set again after the filter has changed; each of the reads below must come back to this
        // record.
        ds->SetRecNo(3);
        int calls = 0;
        grid->CellParamsByRow = byRow;
        // Per cell: only the difference's own cell is marked, and the event moves the cursor.
        grid->OnGetCellParams = [&](TObject*, TColumnEh* column, TFont*, TColor& bg, TGridDrawState) {
            ++calls;
            // Read before the cursor is moved. The first record has a diff of 1, so reading it
            // after SetRecNo(1) would mark every row.
            const bool differs = ds->FieldByName("diff")->AsFloat() != 0;
            ds->SetRecNo(1);
            if (differs && (byRow || column->FieldName() == "diff")) bg = clYellow;
        };
        TGridSnapshot snap = grid->Snapshot();
        // ReadRows formats numbers unless told not to. With the texts off, its rows can be
        // compared with those of ReadValues text for text.
        snap.SetNumberTexts(false);
        const int n = snap.RowCount();
        EXPECT_EQ(n, *filter ? 6 : 7);
        std::vector<TGridRow> rows;
        snap.ReadRows(0, n, [&](const TGridRow& r) { rows.push_back(r); return true; });
        // Kept as the measure for the two reads that follow, which must ask the event no less and
        // no more often.
        const int rowCalls = calls;
        calls = 0;
        int seen = 0;
        snap.ReadValues(0, n, [&](const TGridRowValues& v) {
            // The rows arrive in order, so a running count pairs each with the one ReadRows gave.
            const TGridRow& r = rows[static_cast<size_t>(seen++)];
            EXPECT_EQ(v.Index, r.Index);
            EXPECT_EQ(v.Highlighted, r.AnyHighlighted()) << byRow << " row " << r.Index;
            // Checked against the value as well as against ReadRows, so that the two reads cannot
            // agree on a wrong answer. Column 2 is diff.
            EXPECT_EQ(v.Highlighted, r.Cells[2].Value.AsDouble() != 0) << byRow << " row " << r.Index;
            EXPECT_EQ(v.Values.size(), r.Cells.size());
            for (size_t c = 0; c < r.Cells.size(); ++c) {
                // Values holds pointers; the comparison has to go through them to the variants.
                EXPECT_EQ(*v.Values[c], r.Cells[c].Value) << byRow << " row " << r.Index << " column " << c;
                EXPECT_EQ(v.Texts[c], r.Cells[c].Text) << byRow << " row " << r.Index << " column " << c;
            }
            return true;
        });
        EXPECT_EQ(seen, n);
        EXPECT_EQ(calls, rowCalls);
        EXPECT_EQ(ds->RecNo(), 3);
        // The event's answers alone: the same per row, asked as often, the cursor put back.
        calls = 0;
        // Starts at row 1, so entry i - 1 belongs to row i. A read that ignored its start would be
        // out of step with the expected flags.
        const std::vector<uint8_t> highlights = snap.RowHighlights(1, n - 1);
        ASSERT_EQ(highlights.size(), static_cast<size_t>(n - 1));
        for (int i = 1; i < n; ++i)
            EXPECT_EQ(highlights[static_cast<size_t>(i - 1)] != 0, rows[static_cast<size_t>(i)].AnyHighlighted())
                << byRow << " row " << i;
        // rowCalls / n is the number of calls for one row. Unfiltered with four columns that is 28
        // - 28 / 7 = 24, and by row 7 - 7 / 7 = 6.
        EXPECT_EQ(calls, rowCalls - rowCalls / n);
        EXPECT_EQ(ds->RecNo(), 3);
    }
    // Rows 5 to 7 are asked for, but the filter left on by the last round shows only six: a range
    // reaching past the end is refused as a whole.
    EXPECT_THROW(grid->Snapshot().ReadValues(5, 3, [](const TGridRowValues&) { return true; }), EDatabaseError);
    EXPECT_THROW(grid->Snapshot().RowHighlights(5, 3), EDatabaseError);
}

// The stored rows are every row of the recordset, whatever the filter shows, with the
// values and texts ReadValues gives for them unfiltered; a pending edit is posted first.
TEST_F(GridTest, StoredRowsAreEveryRowAsReadValuesGivesThemUnfiltered) {
    std::vector<std::vector<Variant>> rows;
    // One row per kind of trouble: row 2 has a null flag, row 4 a text in a float field. The
    // amounts are quarters, which a double holds exactly, so equal means equal.
    for (int i = 0; i < 6; ++i)
        rows.push_back({Variant(String("r") + IntToStr(i)), Variant(double(i) / 4), Variant(int64_t{i}),
                        i == 2 ? Variant::Null() : Variant(i % 2 == 0), Variant(TDateTime(45000 + i)),
                        i == 4 ? Variant(String("12.5")) : Variant(double(-i))});
    ds->SetRecordset(MakeRecordset({{"name", ftString}, {"amount", ftFloat}, {"n", ftInteger}, {"flag", ftBoolean},
                                    {"day", ftDateTime}, {"loose", ftFloat}},
                                   rows));
    ds->FieldByName("loose")->SetDisplayFormat("#,##0.00");
    src->SetDataSet(ds);
    grid->SetDataSource(src);
    for (const char* f : {"name", "amount", "n", "flag", "day", "loose", "missing"}) grid->Columns().Add()->SetFieldName(f);
    // Colours every cell, so that the unhighlighted stored rows further down show that the event
    // has no part in them.
    grid->OnGetCellParams = [&](TObject*, TColumnEh*, TFont*, TColor& bg, TGridDrawState) { bg = clYellow; };

    // Filled by ReadValues with no filter set, and indexed by row from then on.
    std::vector<std::vector<std::pair<Variant, String>>> unfiltered;
    // An ASSERT returns from the lambda only, not from the test. Here that is enough to keep the
    // loop from running past a list of another length.
    auto expectRow = [&](const TGridRowValues& v, const char* how) {
        const auto& want = unfiltered.at(static_cast<size_t>(v.Index));
        ASSERT_EQ(v.Values.size(), want.size()) << how;
        for (size_t c = 0; c < want.size(); ++c) {
            EXPECT_EQ(*v.Values[c], want[c].first) << how << " row " << v.Index << " column " << c;
            EXPECT_EQ(v.Texts[c], want[c].second) << how << " row " << v.Index << " column " << c;
        }
    };
    // Record 3 is row 2. The edit is left pending on purpose: by the time the stored rows are
    // handed out it must be posted, with the cursor still on the same record.
    ds->SetRecNo(3);
    ds->Edit();
    ds->FieldByName("name")->SetAsString("edited");
    TGridSnapshot snap = grid->Snapshot(true);
    const TGridStoredRows stored = snap.StoredRows();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->RecNo(), 3);
    snap.ReadValues(0, snap.RowCount(), [&](const TGridRowValues& v) {
        auto& row = unfiltered.emplace_back();
        // The variants are copied out through their pointers, so the list does not depend on what
        // the row passed to the callback refers to once the callback has returned.
        for (size_t c = 0; c < v.Values.size(); ++c) row.emplace_back(*v.Values[c], v.Texts[c]);
        return true;
    });
    ASSERT_EQ(unfiltered.size(), 6u);
    EXPECT_EQ(unfiltered[2][0].first, Variant("edited"));
    EXPECT_EQ(unfiltered[2][3].second, "");           // a null flag
    EXPECT_EQ(unfiltered[4][5].second, "12.50");      // a text in a numeric field, formatted
    EXPECT_EQ(unfiltered[1][6].first.VarType(), TVarType::Empty);   // no field

    // The filter would show only rows 4 and 5. The stored rows were taken before it was set and
    // keep counting six.
    ds->SetFilter("n > 3");
    ds->SetFiltered(true);
    ASSERT_EQ(stored.RowCount(), 6u);
    int seen = 0;
    stored.Read(0, stored.RowCount(), [&](const TGridRowValues& v) {
        EXPECT_EQ(v.Index, seen++);
        EXPECT_FALSE(v.Highlighted);
        expectRow(v, "filtered");
        return true;
    });
    EXPECT_EQ(seen, 6);
    seen = 0;
    stored.Read(4, 2, [&](const TGridRowValues& v) {
        EXPECT_EQ(v.Index, 4 + seen++);
        expectRow(v, "part");
        // The row for which false is returned has already been delivered, so one row is seen out
        // of the two asked for.
        return false;   // stops
    });
    EXPECT_EQ(seen, 1);
    // Rows 5 and 6 of six: one past the end is enough to be refused.
    EXPECT_THROW(stored.Read(5, 2, [](const TGridRowValues&) { return true; }), EDatabaseError);
    EXPECT_EQ(TGridStoredRows().RowCount(), 0u);
}

TEST_F(GridTest, StateMarksTheCurrentRecordsRow) {
    Rows(3);
    std::vector<bool> selected;
    grid->OnGetCellParams = [&](TObject*, TColumnEh*, TFont*, TColor&, TGridDrawState st) {
        selected.push_back(st.Contains(gdSelected));
    };
    // Record 3 is row 2. Reading rows 1 and 2 asks three times for each, hence three times false
    // and then three times true. The mark stays with the record that was current before the read,
    // though the cursor visits both rows.
    ds->SetRecNo(3);
    grid->Snapshot().ReadRows(1, 2, [](const TGridRow&) { return true; });
    EXPECT_EQ(selected, (std::vector<bool>{false, false, false, true, true, true}));
}

TEST_F(GridTest, FailingCellEventIsReportedOnceAndCellsKeepTheirColours) {
    Rows(3);
    grid->OnGetCellParams = [&](TObject*, TColumnEh*, TFont* font, TColor& bg, TGridDrawState) {
        // The colours are changed before the error is thrown, so the test also shows that a
        // failing call's half-made changes are dropped.
        bg = clYellow;
        font->Color = clBlack;
        // Record 2 is row 1; rows 0 and 2 must come out as usual around it.
        if (ds->RecNo() == 2) throw EConvertError("bad amount");
    };
    TGridSnapshot snap = grid->Snapshot();
    std::vector<TGridRow> rows;
    snap.ReadRows(0, 3, [&](const TGridRow& r) { rows.push_back(r); return true; });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_TRUE(rows[0].Cells[0].Highlighted);
    EXPECT_FALSE(rows[1].AnyHighlighted());
    EXPECT_EQ(rows[1].Cells[0].FontColor, grid->Font().Color);
    EXPECT_TRUE(rows[2].Cells[0].Highlighted);
    const auto boxes = ui.MessageBoxes();
    // The failing row has three cells, yet the user gets one box for the whole read.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "bad amount");

    // The export's mode: the error leaves the read, the cursor put back first.
    ds->SetRecNo(3);
    // An export has to stop at an error instead of writing on with plain colours, so here the
    // exception reaches the caller.
    snap.SetEventErrorsPropagate(true);
    EXPECT_THROW(snap.ReadRows(0, 3, [](const TGridRow&) { return true; }), EConvertError);
    EXPECT_EQ(ds->RecNo(), 3);
    // Still the one box from the first read: an error that is passed on is not shown as well.
    EXPECT_EQ(ui.MessageBoxes().size(), 1u);
}

// Indices count the rows left by the filter: with seven rows, 0, 3 and 6 remain, and snapshot row
// 2 is the record with amount 6.
TEST_F(GridTest, RowsAreTheOnesTheFilterLeaves) {
    Rows(7);
    ds->SetFilter("diff <> 0");
    ds->SetFiltered(true);
    TGridSnapshot snap = grid->Snapshot();
    ASSERT_EQ(snap.RowCount(), 3);
    std::vector<String> names;
    snap.ReadRows(0, 3, [&](const TGridRow& r) { names.push_back(r.Cells[0].Text); return true; });
    EXPECT_EQ(names, (std::vector<String>{"r0", "r3", "r6"}));
    EXPECT_EQ(snap.Row(2).Cells[1].Value.AsDouble(), 6.0);
    EXPECT_THROW(snap.Row(3), EDatabaseError);
    // Starts at a valid row, but 2 + 2 goes beyond the three there are.
    EXPECT_THROW(snap.ReadRows(2, 2, [](const TGridRow&) { return true; }), EDatabaseError);

    ds->SetFiltered(false);
    // The same snapshot, taken under the filter, now counts seven: it asks the dataset each time
    // and keeps no row count of its own.
    EXPECT_EQ(snap.RowCount(), 7);
    ds->Close();
    EXPECT_EQ(snap.RowCount(), 0);
}

TEST_F(GridTest, DisplayTextsUseTheFieldsDisplayFormat) {
    struct Case { Variant value; const char* text; };
    const std::vector<Case> cases = {
        {Variant(-1234.5), "-1,234.50"},
        {Variant(1234567.123456), "1,234,567.12346"},
        {Variant(0.125), "0.125"},          // at least two decimals, at most five
        {Variant(2.0), "2.00"},
        {Variant(-0.000001), "0.00"},         // rounds to zero: no sign
        {Variant(0.000002), "0.00000"},
        {Variant(1e-9), "0.00"},
        {Variant(98765432109876.5), "98,765,432,109,876.50"},
        {Variant(1e20), "1E20"},              // beyond 18 integer digits: general format
        {Variant::Null(), ""},
    };
    std::vector<std::vector<Variant>> rows;
    for (const Case& c : cases) rows.push_back({c.value});
    ds->SetRecordset(MakeRecordset({{"en_cb_ce", ftFloat}}, rows));
    // Two zeros make two decimals compulsory, and the three # signs allow up to three more:
    // 1234567.123456 is cut to five decimals by rounding, 2.0 is filled up to "2.00".
    ds->FieldByName("en_cb_ce")->SetDisplayFormat("#,##0.00###");
    src->SetDataSet(ds);
    grid->SetDataSource(src);
    grid->Columns().Add()->SetFieldName("EN_CB_CE");   // letter case of the field name ignored
    TGridSnapshot snap = grid->Snapshot();
    for (size_t i = 0; i < cases.size(); ++i) {
        TGridRow r = snap.Row(static_cast<int>(i));
        EXPECT_EQ(r.Cells[0].Text, cases[i].text) << "row " << i;
        // A null and a zero must stay apart: only the null has an empty text, and its value still
        // says null.
        EXPECT_EQ(r.Cells[0].Value.IsNull(), cases[i].value.IsNull()) << "row " << i;
    }
    // A writer of values can leave the amounts unformatted.
    snap.SetNumberTexts(false);
    TGridRow r = snap.Row(0);
    EXPECT_EQ(r.Cells[0].Text, "");
    EXPECT_EQ(r.Cells[0].Value.AsDouble(), -1234.5);
}

// The setting is about the field's type: a name keeps its text, while an amount gives an empty
// text and can be had from Value.
TEST_F(GridTest, NumberTextsOffKeepsTextsOfTextFields) {
    Rows(2);
    TGridSnapshot snap = grid->Snapshot();
    snap.SetNumberTexts(false);
    TGridRow r = snap.Row(1);
    EXPECT_EQ(r.Cells[0].Text, "r1");
    EXPECT_EQ(r.Cells[1].Text, "");
    EXPECT_EQ(r.Cells[1].Value.AsDouble(), 1.0);
}

// Copies, by construction or assignment, keep settings of their own.
TEST_F(GridTest, ACopysSettingsAreItsOwn) {
    Rows(2);
    TGridSnapshot original = grid->Snapshot();
    TGridSnapshot constructed(original);
    TGridSnapshot assigned;
    assigned = original;
    // Goes through pointers so that the settings are changed on the two copies themselves; a loop
    // over values would change further copies.
    for (TGridSnapshot* copy : {&constructed, &assigned}) {
        copy->SetNumberTexts(false);
        copy->SetEventErrorsPropagate(true);
        EXPECT_EQ(copy->Row(1).Cells[1].Text, "");
    }
    EXPECT_TRUE(original.NumberTexts());
    EXPECT_FALSE(original.EventErrorsPropagate());
    // No display format is set on amount, so its text is the value's own. That shows the original
    // still writes number texts after both copies have stopped.
    EXPECT_EQ(original.Row(1).Cells[1].Text, original.Row(1).Cells[1].Value.AsString());
    EXPECT_FALSE(original.Row(1).Cells[1].Text.empty());
    original.SetNumberTexts(false);
    // A copy starts from the settings of its source, here from a snapshot that was itself changed.
    EXPECT_TRUE(TGridSnapshot(constructed).EventErrorsPropagate());
    EXPECT_EQ(assigned.ColumnCount(), original.ColumnCount());
}

TEST_F(GridTest, ColumnWithoutFieldShowsNothingAndFreedDataSourceIsForgotten) {
    Rows(2);
    grid->Columns().Add()->SetFieldName("missing");
    TGridRow r = grid->Snapshot().Row(0);
    EXPECT_EQ(r.Cells[3].Text, "");
    EXPECT_TRUE(r.Cells[3].Value.IsEmpty());
    // The grid still refers to the source at this point. It must let go of it, so that a snapshot
    // taken afterwards has no rows instead of reading through a dead pointer.
    src->Free();
    EXPECT_EQ(grid->DataSource(), nullptr);
    EXPECT_EQ(grid->Snapshot().RowCount(), 0);
}

TEST_F(GridTest, UserSelectRowMovesTheCursorOnlyWhenAllowed) {
    Rows(3);
    // Takes a row counted from 0, so row 2 becomes record 3. Row 3 does not exist and is refused
    // without moving the cursor; a disabled grid refuses valid rows too.
    EXPECT_TRUE(grid->UserSelectRow(2));
    EXPECT_EQ(ds->RecNo(), 3);
    EXPECT_FALSE(grid->UserSelectRow(3));
    grid->SetEnabled(false);
    EXPECT_FALSE(grid->UserSelectRow(0));
    EXPECT_EQ(ds->RecNo(), 3);
}

}  // namespace
