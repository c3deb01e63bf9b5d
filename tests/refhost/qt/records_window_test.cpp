// The window of the book's records: its model as Qt's views use it, the filters, the
// record before one that "比较" compares with, and its buttons that ask the user first.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "refhost/book/record_compare.h"
#include "refhost/qt/records_window.h"

namespace {

// Builds records in memory for the model test and stores them in a real Book for the dialog tests,
// which then work the window through its own combo boxes, table and buttons. A fixture gives each
// test a fresh book in a directory of its own. Clicks that open modal dialogs block until the
// dialog closes, so an Answers object must exist before the click; its timer fires inside the
// dialog's event loop and plays the scripted steps. The tests then look at the book, the table and
// the written file, not only at the dialogs.
ReconciliationRecord Rec(const String& view, std::vector<String> accounts, const String& login, double diff) {
    ReconciliationRecord r;
    r.view = view;
    r.accounts = std::move(accounts);
    r.dateFrom = r.dateTo = "2024-06-28";
    r.statementName = "statement.xls";
    r.login = login;
    r.started = r.finished = "2024-06-28T09:00:00Z";
    r.grid.columns = {{"vc_ywlb", "类别", 0, true, false, ""}, {"en_cb_ce", "成本|差额", 1, true, false, ""}};
    // The second cell's text comes from std::to_string, which prints six decimals: a diff of 5
    // becomes "5.000000", the form the comparison test searches for.
    r.grid.rows = {{diff != 0, {{"国债", Variant(String("国债"))}, {std::to_string(diff), Variant(diff)}}}};
    r.rowCount = 1;
    // The bool converts to a count, so the single row yields 1 for a nonzero diff and 0 otherwise.
    r.diffCount = diff != 0;
    return r;
}

class RecordsWindow : public ::testing::Test {
protected:
    // Process id plus test name keep runs in parallel processes, and tests within one process,
    // from sharing a database file.
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("qv-records-window-" + std::to_string(getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<Book> book;
    void SetUp() override {
        std::filesystem::create_directories(dir);
        book = std::make_unique<Book>((dir / "book.db").string());
        book->ImportAccounts("code,name,ledger_name\nA1,甲基金,甲\nA2,乙基金,乙\n", "accounts");
    }
    void TearDown() override {
        // The Book goes first, so that it no longer uses book.db when its directory is deleted.
        book.reset();
        std::filesystem::remove_all(dir);
    }
};

TEST_F(RecordsWindow, TheModelPassesQtsChecksThroughResetsAndShowsTheListsColumns) {
    RecordsModel model;
    // Attached before the first SetRecords, so the resets from empty to two rows and then to one
    // are checked too; Fatal mode aborts the process on a violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetRecords({});
    EXPECT_EQ(model.rowCount(), 0);
    std::vector<ReconciliationRecord> list = {Rec("pnl", {"A1", "A2"}, "ann", 0), Rec("securities", {"A1"}, "bob", 5)};
    // Ids are set by hand because no book assigns them here. They also show that row order is the
    // order of the list passed in.
    list[0].id = 7;
    list[0].dateTo = "2024-06-30";
    list[1].id = 3;
    list[1].signoff = RecordSignoff{"carl", "", "desk", "2024-06-29T10:00:00Z", ""};
    model.SetRecords(list);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 10);
    auto text = [&](int r, int c) { return model.data(model.index(r, c)).toString().toStdString(); };
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString().toStdString(), "编号");
    EXPECT_EQ(model.headerData(9, Qt::Horizontal).toString().toStdString(), "签核");
    const std::vector<String> first = {"7", "2024-06-28T09:00:00Z", "ann", "损益对账", "A1,A2",
                                       "2024-06-28 ~ 2024-06-30", "statement.xls", "1", "0", "未签核"};
    for (int c = 0; c < 10; ++c) EXPECT_EQ(text(0, c), first[static_cast<size_t>(c)]) << c;
    EXPECT_EQ(text(1, 3), "证券对账");
    EXPECT_EQ(text(1, 9), "已签核（carl）");
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::TextAlignmentRole).isNull());
    model.SetRecords({list[1]});
    EXPECT_EQ(model.rowCount(), 1);
}

