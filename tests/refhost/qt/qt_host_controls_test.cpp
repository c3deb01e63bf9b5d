// The peers of the host's date picker and account-set selector.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QStandardItemModel>
#include <QScreen>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QWindow>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/qt/qt_support.h"
#include "refhost/qt/qt_host_peers.h"
#include "refhost/qvfalib/host_book.h"
#include "tests/platform/qt/qt_fixture.h"

// The platform's backends with the host's half of window mode over them.
class QtHostTest : public QtTest {
protected:
    void SetUp() override {
        QtTest::SetUp();
        hostPeers_ = std::make_unique<QtHostPeers>();
    }
    void TearDown() override {
        QtTest::TearDown();
        hostPeers_.reset();
    }

private:
    std::unique_ptr<QtHostPeers> hostPeers_;
};

TEST_F(QtHostTest, DatePickerShowsTheDayAndTurnsAPickIntoOnChange) {
    auto* picker = new TqvfDateTimePicker(form.get());
    picker->SetParent(form.get());
    picker->SetBounds(400, 15, 120, 20);
    picker->SetDateTime(EncodeDate(2012, 3, 29));
    int changes = 0;
    picker->OnChange = [&](TObject*) { ++changes; };
    form->Show();
    auto* qd = W<QDateEdit>(*picker);
    ASSERT_NE(qd, nullptr);
    EXPECT_TRUE(qd->calendarPopup());
    EXPECT_EQ(qd->date(), QDate(2012, 3, 29));
    EXPECT_EQ(qd->text(), "2012-03-29");
    EXPECT_EQ(qd->geometry(), QRect(400, 15, 120, 20));
    // The drop-down calendar names months and days in Chinese.
    ASSERT_NE(qd->calendarWidget(), nullptr);
    EXPECT_EQ(qd->calendarWidget()->locale().language(), QLocale::Chinese);

    picker->SetDateTime(EncodeDate(2024, 3, 1));   // from code: shown, no OnChange
    EXPECT_EQ(qd->date(), QDate(2024, 3, 1));
    EXPECT_EQ(changes, 0);

    qd->setDate(QDate(2024, 2, 29));   // as the calendar does when the user picks a day
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(FormatYMD(picker->GetDate()), "2024-02-29");

    picker->SetEnabled(false);
    qd->setEnabled(true);
    qd->setDate(QDate(2024, 1, 2));
    EXPECT_EQ(FormatYMD(picker->GetDate()), "2024-02-29") << "a disabled picker refuses";
    EXPECT_EQ(qd->date(), QDate(2024, 2, 29)) << "and shows its date again";
}

class QtComboBookTest : public QtHostTest {
protected:
    void SetUp() override {
        QtHostTest::SetUp();
        for (auto [code, name] : {std::pair{"001", "基金一号"}, {"002", "基金二号"}, {"003", "基金三号"}})
            hostBook.entries.push_back({"基金账套", {code, name}});
        SetHostBook(&hostBook);
        box = new TqvComboBook(form.get());
        box->SetParent(form.get());
        box->SetBounds(81, 15, 200, 20);
        box->SetMultiSelect(true);
        box->SetBookType("基金账套");
        box->OnChange = [this](TObject*) { ++changes; };
        form->Show();
        qc = W<QComboBox>(*box);
        ASSERT_NE(qc, nullptr);
    }
    void TearDown() override {
        QtHostTest::TearDown();
        SetHostBook(nullptr);
    }
    // The list's row of the control's item `i`: "全选" and "全不选" come first.
    static int Row(int i) { return 2 + i; }
    Qt::CheckState State(int i) const {
        return static_cast<QStandardItemModel*>(qc->model())->item(Row(i))->checkState();
    }

    MemoryHostBook hostBook;
    TqvComboBook* box = nullptr;
    QComboBox* qc = nullptr;
    int changes = 0;
};

