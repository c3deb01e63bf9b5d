#pragma once
// The host's own part of its top-level window: a menu bar with "对账记录", which lists
// the book's records of reconciliations (newest first, filtered by view and account set)
// and for the selected one shows it ("查看"), compares it with the record before it on the
// same view and account sets ("比较"), signs it off ("签核") and writes its sheet
// ("导出PDF"). The module's form is the window's centre and knows nothing of it.
#include <QAbstractTableModel>
#include <QDialog>
#include <QMainWindow>
#include <vector>

#include "refhost/book/book.h"

class QComboBox;
class QTableView;
class QPushButton;

// The records as `records list` shows them, one row each.
class RecordsModel : public QAbstractTableModel {
public:
    explicit RecordsModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetRecords(std::vector<ReconciliationRecord> records);
    const ReconciliationRecord& Record(int row) const { return records_.at(static_cast<size_t>(row)); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<ReconciliationRecord> records_;
};

class RecordsDialog : public QDialog {
public:
    RecordsDialog(Book& book, QWidget* parent);
    // Reads the list again with the filter shown.
    void Reload();
    RecordsModel& Model() { return model_; }
    QTableView* Table() const { return table_; }
    QComboBox* ViewFilter() const { return view_; }
    QComboBox* AccountFilter() const { return accounts_; }
    // The selected record's number, 0 for none.
    int64_t Selected() const;
    // The record before `record` on the same view and account sets; 0 when there is none.
    int64_t PreviousOf(const ReconciliationRecord& record);

private:
    void Show();
    void Compare();
    void Sign();
    void ExportPdf();
    void Failed(const std::exception& e);

    Book& book_;
    RecordsModel model_;
    QComboBox* view_ = nullptr;
    QComboBox* accounts_ = nullptr;
    QTableView* table_ = nullptr;
    std::vector<QPushButton*> actions_;
};

// The top-level window: the host's menu bar over the module's form.
class HostFrame : public QMainWindow {
public:
    // The menu bar's height: one line of the menu's text, the same on every start.
    static constexpr int kMenuBarHeight = 22;
    HostFrame(QWidget* form, Book& book);
    // The window's size for a form of `formSize`.
    QSize OuterSize(QSize formSize) const;
    // Opens the records window (not modal); answers it.
    RecordsDialog* OpenRecords();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    QWidget* form_;
    Book& book_;
    RecordsDialog* records_ = nullptr;
};