TEST_F(RecordsWindow, FiltersAndTheRecordBeforeOne) {
    const int64_t a = book->AddRecord(Rec("securities", {"A1"}, "ann", 5));
    const int64_t b = book->AddRecord(Rec("pnl", {"A1", "A2"}, "ann", 0));
    const int64_t c = book->AddRecord(Rec("securities", {"A1", "A2"}, "ann", 1));
    const int64_t d = book->AddRecord(Rec("securities", {"A1"}, "ann", 2));
    RecordsDialog dialog(*book, nullptr);
    QAbstractItemModelTester tester(&dialog.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto numbers = [&] {
        std::vector<int64_t> out;
        for (int r = 0; r < dialog.Model().rowCount(); ++r) out.push_back(dialog.Model().Record(r).id);
        return out;
    };
    EXPECT_EQ(numbers(), (std::vector<int64_t>{d, c, b, a}));
    EXPECT_EQ(dialog.Selected(), d);   // the newest is selected
    dialog.ViewFilter()->setCurrentIndex(dialog.ViewFilter()->findData(QString("pnl")));
    EXPECT_EQ(numbers(), std::vector<int64_t>{b});
    // Index 0 is the unfiltered entry. Without this reset the next expectation would lose c, which
    // is a securities record.
    dialog.ViewFilter()->setCurrentIndex(0);
    dialog.AccountFilter()->setCurrentIndex(dialog.AccountFilter()->findData(QString("A2")));
    // The account filter works by inclusion: b and c both list A2 beside A1, whatever their view.
    EXPECT_EQ(numbers(), (std::vector<int64_t>{c, b}));
    dialog.AccountFilter()->setCurrentIndex(0);
    // The record before one: the same view and the same account sets, not merely including them.
    EXPECT_EQ(dialog.PreviousOf(*book->FindRecord(d)), a);
    // For c, record b has the same accounts but another view, and a has the same view but only A1,
    // so nothing qualifies and the answer is 0.
    EXPECT_EQ(dialog.PreviousOf(*book->FindRecord(c)), 0);
    EXPECT_EQ(dialog.PreviousOf(*book->FindRecord(a)), 0);
    // The older record goes first, which makes the text read from 5 to 2.
    const RecordComparison diff = CompareRecords(*book->FindRecord(a), *book->FindRecord(d));
    ASSERT_EQ(diff.changed.size(), 1u);
    EXPECT_NE(ComparisonText(diff).find("5.000000 -> 2.000000"), String::npos) << ComparisonText(diff);
}

// Answers the modal dialogs a click opens, in turn, from the event loop each one runs;
// the texts of the message boxes met are kept.
class Answers {
public:
    // Construct it before the click: click() does not return while a dialog is open, so only the
    // timer can act then. The callback captures this, so the object must stay where it was built.
    explicit Answers(std::vector<std::function<void(QWidget*)>> steps) : steps_(std::move(steps)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            // A dialog stays active over several 5 ms ticks; comparing with last_ keeps one dialog
            // from using up two steps. Once the steps run out, further dialogs are left
            // unanswered.
            if (!w || w == last_ || next_ == steps_.size()) return;
            last_ = w;
            if (auto* box = qobject_cast<QMessageBox*>(w)) boxes.push_back(box->text().toStdString());
            // next_ advances before the step's body runs, so a tick arriving during the step
            // cannot replay it.
            steps_[next_++](w);
        });
        timer_.start(5);
    }
    // False when fewer dialogs appeared than were scripted, which is how a test notices that a
    // question was never asked.
    bool AllGiven() const { return next_ == steps_.size(); }
    std::vector<String> boxes;

private:
    std::vector<std::function<void(QWidget*)>> steps_;
    size_t next_ = 0;
    QWidget* last_ = nullptr;
    QTimer timer_;
};

QPushButton* Button(QDialog& d, const char* text) {
    for (QPushButton* b : d.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text)) return b;
    // ADD_FAILURE rather than ASSERT, because a fatal assertion returns without a value and this
    // function must return a pointer.
    ADD_FAILURE() << "no button " << text;
    return nullptr;
}