TEST_F(QtComboBookTest, ListsTheAccountSetsWithCheckBoxesThatFollowTheControl) {
    ASSERT_EQ(qc->count(), 5);
    EXPECT_EQ(qc->itemText(0), QString::fromUtf8("全选"));
    EXPECT_EQ(qc->itemText(1), QString::fromUtf8("全不选"));
    EXPECT_EQ(qc->itemText(Row(1)), QString::fromUtf8("基金二号"));
    EXPECT_EQ(State(0), Qt::Unchecked);
    box->SelectCodes("001,003");
    EXPECT_EQ(State(0), Qt::Checked);
    EXPECT_EQ(State(1), Qt::Unchecked);
    EXPECT_EQ(State(2), Qt::Checked);
    EXPECT_EQ(qc->toolTip(), QString::fromUtf8("基金一号,基金三号"));
}

TEST_F(QtComboBookTest, ClicksInTheOpenListCheckSeveralAndKeepItOpen) {
    qc->showPopup();
    QAbstractItemView* list = qc->view();
    ASSERT_TRUE(list->isVisible());
    for (int i : {0, 2}) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(qc->model()->index(Row(i), 0)).center());
    EXPECT_TRUE(list->isVisible()) << "the list stays open while the user checks";
    EXPECT_EQ(box->BookCodes(), "001,003");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(State(2), Qt::Checked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(qc->model()->index(Row(0), 0)).center());
    EXPECT_EQ(box->BookCodes(), "003");
    qc->hidePopup();
}

// Every way a user works the open list, in one session, with the control read after
// each step: the box's check marks, its tooltip and BookCodes must agree throughout.
TEST_F(QtComboBookTest, OpenListTogglesOnlyWhatTheUserPicksByMouseOrKeyboard) {
    box->SelectAll();
    changes = 0;
    QAbstractItemView* list = qc->view();
    auto itemRect = [&](int i) { return list->visualRect(qc->model()->index(Row(i), 0)); };
    auto expectShown = [&](const char* codes, const char* names, const char* step) {
        EXPECT_EQ(box->BookCodes(), codes) << step;
        EXPECT_EQ(qc->toolTip(), QString::fromUtf8(names)) << step;
        for (int row = 0; row < box->ItemCount(); ++row)
            EXPECT_EQ(State(row) == Qt::Checked, box->Items(row).Checked) << step << ", row " << row;
    };

    // The press opens the list; its release arrives on the first row ("全选" clears
    // nothing, "全不选" would), then on an item, under the pointer.
    QTest::mousePress(qc, Qt::LeftButton, {}, qc->rect().center());
    ASSERT_TRUE(list->isVisible());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, list->visualRect(qc->model()->index(1, 0)).center());
    expectShown("001,002,003", "基金一号,基金二号,基金三号", "opening click on 全不选");
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, itemRect(0).center());
    expectShown("001,002,003", "基金一号,基金二号,基金三号", "opening click");
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(list->isVisible());

    // A press on one item and a release on another is no click on either.
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, itemRect(0).center());
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, itemRect(1).center());
    expectShown("001,002,003", "基金一号,基金二号,基金三号", "drag across items");

    // A click on the text, then one on the check box at the item's left edge.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, itemRect(1).center());
    expectShown("001,003", "基金一号,基金三号", "click on the text");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(itemRect(2).left() + 8, itemRect(2).center().y()));
    expectShown("001", "基金一号", "click on the box");
    EXPECT_EQ(changes, 2);

    // Space toggles the current item, which the arrow keys move.
    QTest::keyClick(list, Qt::Key_Up);
    ASSERT_EQ(list->currentIndex().row(), Row(1));
    QTest::keyClick(list, Qt::Key_Space);
    expectShown("001,002", "基金一号,基金二号", "space");
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible()) << "Enter closes the list";
    expectShown("001,002", "基金一号,基金二号", "enter");

    // Opened from the keyboard: nothing changes until Space.
    QTest::keyClick(qc, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(list->isVisible());
    expectShown("001,002", "基金一号,基金二号", "Alt+Down");
    list->setCurrentIndex(qc->model()->index(Row(0), 0));
    QTest::keyClick(list, Qt::Key_Space);
    expectShown("002", "基金二号", "space after Alt+Down");
    EXPECT_EQ(changes, 4);

    // A click outside closes the list and changes nothing.
    QWindow* top = PeerWidget(*form)->windowHandle();
    ASSERT_NE(top, nullptr);
    QTest::mouseClick(top, Qt::LeftButton, {}, QPoint(600, 400));
    EXPECT_FALSE(list->isVisible()) << "a click outside closes the list";
    expectShown("002", "基金二号", "click outside");
    EXPECT_EQ(changes, 4);
}

