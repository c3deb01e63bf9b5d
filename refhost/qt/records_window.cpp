/*
 * Lists the book's reconciliation records in a filtered table and runs the actions on the selected
 * one. RecordsDialog::Reload turns the two combo boxes into a RecordFilter and gives the result to
 * RecordsModel, from which the table draws its cells. The actions start from Selected() and throw
 * when they cannot go on; the button's handler turns the exception into a message box. HostFrame
 * holds the module's form, creates the dialog on first use and reuses it afterwards, and leaves
 * the decision to close to the form.
 */
#include "refhost/qt/records_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "refhost/book/record_compare.h"
#include "refhost/qt/records_report.h"

namespace {

QString Q(const String& s) { return QString::fromStdString(s); }

String Codes(const std::vector<String>& codes) {
    String out;
    for (size_t i = 0; i < codes.size(); ++i) out += (i ? "," : "") + codes[i];
    return out;
}

// The position is the column number, which Cell's cases and the right-aligned columns in
// RecordsModel::data repeat. Inserting a heading means renumbering both; columnCount follows by
// itself.
const char* const kHeads[] = {"编号", "时间", "对账人", "视图", "账套", "日期", "对账单", "行数", "差异行数", "签核"};

QString Cell(const ReconciliationRecord& r, int column) {
    switch (column) {
        case 0: return QString::number(r.id);
        case 1: return Q(r.started);
        // The database role is shown when the record has one, otherwise the login.
        case 2: return Q(r.role.empty() ? r.login : r.role);
        case 3: return Q(RecordViewTitle(r.view));
        case 4: return Q(Codes(r.accounts));
        case 5: return Q(r.dateFrom == r.dateTo ? r.dateFrom : r.dateFrom + " ~ " + r.dateTo);
        case 6: return Q(r.statementName);
        case 7: return QString::number(r.rowCount);
        case 8: return QString::number(r.diffCount);
        // Column 9, the sign-off; any later column without a case of its own would land here too.
        default: return r.signoff ? Q("已签核（" + r.signoff->signer + "）") : QString("未签核");
    }
}

// A window of text: the comparison.
void ShowText(QWidget* parent, const QString& title, const QString& text) {
    // The dialog lives on the stack and exec() blocks until it is closed. The layout makes the
    // widgets children of d, which deletes them with it.
    QDialog d(parent);
    d.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&d);
    auto* view = new QPlainTextEdit(text);
    view->setReadOnly(true);
    layout->addWidget(view);
    auto* close = new QPushButton("关闭");
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    d.resize(640, 480);
    d.exec();
}

}  // namespace