auto Type(const char* note) {
    // Only the pointer is captured, so the note must outlive the lambda; the callers pass string
    // literals.
    return [note](QWidget* w) {
        auto* input = qobject_cast<QInputDialog*>(w);
        ASSERT_NE(input, nullptr);
        input->setTextValue(QString::fromUtf8(note));
        input->accept();
    };
}
auto Choose(const std::filesystem::path& file) {
    return [file](QWidget* w) {
        auto* files = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(files, nullptr);
        files->selectFile(QString::fromStdString(file.string()));
        static_cast<QDialog*>(files)->accept();   // QFileDialog's own accept, through the public one
    };
}
void Dismiss(QWidget* w) { qobject_cast<QDialog*>(w)->reject(); }

TEST_F(RecordsWindow, SignOffAndPdfAskFirstAndRefuseWhatTheBookRefuses) {
    // Prepared under the book's own login, so a sign-off from this window would have preparer and
    // signer the same.
    const int64_t own = book->AddRecord(Rec("securities", {"A1"}, book->Login(), 1));
    const int64_t other = book->AddRecord(Rec("securities", {"A1"}, "ann", 2));
    RecordsDialog dialog(*book, nullptr);
    ASSERT_EQ(dialog.Selected(), other);
    {
        // Cancelled: nothing signed.
        Answers a({Dismiss});
        Button(dialog, "签核")->click();
        EXPECT_TRUE(a.AllGiven());
        EXPECT_FALSE(book->FindRecord(other)->signoff);
    }
    {
        Answers a({Type("核对无误")});
        Button(dialog, "签核")->click();
        EXPECT_TRUE(a.AllGiven());
        const auto signoff = book->FindRecord(other)->signoff;
        ASSERT_TRUE(signoff);
        EXPECT_EQ(signoff->signer, book->Login());
        EXPECT_EQ(signoff->note, "核对无误");
        EXPECT_EQ(dialog.Model().data(dialog.Model().index(0, 9)).toString().toStdString(),
                  "已签核（" + book->Login() + "）");
    }
    // Signed once only; the preparer may not sign: each said in a message box.
    struct Refusal {
        int64_t id;
        const char* message;
    };
    for (const Refusal& r : {Refusal{other, "已经签核"}, Refusal{own, "签核人不能是对账人"}}) {
        // Newest comes first: other is row 0 and own is row 1.
        dialog.Table()->selectRow(r.id == other ? 0 : 1);
        ASSERT_EQ(dialog.Selected(), r.id);
        // Two dialogs come in turn: the note is asked for first, and the refusal follows in a
        // message box. Only the latter lands in boxes, hence the size of 1.
        Answers a({Type("再签"), Dismiss});
        Button(dialog, "签核")->click();
        EXPECT_TRUE(a.AllGiven());
        ASSERT_EQ(a.boxes.size(), 1u);
        EXPECT_NE(a.boxes[0].find(r.message), String::npos) << a.boxes[0];
    }
    EXPECT_FALSE(book->FindRecord(own)->signoff);

    const std::filesystem::path pdf = dir / "签核单.pdf";
    {
        Answers a({Dismiss});
        Button(dialog, "导出PDF")->click();
        EXPECT_TRUE(a.AllGiven());
        EXPECT_FALSE(std::filesystem::exists(pdf));
    }
    {
        // The refusal loop left row 1 selected; this returns to the signed record.
        dialog.Table()->selectRow(0);
        Answers a({Choose(pdf)});
        Button(dialog, "导出PDF")->click();
        EXPECT_TRUE(a.AllGiven());
        EXPECT_TRUE(a.boxes.empty());
        std::ifstream in(pdf, std::ios::binary);
        // Five zeroed bytes for four read keep the text terminated; if the file is missing, head
        // stays empty and the check fails.
        char head[5] = {};
        in.read(head, 4);
        EXPECT_STREQ(head, "%PDF");
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Widgets need a QApplication, so it is created before the tests run and outlives them.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