// The closed box sums the choice up: the count, then as many names as fit, cut between
// two characters; a character made of two code units or of a letter and its mark is
// never split.
TEST(BookSelectionSummaryTest, CountThenNamesCutBetweenCharacters) {
    TestApp();
    QFont font(CjkFallbackFamilies());
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QString ellipsis = QString::fromUtf8("…");
    // The second name has a character outside the basic plane, the last a combining accent.
    const QStringList real{QString::fromUtf8("示例成长混合"), QString::fromUtf8("示例𠀀价值精选"),
                           QString::fromUtf8("示例稳健收益"), QString::fromUtf8("Fonds re") + QChar(0x0301) + "el"};
    const QString full = QString::fromUtf8("4 个账套：") + real.join(QString::fromUtf8("、"));
    EXPECT_EQ(BookSelectionSummary(0, {}, fm, 500), QString()) << "nothing checked";
    EXPECT_EQ(BookSelectionSummary(4, real, fm, fm.horizontalAdvance(full)), full) << "all fits";
    // Every width from the count alone to the whole text: the longest start that fits.
    for (int width = fm.horizontalAdvance(ellipsis); width < fm.horizontalAdvance(full); ++width) {
        const QString shown = BookSelectionSummary(4, real, fm, width);
        ASSERT_TRUE(shown.endsWith(ellipsis)) << width;
        const QString start = shown.chopped(1);
        ASSERT_TRUE(full.startsWith(start)) << width;
        EXPECT_LE(fm.horizontalAdvance(shown), width);
        if (!start.isEmpty()) {
            EXPECT_FALSE(start.back().isHighSurrogate()) << "a character cut in two at width " << width;
            EXPECT_NE(full[start.size()], QChar(0x0301)) << "a letter cut from its mark at width " << width;
        }
        // One character more would not fit.
        QTextBoundaryFinder next(QTextBoundaryFinder::Grapheme, full);
        next.setPosition(start.size());
        const qsizetype more = next.toNextBoundary();
        EXPECT_GT(fm.horizontalAdvance(full.left(more) + ellipsis), width) << width;
    }
    const int upToSecond = fm.horizontalAdvance(QString::fromUtf8("4 个账套：示例成长混合、示例…"));
    EXPECT_EQ(BookSelectionSummary(4, real, fm, upToSecond), QString::fromUtf8("4 个账套：示例成长混合、示例…"));
}

TEST_F(QtComboBookTest, ClosedBoxShowsTheCountAndTheNamesThatFit) {
    box->SelectCodes("001,003");
    const QString shown = ShownBookSelection(*box);
    EXPECT_EQ(shown, QString::fromUtf8("2 个账套：基金一号、基金三号"));
    EXPECT_EQ(qc->toolTip(), QString::fromUtf8("基金一号,基金三号")) << "the tooltip keeps every name";
    EXPECT_EQ(box->BookCodes(), "001,003");
    box->SetBounds(81, 15, 90, 20);
    const QString narrow = ShownBookSelection(*box);
    EXPECT_TRUE(narrow.startsWith(QString::fromUtf8("2 个")) && narrow.endsWith(QString::fromUtf8("…")))
        << narrow.toStdString();
    box->ClearSelection();
    EXPECT_EQ(ShownBookSelection(*box), QString());
}

