// The Qt UI backend: the message box, the wait window and the screen cursor.
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "platform/vcl/application.h"
#include "platform/vcl/std_ctrls.h"
#include "qt_fixture.h"

TEST_F(QtTest, MessageBoxIsModalWithItsIconAndOneOkButton) {
    struct Case {
        int flags;
        QMessageBox::Icon icon;
    } cases[] = {{48, QMessageBox::Warning}, {16, QMessageBox::Critical}, {64, QMessageBox::Information}};
    QtUiBackend ui;
    for (const Case& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text, title;
        int buttons = -1;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            icon = box->icon();
            text = box->text();
            title = box->windowTitle();
            buttons = static_cast<int>(box->buttons().size());
            box->button(QMessageBox::Ok)->click();
        });
        EXPECT_EQ(ui.MessageBox("获取自营财务对账数据失败", "获取自营财务对账数据", c.flags), 1);
        EXPECT_EQ(icon, c.icon) << c.flags;
        EXPECT_EQ(text, QString::fromUtf8("获取自营财务对账数据失败"));
        EXPECT_EQ(title, QString::fromUtf8("获取自营财务对账数据"));
        EXPECT_EQ(buttons, 1);
    }
}

TEST_F(QtTest, WaitWindowShowsTheLatestTextAtOnce) {
    QtUiBackend ui;
    ui.ShowWait("正在读取对账单...");
    QWidget* w = ui.WaitWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->findChild<QLabel*>()->text(), QString::fromUtf8("正在读取对账单..."));
    const QRect first = w->geometry();
    ui.ShowWait("正在比对...");
    EXPECT_EQ(w->findChild<QLabel*>()->text(), QString::fromUtf8("正在比对..."));
    // A shorter text never uncovers the busy window below; a longer one widens it.
    EXPECT_TRUE(w->geometry().contains(first)) << "shrank";
    ui.ShowWait("导入对账单数据开始，请稍候，正在读取第二张工作表...");
    EXPECT_GT(w->width(), first.width());
    ui.CloseWait();
    EXPECT_FALSE(w->isVisible());
}

TEST_F(QtTest, HourglassWhileTheScreenCursorIsBusy) {
    QtUiBackend ui;
    SetUiBackend(&ui);
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    Screen().SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    Screen().SetCursor(crHourGlass);   // set again: still one override
    Screen().SetCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    SetUiBackend(&recorder);
}

// A failure is reported while the wait window is still up (the import's clean-up closes
// it afterwards): the box must come out above it, with the focus, whatever the order the
// windows were made in.
TEST_F(QtTest, MessageBoxStacksAboveTheWaitWindowAndTakesTheFocus) {
    QtUiBackend ui;
    form->Show();
    QWidget* main = PeerWidget(*form);
    ASSERT_NE(main, nullptr);
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    ui.ShowWait("导入对账单数据开始，请稍候...");
    QWidget* wait = ui.WaitWindow();
    ASSERT_NE(wait, nullptr);
    ASSERT_EQ(ui.StackingOrder(), (std::vector<QWidget*>{main, wait})) << "the wait window covers the window";

    std::vector<QWidget*> order;
    QWidget* box = nullptr;
    QWidget* boxParent = nullptr;
    bool focused = false, waitShown = false;
    QTimer::singleShot(0, [&] {
        box = QApplication::activeModalWidget();
        if (!box) return;
        order = ui.StackingOrder();
        boxParent = box->parentWidget();
        focused = QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }, 2000);
        waitShown = wait->isVisible();
        if (auto* b = qobject_cast<QMessageBox*>(box)) b->button(QMessageBox::Ok)->click();
    });
    ui.MessageBox("对账单文件格式不正确", "导入对账单", 48);
    ASSERT_NE(box, nullptr);

    EXPECT_TRUE(waitShown);
    EXPECT_EQ(order, (std::vector<QWidget*>{main, wait, box}));
    EXPECT_TRUE(focused);
    EXPECT_EQ(boxParent, main) << "centred over the window, not the wait window";
    ui.CloseWait();
}

// Qt's own buttons and the calendar speak Chinese even when the process locale does not.
TEST(QtChinese, DialogButtonsAndCalendarAreChineseWhateverTheProcessLocale) {
    TestApp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        QtBackends qt;
        EXPECT_EQ(QLocale().language(), QLocale::Chinese);
        EXPECT_EQ(QLocale().territory(), QLocale::China);
        EXPECT_EQ(QLocale().monthName(12), QString::fromUtf8("十二月"));
        // The texts of the message box and the file dialog, as Qt looks them up.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QString::fromUtf8("确定"));
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("查找范围："));
        QMessageBox box(QMessageBox::Warning, "t", "x", QMessageBox::Ok);
        EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
    }
    // Put back when the backends go.
    EXPECT_EQ(QLocale().language(), QLocale::English);
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QString("OK"));
}

// What the user clicks while the wait window is up is dropped, not run once the work is
// done; a message box shown meanwhile still takes its own clicks, and once the wait
// window is gone clicks work again.
TEST_F(QtTest, InputUnderTheWaitWindowIsDroppedButAMessageBoxTakesItsOwn) {
    auto* button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetCaption("导入");
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    form->Show();
    QWidget* w = PeerWidget(*button);
    ASSERT_NE(w, nullptr);
    QCoreApplication::processEvents();
    auto postClick = [&] {
        const QPointF at = QRectF(w->rect()).center();
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            QCoreApplication::postEvent(w, new QMouseEvent(t, at, w->mapToGlobal(at), Qt::LeftButton,
                                                           t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                           Qt::NoModifier));
    };

    QtUiBackend ui;
    ui.ShowWait("导入对账单数据开始，请稍候...");
    postClick();
    ui.ShowWait("开始比对，请稍候...");
    bool boxClicked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        QTimer::singleShot(3000, box, [box] { box->reject(); });   // never hangs the test
        QObject::connect(box->button(QMessageBox::Ok), &QPushButton::clicked, [&] { boxClicked = true; });
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    ui.MessageBox("比对对账单失败", "比对", 48);
    EXPECT_TRUE(boxClicked) << "the box takes its own click under the wait window";
    ui.CloseWait();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 0) << "the click made during the work is dropped";

    postClick();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks, 1) << "clicks work again once the wait window is gone";
}

// The hourglass of the work does not cover a message box: the normal pointer while the
// box is up, the hourglass again once it goes.
TEST_F(QtTest, MessageBoxesShowTheNormalPointerOverTheWorksHourglass) {
    QtUiBackend ui;
    SetUiBackend(&ui);
    Screen().SetCursor(crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    std::vector<Qt::CursorShape> seen;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        const QCursor* c = QGuiApplication::overrideCursor();
        seen.push_back(c ? c->shape() : box->cursor().shape());
        box->accept();
    });
    ui.MessageBox("获取自营财务对账数据失败", "获取自营财务对账数据", 16);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], Qt::ArrowCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor) << "back once the box is gone";
    Screen().SetCursor(crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    SetUiBackend(&recorder);
}

TEST_F(QtTest, EscapeClosesAMessageBox) {
    QtUiBackend ui;
    bool open = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        open = true;
        QTimer::singleShot(3000, box, [box] { box->accept(); });   // never hangs the test
        QTest::keyClick(box, Qt::Key_Escape);
        open = box->isVisible();
    });
    EXPECT_EQ(ui.MessageBox("请选择需要导入的对账单", "财务证券对账", 48), 1);
    EXPECT_FALSE(open) << "closed by Escape";
}
