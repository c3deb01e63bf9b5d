// The peers of the host's date picker and account-set selector.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QStandardItemModel>
#include <QTest>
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
    Qt::CheckState State(int row) const {
        return static_cast<QStandardItemModel*>(qc->model())->item(row)->checkState();
    }

    MemoryHostBook hostBook;
    TqvComboBook* box = nullptr;
    QComboBox* qc = nullptr;
    int changes = 0;
};

TEST_F(QtComboBookTest, ListsTheAccountSetsWithCheckBoxesThatFollowTheControl) {
    ASSERT_EQ(qc->count(), 3);
    EXPECT_EQ(qc->itemText(1), QString::fromUtf8("基金二号"));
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
    for (int row : {0, 2}) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(qc->model()->index(row, 0)).center());
    EXPECT_TRUE(list->isVisible()) << "the list stays open while the user checks";
    EXPECT_EQ(box->BookCodes(), "001,003");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(State(2), Qt::Checked);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(qc->model()->index(0, 0)).center());
    EXPECT_EQ(box->BookCodes(), "003");
    qc->hidePopup();
}

// Every way a user works the open list, in one session, with the control read after
// each step: the box's check marks, its tooltip and BookCodes must agree throughout.
TEST_F(QtComboBookTest, OpenListTogglesOnlyWhatTheUserPicksByMouseOrKeyboard) {
    box->SelectAll();
    changes = 0;
    QAbstractItemView* list = qc->view();
    auto itemRect = [&](int row) { return list->visualRect(qc->model()->index(row, 0)); };
    auto expectShown = [&](const char* codes, const char* names, const char* step) {
        EXPECT_EQ(box->BookCodes(), codes) << step;
        EXPECT_EQ(qc->toolTip(), QString::fromUtf8(names)) << step;
        for (int row = 0; row < box->ItemCount(); ++row)
            EXPECT_EQ(State(row) == Qt::Checked, box->Items(row).Checked) << step << ", row " << row;
    };

    // The press opens the list; its release arrives on the first item, now under the pointer.
    QTest::mousePress(qc, Qt::LeftButton, {}, qc->rect().center());
    ASSERT_TRUE(list->isVisible());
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
    ASSERT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Space);
    expectShown("001,002", "基金一号,基金二号", "space");
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(list->isVisible()) << "Enter closes the list";
    expectShown("001,002", "基金一号,基金二号", "enter");

    // Opened from the keyboard: nothing changes until Space.
    QTest::keyClick(qc, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(list->isVisible());
    expectShown("001,002", "基金一号,基金二号", "Alt+Down");
    list->setCurrentIndex(qc->model()->index(0, 0));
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
