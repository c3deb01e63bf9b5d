// The grid on screen: the model adapter, the multi-line header, widths, selection and
// the highlighted rows.
#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QTest>

#include "grid_builders.h"
#include "platform/qt/qt_grid.h"
#include "platform/qt/qt_support.h"
#include "qt_fixture.h"

namespace {

const std::vector<TestRow> kRows = {
    {"股票", 100, 100, 0},        // plain
    {"债券", 1234.5, 1000, 234.5},   // a difference
    {"基金", 7, 7, 0},            // plain
    {"小计", 1341.5, 1107, 234.5},  // a subtotal
    {"回购", 0.125, 0.125, 0},    // plain
};

}  // namespace

class QtGridTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        parts = MakeComparisonGrid(form.get(), form.get(), kRows);
        MarkDifferences(*parts.grid, *parts.ds);
        form->Show();
        view = W<QtGridView>(*parts.grid);
        ASSERT_NE(view, nullptr);
        QCoreApplication::processEvents();
    }
    // The view follows its grid once control is back in the event loop.
    static void Turn() { QCoreApplication::processEvents(); }
    QString Text(int row, int col) const { return view->model()->index(row, col).data().toString(); }

    GridFixtureParts parts{};
    QtGridView* view = nullptr;
};

TEST_F(QtGridTest, HeaderMergesEqualUpperCaptionsOverTwoLines) {
    QtGridHeader& h = view->Header();
    const TGridSnapshot& snap = view->Model().Snapshot();
    ASSERT_EQ(snap.HeaderRowCount(), 2);
    EXPECT_EQ(h.height(), 2 * h.LineHeight());
    const TGridHeaderCell* cost = nullptr;
    const TGridHeaderCell* category = nullptr;
    for (const auto& c : snap.HeaderRows()[0]) {
        if (c.Text == "成本") cost = &c;
        if (c.Text == "类别") category = &c;
    }
    ASSERT_TRUE(cost && category);
    const QRect merged = h.CellRect(*cost);
    EXPECT_EQ(merged.left(), h.sectionViewportPosition(1));
    EXPECT_EQ(merged.width(), 360) << "one cell over the three columns";
    EXPECT_EQ(merged.height(), h.LineHeight());
    EXPECT_EQ(h.CellRect(*category).height(), h.height()) << "a one-line title fills both lines";
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("自营"));

    // The merged caption is drawn once, centred over the three columns: the header's
    // upper line has ink near the middle of the span and a clear gap at its inner borders.
    const QImage img = Grab(&h).convertToFormat(QImage::Format_RGB32);
    auto inkIn = [&](int x0, int x1, int y0, int y1) {
        int dark = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y) dark += qGray(img.pixel(x, y)) < 100;
        return dark;
    };
    const int innerBorder = h.sectionViewportPosition(2);
    EXPECT_GT(inkIn(merged.left() + 3, merged.right() - 3, 3, h.LineHeight() - 3), 0);
    EXPECT_EQ(inkIn(innerBorder - 2, innerBorder + 2, 2, h.LineHeight() - 2), 0) << "no section border inside the merged cell";

    parts.grid->SetUseMultiTitle(false);
    Turn();
    EXPECT_EQ(view->Model().Snapshot().HeaderRowCount(), 1);
    EXPECT_EQ(h.height(), h.LineHeight());
    EXPECT_EQ(view->model()->headerData(2, Qt::Horizontal).toString(), QString::fromUtf8("成本|自营"));
}

TEST_F(QtGridTest, ColumnsFollowEveryLayoutChange) {
    QtGridHeader& h = view->Header();
    ASSERT_EQ(view->model()->columnCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(h.sectionSize(i), 120);

    parts.grid->Columns()[2]->SetWidth(200);
    Turn();
    EXPECT_EQ(h.sectionSize(2), 200);
    parts.grid->Columns()[1]->SetVisible(false);
    Turn();
    ASSERT_EQ(view->model()->columnCount(), 3);
    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("自营"));
    EXPECT_EQ(h.sectionSize(1), 200);
    parts.grid->Columns()[0]->Title().SetAlignment(taCenter);
    Turn();
    EXPECT_EQ(view->model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);

    // The user drags a border: the column takes the width.
    h.resizeSection(0, 90);
    EXPECT_EQ(parts.grid->Columns()[0]->Width(), 90);
}