void RecordsModel::SetRecords(std::vector<ReconciliationRecord> records) {
    // The reset makes attached views drop their row indexes and selection, so Reload has to select
    // a row again. References obtained from Record() earlier are invalid after the assignment.
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children. columnCount follows the
    // same rule.
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(std::size(kHeads));
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const ReconciliationRecord& r = records_[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole) return Cell(r, index.column());
    if (role == Qt::TextAlignmentRole) {
        // The record number, the row count and the difference count line up on the right.
        const bool number = index.column() == 0 || index.column() == 7 || index.column() == 8;
        return QVariant::fromValue(Qt::Alignment(number ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    }
    return {};
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < columnCount() ? QVariant(QString(kHeads[section])) : QVariant();
    // Row labels count from 1, while sections count from 0.
    return section >= 0 && section < rowCount() ? QVariant(section + 1) : QVariant();
}

// model_ is a member that also has this dialog as its QObject parent. Members are destroyed before
// the QObject base, so the model leaves the parent's child list in time and is not deleted twice.
RecordsDialog::RecordsDialog(Book& book, QWidget* parent) : QDialog(parent), book_(book), model_(this) {
    setWindowTitle("对账记录");
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    filters->addWidget(new QLabel("视图"));
    view_ = new QComboBox;
    // An item's text is for the user and its data is what Reload puts in the filter; "全部" carries
    // an empty string.
    view_->addItem("全部", QString());
    view_->addItem("证券对账", QString("securities"));
    view_->addItem("损益对账", QString("pnl"));
    filters->addWidget(view_);
    filters->addWidget(new QLabel("账套"));
    accounts_ = new QComboBox;
    accounts_->addItem("全部", QString());
    for (const BookAccountSet& a : book_.AllAccountSets()) accounts_->addItem(Q(a.code + " " + a.name), Q(a.code));
    filters->addWidget(accounts_);
    filters->addStretch();
    layout->addLayout(filters);

    table_ = new QTableView;
    table_->setModel(&model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Label and handler pairs; the order here is the order of the buttons.
    const std::pair<const char*, void (RecordsDialog::*)()> actions[] = {
        {"查看", &RecordsDialog::Show}, {"比较", &RecordsDialog::Compare}, {"签核", &RecordsDialog::Sign},
        {"导出PDF", &RecordsDialog::ExportPdf}};
    for (const auto& [text, action] : actions) {
        auto* b = new QPushButton(text);
        // The init-capture copies the member pointer out of the structured binding, so the handler
        // does not depend on the loop's variables.
        connect(b, &QPushButton::clicked, this, [this, action = action] {
            try {
                (this->*action)();
            } catch (const std::exception& e) {
                // Exceptions must not travel through Qt's event loop, so refusals and errors from
                // the handlers stop here.
                Failed(e);
            }
        });
        buttons->addWidget(b);
        // Just these buttons need a selected record; Reload disables them for an empty list, while
        // "关闭" stays usable.
        actions_.push_back(b);
    }
    auto* close = new QPushButton("关闭");
    // Closing hides the dialog without deleting it, so HostFrame can show the same one again.
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    auto reload = [this] {
        try {
            Reload();
        } catch (const std::exception& e) {
            Failed(e);
        }
    };
    // Connected after the boxes are filled, because adding the first item already changes the
    // current index and would reload before the table exists.
    connect(view_, &QComboBox::currentIndexChanged, this, reload);
    connect(accounts_, &QComboBox::currentIndexChanged, this, reload);
    // Not caught here: a failure leaves the constructor and is reported by HostFrame::OpenRecords.
    Reload();
    resize(1000, 420);
}

void RecordsDialog::Reload() {
    RecordFilter f;
    f.view = view_->currentData().toString().toStdString();
    // An empty code means "全部" and leaves f.accounts as it was made, without a restriction.
    if (const String code = accounts_->currentData().toString().toStdString(); !code.empty()) f.accounts = {code};
    // If ListRecords throws, the model still holds the rows it had before.
    model_.SetRecords(book_.ListRecords(f));
    table_->resizeColumnsToContents();
    // The model reset cleared the selection, so the first row is selected to give the action
    // buttons a record to work on.
    if (model_.rowCount() > 0) table_->selectRow(0);
    const bool any = model_.rowCount() > 0;
    for (QPushButton* b : actions_) b->setEnabled(any);
}

int64_t RecordsDialog::Selected() const {
    const QModelIndexList rows = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList();
    // The table shows the model directly, with no sorting proxy between them, so the view's row is
    // also the model's row.
    return rows.isEmpty() ? 0 : model_.Record(rows.front().row()).id;
}

int64_t RecordsDialog::PreviousOf(const ReconciliationRecord& record) {
    RecordFilter f;
    f.view = record.view;
    f.accounts = record.accounts;
    // The first match is the nearest earlier record because the list comes newest first: with 9, 7
    // and 4 on the same sets, record 7 gets 4. The accounts are compared again for equality, order
    // included, so a record on A and B does not match one on A alone.
    for (const ReconciliationRecord& r : book_.ListRecords(f))
        if (r.id < record.id && r.accounts == record.accounts) return r.id;
    return 0;
}

void RecordsDialog::Failed(const std::exception& e) { QMessageBox::warning(this, "对账记录", QString::fromUtf8(e.what())); }

void RecordsDialog::Show() {
    const int64_t id = Selected();
    // Number 0 skips the lookup; no selection and a record that is not found end in the same
    // refusal.
    const std::optional<ReconciliationRecord> r = id ? book_.FindRecord(id) : std::nullopt;
    if (!r) throw ERecordRefused("请先选择一条对账记录");
    QDialog d(this);
    d.setWindowTitle(Q("对账记录第 " + std::to_string(id) + " 号"));
    auto* layout = new QVBoxLayout(&d);
    String facts;
    for (const auto& [name, value] : RecordFacts(*r)) facts += name + "：" + value + "\n";
    auto* text = new QPlainTextEdit(Q(facts));
    text->setReadOnly(true);
    text->setMaximumHeight(200);
    layout->addWidget(text);
    std::vector<size_t> shown;
    // Maps the table's columns to the grid's: with grid columns 0, 2 and 3 visible, table column 1
    // reads cells[2].
    for (size_t i = 0; i < r->grid.columns.size(); ++i)
        if (r->grid.columns[i].visible) shown.push_back(i);
    auto* grid = new QTableWidget(static_cast<int>(r->grid.rows.size()), static_cast<int>(shown.size()));
    for (size_t c = 0; c < shown.size(); ++c) {
        QString title = Q(r->grid.columns[shown[c]].title);
        // The '|' in a stored title becomes a line break in the heading.
        grid->setHorizontalHeaderItem(static_cast<int>(c), new QTableWidgetItem(title.replace('|', '\n')));
    }
    for (size_t row = 0; row < r->grid.rows.size(); ++row) {
        const RecordRow& rr = r->grid.rows[row];
        for (size_t c = 0; c < shown.size(); ++c) {
            // setItem hands the item over to the table, which deletes it.
            auto* item = new QTableWidgetItem(Q(rr.cells[shown[c]].text));
            if (r->grid.columns[shown[c]].align == 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (rr.highlighted) item->setBackground(QColor(255, 255, 0));
            grid->setItem(static_cast<int>(row), static_cast<int>(c), item);
        }
    }
    // A stored record is for reading; without this the cells could be typed over on screen.
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(grid);
    auto* close = new QPushButton("关闭");
    connect(close, &QPushButton::clicked, &d, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    d.resize(1000, 640);
    d.exec();
}

void RecordsDialog::Compare() {
    const int64_t id = Selected();
    const std::optional<ReconciliationRecord> r = id ? book_.FindRecord(id) : std::nullopt;
    if (!r) throw ERecordRefused("请先选择一条对账记录");
    const int64_t before = PreviousOf(*r);
    if (!before) throw ERecordRefused("第 " + std::to_string(id) + " 号之前没有同一视图、同样账套的对账记录");
    // The older record goes first and the selected one second.
    const RecordComparison c = CompareRecords(*book_.FindRecord(before), *r);
    ShowText(this, Q("比较第 " + std::to_string(id) + " 号与第 " + std::to_string(before) + " 号"), Q(ComparisonText(c)));
}

void RecordsDialog::Sign() {
    const int64_t id = Selected();
    if (!id) throw ERecordRefused("请先选择一条对账记录");
    bool ok = false;
    const QString note = QInputDialog::getText(this, "签核", Q("第 " + std::to_string(id) + " 号对账记录的签核意见："),
                                               QLineEdit::Normal, QString(), &ok);
    // Cancelling leaves the record unsigned; confirming with an empty note still signs it.
    if (!ok) return;
    book_.SignRecord(id, note.toStdString());
    // Reads the list again to show the new state, which also moves the selection back to the first
    // row.
    Reload();
}

void RecordsDialog::ExportPdf() {
    const int64_t id = Selected();
    const std::optional<ReconciliationRecord> r = id ? book_.FindRecord(id) : std::nullopt;
    if (!r) throw ERecordRefused("请先选择一条对账记录");
    const QString path = QFileDialog::getSaveFileName(this, "导出PDF", Q("对账记录" + std::to_string(id) + ".pdf"),
                                                      "PDF (*.pdf)");
    // An empty path means the user cancelled the file dialog.
    if (path.isEmpty()) return;
    // false limits the sheet to the rows with differences.
    WriteRecordReport(*r, path.toStdString(), false);
}

HostFrame::HostFrame(QWidget* form, Book& book) : form_(form), book_(book) {
    // The fixed height is what lets OuterSize work out the window's size before anything is shown.
    menuBar()->setFixedHeight(kMenuBarHeight);
    QMenu* menu = menuBar()->addMenu("对账记录");
    menu->addAction("对账记录…", this, [this] { OpenRecords(); });
    // The main window takes ownership of the form and deletes it with itself.
    setCentralWidget(form_);
    // The form's caption is the window's.
    setWindowTitle(form_->windowTitle());
    // Later changes of the form's caption are followed too.
    connect(form_, &QWidget::windowTitleChanged, this, &QWidget::setWindowTitle);
}

// A form of 800 by 600 needs 800 by 622; the width is unchanged.
QSize HostFrame::OuterSize(QSize formSize) const { return formSize + QSize(0, kMenuBarHeight); }

RecordsDialog* HostFrame::OpenRecords() {
    try {
        // The constructor already loads the list, so just an existing dialog is reloaded. If the
        // constructor throws, records_ stays null and the next call tries again.
        if (!records_) records_ = new RecordsDialog(book_, this);
        else records_->Reload();
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "对账记录", QString::fromUtf8(e.what()));
        return nullptr;
    }
    records_->show();
    records_->raise();
    return records_;
}

void HostFrame::closeEvent(QCloseEvent* e) {
    // The form decides whether the window closes: its own close ends the program.
    e->ignore();
    // The event is ignored beforehand, so this window stays open if the form refuses to close.
    form_->close();
}
