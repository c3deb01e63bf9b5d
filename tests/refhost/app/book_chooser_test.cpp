// The first start's dialog: each of its three ways to a book, answered as a user would,
// with the file dialogs it opens answered by a timer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "platform/qt/qt_backend.h"
#include "refhost/app/book_chooser.h"

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "book_chooser_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const QString kQvhost = QString(QV_BIN_DIR) + "/qvhost";

// Runs `answer` on the first modal window of type W that comes up while `run` runs.
template <class W>
void Answering(const std::function<void(W*)>& answer, const std::function<void()>& run, bool* seen = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            timer->stop();
            if (seen) *seen = true;
            answer(w);
        }
    });
    timer->start();
    run();
    delete timer;
}

// Types a name into the file dialog's name box, as a user does.
void Type(QFileDialog* d, const QString& path) {
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText(path);
}

class BookChooserTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    QtBackends qt;
    QTemporaryDir dir;
};

TEST(BookChooserUri, PostgresUriNamesServerPortDatabaseAndUserOnly) {
    struct Case {
        const char *server, *database, *user;
        int port;
        const char* uri;
    } cases[] = {
        {"localhost", "books", "caiwu", 5432, "postgresql://caiwu@localhost:5432/books"},
        {" db.example ", "对账", "", 6543, "postgresql://db.example:6543/%E5%AF%B9%E8%B4%A6"},
        {"/run/postgresql", "books", "a@b", 5432, "postgresql://a%40b@%2Frun%2Fpostgresql:5432/books"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BookChooser::PostgresUri(QString::fromUtf8(c.server), c.port, QString::fromUtf8(c.database),
                                           QString::fromUtf8(c.user)),
                  QString::fromUtf8(c.uri));
}

TEST_F(BookChooserTest, ConnectTakesTheFormsFieldsAndRefusesAnEmptyDatabase) {
    BookChooser chooser(kQvhost);
    chooser.findChild<QLineEdit*>("server")->setText("pg.local");
    chooser.findChild<QSpinBox*>("port")->setValue(5433);
    chooser.findChild<QLineEdit*>("user")->setText("caiwu");
    auto* connect = chooser.findChild<QPushButton*>("connect");

    bool warned = false;
    QString warning;
    Answering<QMessageBox>([&](QMessageBox* box) { warning = box->text(); box->accept(); },
                           [&] { connect->click(); }, &warned);
    EXPECT_TRUE(warned);
    EXPECT_EQ(warning, QString::fromUtf8("请填写服务器和数据库。"));
    EXPECT_EQ(chooser.result(), QDialog::Rejected);
    EXPECT_TRUE(chooser.Book().isEmpty());

    chooser.findChild<QLineEdit*>("database")->setText("books");
    connect->click();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.Book(), QString("postgresql://caiwu@pg.local:5433/books"));
}

TEST_F(BookChooserTest, NewBookIsMadeByBookInitAndGetsItsSuffix) {
    ASSERT_TRUE(QFileInfo(kQvhost).isExecutable()) << kQvhost.toStdString();
    BookChooser chooser(kQvhost);
    const QString asked = dir.filePath(QString::fromUtf8("新账簿"));
    Answering<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        Type(d, asked);
        static_cast<QDialog*>(d)->accept();
    }, [&] { chooser.findChild<QPushButton*>("newBook")->click(); });
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.Book(), asked + ".db");
    EXPECT_GT(QFileInfo(asked + ".db").size(), 0) << "book init made no book";
}

TEST_F(BookChooserTest, ANewBookThatCannotBeMadeIsReportedAndNothingIsChosen) {
    // A book init that fails, as one on a full disk or a folder without rights would.
    for (const QString& program : {QString("/bin/false"), dir.filePath("no-such-program")}) {
        BookChooser chooser(program);
        const QString asked = dir.filePath("book.db");
        QString warning;
        Answering<QMessageBox>([&](QMessageBox* box) { warning = box->text(); box->accept(); }, [&] {
            Answering<QFileDialog>([&](QFileDialog* d) {
                Type(d, asked);
                static_cast<QDialog*>(d)->accept();
            }, [&] { chooser.findChild<QPushButton*>("newBook")->click(); });
        });
        EXPECT_TRUE(warning.startsWith(QString::fromUtf8("不能新建账簿 ") + asked)) << warning.toStdString();
        EXPECT_NE(chooser.result(), QDialog::Accepted);
        EXPECT_TRUE(chooser.Book().isEmpty());
        EXPECT_TRUE(chooser.isEnabled()) << "the dialog takes clicks again";
    }
}

TEST_F(BookChooserTest, AnExistingBookIsChosenAsItIsAndCancelChoosesNothing) {
    const QString existing = dir.filePath("book.db");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    BookChooser chooser(kQvhost);
    Answering<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        Type(d, existing);
        static_cast<QDialog*>(d)->accept();
    }, [&] { chooser.findChild<QPushButton*>("openBook")->click(); });
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.Book(), existing);

    BookChooser other(kQvhost);
    other.findChild<QPushButton*>("cancel")->click();
    EXPECT_EQ(other.result(), QDialog::Rejected);
    EXPECT_TRUE(other.Book().isEmpty());
}

}  // namespace