TEST_F(QtGridTest, CellsShowDisplayTextsAndAlignments) {
    EXPECT_EQ(Text(1, 0), QString::fromUtf8("债券"));
    EXPECT_EQ(Text(1, 1), "1,234.50");
    EXPECT_EQ(Text(4, 1), "0.125");
    const auto align = [&](int col) {
        return view->model()->index(0, col).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(align(0), Qt::AlignLeft);
    EXPECT_EQ(align(1), Qt::AlignRight);
    EXPECT_TRUE(view->verticalHeader()->isVisible()) << "indicator column";
    EXPECT_TRUE(view->showGrid());
}

TEST_F(QtGridTest, HighlightedRowsPaintYellowWithBlackText) {
    view->resize(600, 300);
    const QImage img = Grab(view->viewport()).convertToFormat(QImage::Format_RGB32);
    // A point in the empty left part of a right-aligned amount cell.
    auto probe = [&](int row) {
        const QRect r = view->visualRect(view->model()->index(row, 1));
        return QColor(img.pixel(r.left() + 4, r.center().y()));
    };
    struct Case {
        int row;
        bool yellow;
    } cases[] = {{1, true}, {2, false}, {3, true}, {4, false}};
    for (const Case& c : cases) EXPECT_EQ(probe(c.row) == QColor(255, 255, 0), c.yellow) << "row " << c.row;
    EXPECT_EQ(view->model()->index(1, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
    EXPECT_FALSE(view->model()->index(2, 1).data(Qt::BackgroundRole).isValid());
}

// The first row is current after every query: a marked row that is current must still
// show its yellow, with the selection drawn as a dark frame; a plain current row is
// drawn in the selection colour as usual.
TEST_F(QtGridTest, CurrentMarkedRowKeepsItsYellowInsideADarkFrame) {
    view->resize(600, 300);
    struct Case {
        int recNo;      // the current record
        bool marked;    // a marked row
    } cases[] = {{2, true}, {4, true}, {3, false}};
    for (const Case& c : cases) {
        parts.ds->SetRecNo(c.recNo);
        Turn();
        const int row = c.recNo - 1;
        ASSERT_TRUE(view->selectionModel()->isRowSelected(row, {}));
        const QImage img = Grab(view->viewport()).convertToFormat(QImage::Format_RGB32);
        const QRect r = view->visualRect(view->model()->index(row, 1));
        const QColor inside(img.pixel(r.left() + 4, r.center().y()));
        const QColor edge(img.pixel(r.center().x(), r.top()));
        const QColor selection = view->palette().color(QPalette::Highlight);
        if (c.marked) {
            EXPECT_EQ(inside, QColor(255, 255, 0)) << "record " << c.recNo;
            EXPECT_LT(qGray(edge.rgb()), 128) << "a dark frame, record " << c.recNo;
        } else {
            EXPECT_EQ(inside, selection) << "record " << c.recNo;
        }
    }
}

TEST_F(QtGridTest, RowSelectionGoesBothWays) {
    EXPECT_EQ(view->currentIndex().row(), 0);
    const QRect r = view->visualRect(view->model()->index(2, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(parts.ds->RecNo(), 3);
    parts.ds->SetRecNo(5);
    Turn();
    EXPECT_EQ(view->currentIndex().row(), 4);
    EXPECT_TRUE(view->selectionModel()->isRowSelected(4, {}));

    parts.grid->SetEnabled(false);
    view->setEnabled(true);
    view->setCurrentIndex(view->model()->index(1, 0));
    EXPECT_EQ(parts.ds->RecNo(), 5) << "a disabled grid refuses";
    EXPECT_EQ(view->currentIndex().row(), 4);
}

TEST_F(QtGridTest, ModelStaysConsistentThroughDataAndLayoutChanges) {
    int problems = 0;
    static int* counter = nullptr;
    counter = &problems;
    QtMessageHandler previous = qInstallMessageHandler([](QtMsgType t, const QMessageLogContext&, const QString& m) {
        if (t != QtDebugMsg) {
            ++*counter;
            ADD_FAILURE() << m.toStdString();
        }
    });
    {
        QAbstractItemModelTester tester(&view->Model(), QAbstractItemModelTester::FailureReportingMode::Warning);
        parts.ds->SetFilter("en_cb_ce <> 0");
        parts.ds->SetFiltered(true);
        Turn();
        EXPECT_EQ(view->model()->rowCount(), 2);
        parts.ds->SetFiltered(false);
        parts.grid->Columns()[3]->SetVisible(false);
        parts.grid->SetUseMultiTitle(false);
        parts.ds->SetRecordset(MakeGridRecordset({{"x", 1, 2, -1}}));
        Turn();
        EXPECT_EQ(view->model()->rowCount(), 1);
        parts.ds->Close();
        Turn();
        EXPECT_EQ(view->model()->rowCount(), 0);
        Grab(view);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(problems, 0);
}

TEST_F(QtGridTest, AFailingCellEventIsReportedOnceAndPaintingGoesOn) {
    parts.grid->OnGetCellParams = [](TObject*, TColumnEh*, TFont*, TColor&, TGridDrawState) {
        throw EConvertError("'abc' is not a valid floating point value");
    };
    parts.ds->SetRecordset(MakeGridRecordset(kRows));   // a new snapshot for the new event
    for (int i = 0; i < 2; ++i) Grab(view);
    EXPECT_EQ(recorder.MessageBoxes().size(), 1u);
    EXPECT_EQ(Text(1, 0), QString::fromUtf8("债券"));
}

// An import posts record after record inside one handler. The view is reset once, when
// control is back in the event loop; while a handler runs past the paint interval it
// shows how far the work got, but never reads a dataset whose record is being edited
// (reading rows moves the cursor, which would post that record).
TEST_F(QtGridTest, ARunOfRecordsUpdatesTheViewOncePerTurnOfTheEventLoop) {
    int resets = 0;
    QObject::connect(&view->Model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    auto append = [&](int n) {
        for (int i = 0; i < n; ++i) {
            parts.ds->Insert();
            parts.ds->FieldByName("vc_ywlb")->SetAsString("新增");
            parts.ds->FieldByName("en_cb_ce")->SetAsFloat(i);
            parts.ds->Post();
        }
    };
    append(500);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(view->model()->rowCount(), 5) << "nothing read while the handler runs";
    Turn();
    EXPECT_EQ(resets, 1);
    ASSERT_EQ(view->model()->rowCount(), 505);
    EXPECT_EQ(view->currentIndex().row(), parts.ds->RecNo() - 1);
    EXPECT_EQ(Text(504, 3), "499.00");

    // A second grid whose record is mid-edit while the first one's dataset keeps changing.
    GridFixtureParts other = MakeComparisonGrid(form.get(), form.get(), kRows);
    Turn();
    auto* otherView = W<QtGridView>(*other.grid);
    ASSERT_NE(otherView, nullptr);
    const int interval = QtPeer::PaintInterval();
    QtPeer::SetPaintInterval(0);
    other.ds->SetRecNo(2);
    other.ds->Edit();
    other.ds->FieldByName("vc_ywlb")->SetAsString("编辑中");
    append(2);
    EXPECT_EQ(view->model()->rowCount(), 507) << "shown meanwhile, past the paint interval";
    EXPECT_EQ(other.ds->State(), dsEdit);
    EXPECT_EQ(other.ds->FieldByName("vc_ywlb")->AsString(), "编辑中");
    EXPECT_EQ(otherView->currentIndex().row(), 0) << "the edited grid waits for the event loop";
    QtPeer::SetPaintInterval(interval);
    other.ds->Post();
    Turn();
    EXPECT_EQ(otherView->currentIndex().row(), 1);
    EXPECT_EQ(otherView->model()->index(1, 0).data().toString(), QString::fromUtf8("编辑中"));
}

// Scrolled right, the grid keeps its first column (the names) at its left edge, drawn
// as before the scroll, and a click there still picks the record.
TEST_F(QtGridTest, FirstColumnStaysInViewWhenScrolledRight) {
    view->resize(300, 200);
    Turn();
    QScrollBar* sideways = view->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0) << "the columns are wider than the view";
    const QRect firstRow = view->visualRect(view->model()->index(1, 0));
    // The first column from its header to its last row, in the view's coordinates,
    // below the current (first) row, whose focus frame belongs to the scrolling part.
    const QPoint origin = view->viewport()->mapTo(view, QPoint(0, 0));
    const QRect column(origin.x(), 0, view->columnWidth(0), origin.y() + view->visualRect(view->model()->index(4, 0)).bottom());
    const QRect rows(origin.x(), origin.y() + firstRow.top(), column.width(), column.bottom() - origin.y() - firstRow.top());
    const QImage before = Grab(view).convertToFormat(QImage::Format_RGB32);
    sideways->setValue(sideways->maximum());
    const QImage after = Grab(view).convertToFormat(QImage::Format_RGB32);
    ASSERT_NE(before.copy(rows.translated(column.width(), 0)), after.copy(rows.translated(column.width(), 0)))
        << "the other columns moved";
    EXPECT_EQ(before.copy(rows), after.copy(rows)) << "the names did not";
    EXPECT_EQ(before.copy(0, 0, column.right(), origin.y()), after.copy(0, 0, column.right(), origin.y()))
        << "nor their header";

    const QPoint onThird = origin + view->visualRect(view->model()->index(2, 0)).center() + QPoint(sideways->value(), 0);
    QWidget* under = view->childAt(onThird);
    ASSERT_NE(under, nullptr);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(view, onThird));
    EXPECT_EQ(parts.ds->RecNo(), 3);
    EXPECT_EQ(sideways->value(), sideways->maximum()) << "picking a record does not scroll back";
}
