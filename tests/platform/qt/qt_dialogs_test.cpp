// Qt's dialogs in Chinese whatever the process locale: this program runs once with
// LANG=C.UTF-8 and once with no LANG at all. The file dialog is the one a user browses
// with, opened through the platform's file-name box.
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_support.h"
#include "platform/rx/filename_edit.h"
#include "qt_fixture.h"

namespace {

bool HasChinese(const QString& s) {
    for (const QChar c : s)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
    return false;
}

bool HasLatinLetter(const QString& s) {
    for (const QChar c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return false;
}

// What a file dialog shows: its labels and buttons, and the type and date of each entry
// of its list.
struct Shown {
    QStringList captions;
    QMap<QString, QStringList> rows;   // name: size, type, date
};

Shown Read(QFileDialog* d) {
    Shown s;
    for (auto* l : d->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty()) s.captions << l->text();
    for (auto* b : d->findChildren<QPushButton*>())
        if (b->isVisible()) s.captions << b->text();
    auto* list = d->findChild<QTreeView*>("treeView");
    if (!list) return s;
    QAbstractItemModel* m = list->model();
    for (int c = 0; c < m->columnCount(); ++c) s.captions << m->headerData(c, Qt::Horizontal).toString();
    const QModelIndex root = list->rootIndex();
    for (int r = 0; r < m->rowCount(root); ++r) {
        QStringList cells;
        for (int c = 1; c < m->columnCount(); ++c) cells << m->index(r, c, root).data().toString();
        s.rows[m->index(r, 0, root).data().toString()] = cells;
    }
    return s;
}

TEST_F(QtTest, FileDialogSpeaksChineseWhateverTheProcessLocale) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("对账单"));
    {
        QFile f(dir.filePath("statement.xls"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    auto* edit = new TFilenameEdit(form.get());
    edit->SetParent(form.get());
    edit->SetInitialDir(VclStr(dir.path()));
    edit->SetFilter("Excel文件|*.xls;*.xlsx");
    form->Show();

    Shown shown;
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        opened = true;
        // The list fills from a thread of Qt's own.
        if (!QTest::qWaitFor([&] { return Read(d).rows.size() >= 2; }, 5000)) ADD_FAILURE() << "the list did not fill";
        shown = Read(d);
        d->reject();
    });
    FilenameDialog()(*edit);
    ASSERT_TRUE(opened) << "no file dialog came up";

    ASSERT_FALSE(shown.captions.isEmpty());
    for (const QString& c : shown.captions) EXPECT_TRUE(HasChinese(c)) << c.toStdString();
    ASSERT_TRUE(shown.rows.contains(QString::fromUtf8("对账单")));
    ASSERT_TRUE(shown.rows.contains("statement.xls"));
    EXPECT_EQ(shown.rows[QString::fromUtf8("对账单")][1], QString::fromUtf8("文件夹"));
    const QDateTime modified = QFileInfo(dir.filePath("statement.xls")).lastModified();
    for (const QString& name : shown.rows.keys()) {
        const QString date = shown.rows[name][2];
        EXPECT_FALSE(HasLatinLetter(date)) << name.toStdString() << ": " << date.toStdString();
        if (name == "statement.xls") {
            EXPECT_EQ(date, QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        }
    }
}

TEST_F(QtTest, CalendarNamesMonthsAndDaysInChinese) {
    QCalendarWidget calendar;
    calendar.setSelectedDate(QDate(2024, 3, 29));
    calendar.show();
    QStringList texts;
    for (auto* b : calendar.findChildren<QToolButton*>())
        if (b->isVisible() && !b->text().isEmpty()) texts << b->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("三月"))) << texts.join(' ').toStdString();
    auto* days = calendar.findChild<QAbstractItemView*>();
    ASSERT_NE(days, nullptr);
    for (int c = 0; c < days->model()->columnCount(); ++c) {
        const QString head = days->model()->index(0, c).data().toString();
        if (!head.isEmpty()) {
            EXPECT_TRUE(HasChinese(head)) << head.toStdString();
        }
    }
}

// The title bar holds the icon, the caption and the maximise and close buttons; Qt alone
// makes a box as wide as the caption and 50 pixels, which cuts the caption short.
TEST_F(QtTest, MessageBoxIsWideEnoughForItsWholeCaption) {
    struct Case {
        const char* caption;
        const char* text;
    } cases[] = {{"财务证券对账", "请先查询澄岚数据"}, {"获取自营财务对账数据", "失败"}};
    for (const Case& c : cases) {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(c.caption), QString::fromUtf8(c.text), QMessageBox::Ok);
        KeepCaptionWhole(box);
        box.show();
        QFont bold = QApplication::font();
        bold.setBold(true);
        const int caption = QFontMetrics(bold).horizontalAdvance(box.windowTitle());
        EXPECT_GE(box.width(), caption + 4 * 24) << c.caption;
        box.hide();
    }
}

}  // namespace