// The list's two commands at its top, each a single change of the whole choice.
TEST_F(QtComboBookTest, SelectAllAndSelectNoneHeadTheList) {
    qc->showPopup();
    QAbstractItemView* list = qc->view();
    ASSERT_TRUE(list->isVisible());
    auto click = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(qc->model()->index(row, 0)).center());
    };
    struct Case {
        int row;
        const char* codes;
        int changes;
    } cases[] = {{0, "001,002,003", 1}, {0, "001,002,003", 1}, {1, "", 2}, {1, "", 2}};
    for (const Case& c : cases) {
        click(c.row);
        EXPECT_EQ(box->BookCodes(), c.codes) << c.row;
        EXPECT_EQ(changes, c.changes) << c.row;
        for (int i = 0; i < box->ItemCount(); ++i) EXPECT_EQ(State(i) == Qt::Checked, box->Items(i).Checked);
    }
    EXPECT_TRUE(list->isVisible()) << "the list stays open";
    // From the keyboard too, and Escape closes the list without changing the choice.
    list->setCurrentIndex(qc->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(box->BookCodes(), "001,002,003");
    QTest::keyClick(list, Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible()) << "Escape closes the list";
    EXPECT_EQ(box->BookCodes(), "001,002,003");
}

// The open list is as wide as its widest name with its check box, up to the screen's
// width; only a name wider than that loses its middle.
TEST_F(QtComboBookTest, OpenListIsWideEnoughForItsNamesUpToTheScreen) {
    const QRect screen = qc->screen()->availableGeometry();
    struct Case {
        QString name;
        bool fitsTheScreen;
    } cases[] = {{QString::fromUtf8("示例成长混合型证券投资基金（长名称）"), true},
                 {QString::fromUtf8("示例").repeated(400), false}};
    for (const Case& c : cases) {
        hostBook.entries.push_back({"基金账套", {"009", VclStr(c.name)}});
        box->Reload();
        qc->showPopup();
        QAbstractItemView* list = qc->view();
        QWidget* popup = list->window();
        EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
        if (c.fitsTheScreen) {
            const QFontMetrics fm(list->font());
            EXPECT_GE(list->viewport()->width(), fm.horizontalAdvance(c.name) + 2 * fm.height()) << "shown whole";
            EXPECT_GT(popup->width(), qc->width());
        } else {
            EXPECT_EQ(popup->width(), screen.width());
        }
        EXPECT_TRUE(screen.contains(popup->geometry())) << "on the screen";
        qc->hidePopup();
        hostBook.entries.pop_back();
    }
}

// Without QtHostPeers the platform knows no peer for the host's controls, and the export's
// chooser is the one that was there before.
TEST(QtHostPeersTest, DestroyedTheyLeaveTheRegistryAndTheChooserAsTheyWere) {
    TestApp();
    const TExportFileChooser original = ExportFileChooser();
    SetExportFileChooser([](const TRepExportExcel&, const String& name) { return "before/" + name; });
    QtBackends backends;
    RecordingUiBackend recorder;
    SetUiBackend(&recorder);
    { QtHostPeers hostPeers; }
    TForm form(nullptr);
    auto* picker = new TqvfDateTimePicker(&form);
    picker->SetParent(&form);
    form.Show();
    EXPECT_NE(PeerWidget(form), nullptr);
    EXPECT_EQ(dynamic_cast<QDateEdit*>(PeerWidget(*picker)), nullptr);
    TRepExportExcel action(nullptr);
    EXPECT_EQ(ExportFileChooser()(action, "a.xlsx"), "before/a.xlsx");
    SetUiBackend(&backends.ui);
    SetExportFileChooser(original);
}
