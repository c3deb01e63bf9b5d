#pragma once
// The grid on screen: a table model over the grid's snapshot that reads only the rows
// a view asks for, a header that paints the multi-line titles with merged upper cells,
// and an indicator column showing the current record.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <map>

#include "platform/grid/db_grid_eh.h"

class QV_API QtGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QtGridModel(TDBGridEh& grid, QObject* parent = nullptr);

    const TGridSnapshot& Snapshot() const { return snap_; }
    // A new layout: widths alone are taken in place (the view keeps its place); any other
    // change resets the model. Answers true when it reset.
    bool LayoutChanged();
    // The rows or values changed: read everything again.
    void DataChanged();

    // While painting, each row is read once however many cells and roles are asked for.
    void BeginPaint();
    void EndPaint();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

private:
    const TGridRow* RowAt(int i) const;
    TDBGridEh& grid_;
    TGridSnapshot snap_;
    int rows_ = 0;
    bool painting_ = false;
    mutable std::map<int, TGridRow> paintRows_;
    mutable TGridRow scratch_;
};

// The column titles: one header line per snapshot header row; a cell spanning several
// columns or lines is drawn once across them.
class QV_API QtGridHeader : public QHeaderView {
    Q_OBJECT
public:
    QtGridHeader(QtGridModel& model, QWidget* parent);
    int LineHeight() const;
    QSize sizeHint() const override;
    // The rectangle of one header cell in viewport coordinates.
    QRect CellRect(const TGridHeaderCell& cell) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QtGridModel& model_;
};

class QV_API QtGridView : public QTableView {
    Q_OBJECT
public:
    explicit QtGridView(TDBGridEh& grid);
    QtGridModel& Model() const { return *model_; }
    QtGridHeader& Header() const { return *header_; }

    // Takes the grid's options, fonts and column widths.
    void ApplyLayout();
    // Puts the current record's row in view as the selected one.
    void MirrorCurrentRow();
    bool mirroring = false;

    // The first column, kept in view over the left edge when the grid is scrolled right
    // (as the export freezes it); hidden while the grid has fewer than two columns.
    QTableView& FrozenColumn() const { return *frozen_; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void PlaceFrozenColumn();
    TDBGridEh& grid_;
    QtGridModel* model_;
    QtGridHeader* header_;
    QTableView* frozen_ = nullptr;
};
