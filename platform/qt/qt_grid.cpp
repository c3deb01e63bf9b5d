/*
 * Shows a TDBGridEh in a Qt table, with its first column repeated in a second view that stays put
 * while the rest scrolls sideways. Notifications from the grid set flags in the peer; its update
 * then has the model take a new snapshot, copies fonts, options and widths to both views, and
 * selects the dataset's current record, in that order, because each step reads what the one before
 * it left. Cell contents are not copied ahead: painting asks the model, which reads rows through
 * the snapshot and keeps them for one paint. Clicks, keys and column drags travel the other way,
 * into the grid, and the view's `mirroring` flag keeps changes that came from the grid from being
 * sent back to it.
 */
#include "platform/qt/qt_grid.h"

#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "platform/data/ado_dataset.h"
#include "platform/qt/qt_peers.h"
#include "platform/qt/qt_support.h"

namespace {

Qt::Alignment QtAlign(TAlignment a) {
    switch (a) {
    case taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Tells whether two snapshots can share one model state. Width is left out on purpose: a changed
// width needs no reset, as ApplyLayout sets it from the new snapshot. A header cell's Row is not
// compared either, since its place in HeaderRows() already stands for it.
bool SameHeader(const TGridSnapshot& a, const TGridSnapshot& b) {
    // Equal counts come first because the loops below index both snapshots with the bounds of `a`.
    if (a.ColumnCount() != b.ColumnCount() || a.HeaderRowCount() != b.HeaderRowCount()) return false;
    for (int i = 0; i < a.ColumnCount(); ++i) {
        const auto &x = a.Columns()[static_cast<size_t>(i)], &y = b.Columns()[static_cast<size_t>(i)];
        if (x.Column != y.Column || x.FieldName != y.FieldName || x.Caption != y.Caption ||
            x.Alignment != y.Alignment || x.TitleAlignment != y.TitleAlignment)
            return false;
    }
    for (int r = 0; r < a.HeaderRowCount(); ++r) {
        const auto &x = a.HeaderRows()[static_cast<size_t>(r)], &y = b.HeaderRows()[static_cast<size_t>(r)];
        if (x.size() != y.size()) return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (x[i].Text != y[i].Text || x[i].Column != y[i].Column || x[i].ColSpan != y[i].ColSpan ||
                x[i].RowSpan != y[i].RowSpan || x[i].Alignment != y[i].Alignment)
                return false;
    }
    return true;
}

}  // namespace

// --- model --------------------------------------------------------------------

QtGridModel::QtGridModel(TDBGridEh& grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(grid), snap_(grid.Snapshot()), rows_(snap_.RowCount()) {}

// Answers true when the model was reset, which costs the views their selection and current index.
// With an unchanged header the snapshot is swapped quietly and rows_ keeps the count the views
// were last told; RowAt guards against rows that have gone since.
bool QtGridModel::LayoutChanged() {
    TGridSnapshot next = grid_.Snapshot();
    if (SameHeader(snap_, next)) {
        snap_ = std::move(next);
        // Without columns the last section would be -1, so nothing is announced then.
        if (snap_.ColumnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, snap_.ColumnCount() - 1);
        return false;
    }
    // The swap has to stand between begin and end: the views must drop their old indexes before
    // the row and column counts change.
    beginResetModel();
    snap_ = std::move(next);
    rows_ = snap_.RowCount();
    paintRows_.clear();
    endResetModel();
    return true;
}

// Resets without comparing, because any row may have changed. Columns and header are taken anew as
// well, so this also does the work of LayoutChanged.
void QtGridModel::DataChanged() {
    beginResetModel();
    snap_ = grid_.Snapshot();
    rows_ = snap_.RowCount();
    paintRows_.clear();
    endResetModel();
}

// Starts a span in which each row is read from the dataset once. Calls do not nest: the first
// EndPaint ends the span. Rows left from earlier are dropped so that a paint never shows stale
// values.
void QtGridModel::BeginPaint() {
    painting_ = true;
    paintRows_.clear();
}

void QtGridModel::EndPaint() {
    painting_ = false;
    paintRows_.clear();
}

int QtGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int QtGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : snap_.ColumnCount(); }

// The row behind the pointer lives until EndPaint while painting, but otherwise just until the
// next call, which fills the same scratch_ again. Null stands for a row that cannot be read.
const TGridRow* QtGridModel::RowAt(int i) const {
    // The dataset may have lost rows since the last reset; such a row shows nothing.
    if (i < 0 || i >= rows_ || i >= snap_.RowCount()) return nullptr;
    // Qt asks cell by cell and role by role: a row of 10 columns asked for text, background and
    // foreground makes 30 calls, which end in one ReadRow here.
    if (painting_) {
        auto it = paintRows_.find(i);
        if (it == paintRows_.end()) {
            // The entry is made before the read, so if ReadRow throws, the other cells of this row
            // do not repeat the read in the same paint.
            it = paintRows_.emplace(i, TGridRow{}).first;
            snap_.ReadRow(i, it->second);
        }
        return &it->second;
    }
    // Outside a paint nothing tells how old a kept row would be, so it is read again for each
    // call.
    snap_.ReadRow(i, scratch_);
    return &scratch_;
}

// Alignment and font come from the snapshot and the grid alone; the first switch settles them, and
// turns away unused roles, before a row is read and the dataset's cursor moved.
QVariant QtGridModel::data(const QModelIndex& index, int role) const {
    QVariant out;
    if (!index.isValid() || index.column() >= snap_.ColumnCount()) return out;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::ToolTipRole:
        break;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(QtAlign(snap_.Columns()[static_cast<size_t>(index.column())].Alignment));
    case Qt::FontRole: return QtFont(grid_.Font());
    default: return out;
    }
    // `out` stays an invalid QVariant unless a case below sets it, and Qt then falls back on its
    // own default for the role.
    QtGuard(&grid_, [&] {
        const TGridRow* row = RowAt(index.row());
        // A row can hold fewer cells than the snapshot has columns, for instance after a failed
        // read, so the column is checked against the row itself.
        if (!row || index.column() >= static_cast<int>(row->Cells.size())) return;
        const TGridCell& cell = row->Cells[static_cast<size_t>(index.column())];
        switch (role) {
        case Qt::DisplayRole: out = QtStr(cell.Text); break;
        case Qt::BackgroundRole:
            // A system colour is left to the widget's palette. CellDelegate relies on this too: a
            // cell without a brush here counts as uncoloured and gets the normal selection look.
            if (!IsSystemColor(cell.Background)) out = QBrush(QtColor(cell.Background));
            break;
        case Qt::ForegroundRole:
            if (!IsSystemColor(cell.FontColor)) out = QBrush(QtColor(cell.FontColor));
            break;
        default: break;
        }
    });
    return out;
}

QVariant QtGridModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= snap_.ColumnCount()) return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(QtAlign(snap_.Columns()[static_cast<size_t>(section)].TitleAlignment));
    if (role != Qt::DisplayRole) return {};
    // The lowest title line of the column: what stands directly above its cells.
    const auto& rows = snap_.HeaderRows();
    // Searched from the bottom up, so the nearest title wins. With "A" over columns 0 and 1 and
    // "B" below it in column 0, section 0 gives "B". A title spanning both lines has no cell in
    // the lower one and is found in the upper. With titles off the loop finds nothing and the
    // caption is used.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r)
        for (const TGridHeaderCell& c : *r)
            if (section >= c.Column && section < c.Column + c.ColSpan) return QtStr(c.Text);
    return QtStr(snap_.Columns()[static_cast<size_t>(section)].Caption);
}

// --- header ---------------------------------------------------------------------

QtGridHeader::QtGridHeader(QtGridModel& model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(model) {
    setSectionsClickable(false);
    setHighlightSections(false);
    // Sections must keep their order: a section's number is used as the snapshot's column index,
    // and CellRect takes the columns of a span to stand side by side.
    setSectionsMovable(false);
}

int QtGridHeader::LineHeight() const { return QFontMetrics(font()).height() + 6; }

// Qt's own hint knows of one title line, so the height is worked out from the snapshot: three
// lines in a font 14 pixels high give 3 * (14 + 6) = 60. Without header rows it is still one line.
QSize QtGridHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    s.setHeight(std::max(1, model_.Snapshot().HeaderRowCount()) * LineHeight());
    return s;
}

// The cell's rectangle in viewport coordinates, sideways scrolling included, so it may lie partly
// or wholly outside. An invalid rectangle means that the cell is not to be drawn.
QRect QtGridHeader::CellRect(const TGridHeaderCell& cell) const {
    // A span is cut at the last section: column 2 with a span of 3 in a header of 4 sections ends
    // at min(5, 4) - 1 = 3. A cell that starts past the end gets last < Column and is dropped.
    const int last = std::min(cell.Column + cell.ColSpan, count()) - 1;
    if (cell.Column < 0 || last < cell.Column) return {};
    // The frozen column's header shows its own column alone.
    if (isSectionHidden(cell.Column) || isSectionHidden(last)) return {};
    const int x0 = sectionViewportPosition(cell.Column);
    const int x1 = sectionViewportPosition(last) + sectionSize(last);
    const int rows = std::max(1, model_.Snapshot().HeaderRowCount());
    // The lowest line takes what is left when the header is taller than its lines.
    const int line = height() / rows;
    // At a height of 62 with 3 rows a line is 20 pixels; the cell in row 2 runs from 40 to 62 and
    // so takes the 2 pixels the division left over.
    const int y0 = cell.Row * line;
    const int y1 = cell.Row + cell.RowSpan >= rows ? height() : (cell.Row + cell.RowSpan) * line;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// Replaces Qt's painting altogether, since QHeaderView draws one cell per section and has no
// notion of titles that span several columns or lines.
void QtGridHeader::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const TGridSnapshot& snap = model_.Snapshot();
    QtGuard(const_cast<TDBGridEh*>(snap.Grid()), [&] {
        const QRect area = viewport()->rect();
        for (const auto& row : snap.HeaderRows()) {
            for (const TGridHeaderCell& cell : row) {
                const QRect r = CellRect(cell);
                if (!r.isValid() || !r.intersects(area)) continue;
                QStyleOptionHeader opt;
                initStyleOption(&opt);
                opt.rect = r;
                opt.section = cell.Column;
                // The style draws just the face of the cell; the text follows separately, placed
                // by the cell's own alignment.
                opt.text.clear();
                opt.position = QStyleOptionHeader::Middle;
                style()->drawControl(QStyle::CE_HeaderSection, &opt, &p, this);
                p.setPen(palette().color(QPalette::ButtonText));
                p.setFont(font());
                p.drawText(r.adjusted(3, 0, -3, 0), static_cast<int>(QtAlign(cell.Alignment)) | Qt::TextSingleLine,
                           QtStr(cell.Text));
            }
        }
        // The empty strip after the last column.
        if (count() > 0) {
            const int end = sectionViewportPosition(count() - 1) + sectionSize(count() - 1);
            // QRect::right() is the last pixel inside, hence the + 1: in an area 200 wide with the
            // columns ending at 150, the strip is 199 - 150 + 1 = 50 pixels.
            if (end < area.right()) p.fillRect(QRect(end, 0, area.right() - end + 1, height()), palette().window());
        }
    });
}

// --- indicator column -------------------------------------------------------------

namespace {

// The narrow strip left of the rows, which shows an arrow in place of row numbers. It looks up the
// view's current index while painting, so it has to be repainted when that index moves;
// MirrorCurrentRow sees to this.
class IndicatorHeader : public QHeaderView {
public:
    explicit IndicatorHeader(QTableView* view) : QHeaderView(Qt::Vertical, view), view_(view) {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
        setFixedWidth(12);
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect;
        opt.section = logicalIndex;
        style()->drawControl(QStyle::CE_HeaderSection, &opt, p, this);
        if (view_->currentIndex().isValid() && view_->currentIndex().row() == logicalIndex) {
            // The current record's arrow.
            const QPointF c = QRectF(rect).center();
            QPainterPath tri;
            tri.moveTo(c.x() - 2, c.y() - 4);
            tri.lineTo(c.x() + 2, c.y());
            tri.lineTo(c.x() - 2, c.y() + 4);
            tri.closeSubpath();
            // The painter goes on to the other sections, so the antialiasing must not outlast the
            // arrow.
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            p->fillPath(tri, palette().color(QPalette::ButtonText));
            p->restore();
        }
    }

private:
    QTableView* view_;
};

// A selected cell that the grid colours (a highlighted row) keeps its colours, so that
// the yellow of a marked row still shows when it is the current one (the first row is,
// after every query); a dark frame round the row says that it is selected.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The model gives a brush for colours that are not system colours, so this separates rows
        // marked by the grid from ordinary ones.
        const bool coloured = index.data(Qt::BackgroundRole).canConvert<QBrush>();
        if (!(option.state & QStyle::State_Selected) || !coloured) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        QStyleOptionViewItem plain(option);
        // With the selected and focus states gone, the base class paints the cell's own background
        // and text colour instead of the palette's highlight.
        plain.state &= ~QStyle::State_Selected;
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(p, plain, index);
        p->save();
        const QColor frame = option.palette.color(QPalette::Highlight).darker(150);
        const QRect r = option.rect;
        const int last = index.model()->columnCount() - 1;
        p->fillRect(QRect(r.left(), r.top(), r.width(), kFrame), frame);
        // bottom() is the last pixel inside: a cell at top 10 with height 20 has bottom 29, so the
        // strip starts at 28 and covers 28 and 29.
        p->fillRect(QRect(r.left(), r.bottom() - kFrame + 1, r.width(), kFrame), frame);
        // The side edges are drawn at the row's first and last column alone, so that the strips of
        // neighbouring cells join into one frame around the row.
        if (index.column() == 0) p->fillRect(QRect(r.left(), r.top(), kFrame, r.height()), frame);
        if (index.column() == last) p->fillRect(QRect(r.right() - kFrame + 1, r.top(), kFrame, r.height()), frame);
        p->restore();
    }

private:
    static constexpr int kFrame = 2;
};

// The frozen first column: a second view over the same model and selection, drawn
// over the grid's left edge.
class FrozenView : public QTableView {
public:
    explicit FrozenView(QtGridModel& model, QWidget* parent) : QTableView(parent), model_(model) {}

protected:
    // This view gets paint events of its own, so it needs its own span of kept rows; the main
    // view's rows are gone by then or not yet read.
    void paintEvent(QPaintEvent* e) override {
        model_.BeginPaint();
        QTableView::paintEvent(e);
        model_.EndPaint();
    }

private:
    QtGridModel& model_;
};

}  // namespace

// --- view -------------------------------------------------------------------------

QtGridView::QtGridView(TDBGridEh& grid) : grid_(grid) {
    model_ = new QtGridModel(grid, this);
    header_ = new QtGridHeader(*model_, this);
    setHorizontalHeader(header_);
    setVerticalHeader(new IndicatorHeader(this));
    setItemDelegate(new CellDelegate(this));
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    // moveCursor adds pixel distances to this bar's value, so scrolling by whole columns would
    // break it.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);

    // A child of the view itself, not of its viewport, because it has to cover the header's first
    // cell too.
    frozen_ = new FrozenView(*model_, this);
    frozen_->setModel(model_);
    // Has to follow both setModel calls: setModel gives a view a new selection model, and a shared
    // one must belong to the same model. Sharing makes a click in the frozen column select the row
    // in both views.
    frozen_->setSelectionModel(selectionModel());
    frozen_->setHorizontalHeader(new QtGridHeader(*model_, frozen_));
    frozen_->verticalHeader()->hide();
    frozen_->setItemDelegate(new CellDelegate(frozen_));
    // The keyboard stays with the main view, whose moveCursor knows about the covered strip.
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setSelectionBehavior(QAbstractItemView::SelectRows);
    frozen_->setSelectionMode(QAbstractItemView::SingleSelection);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setWordWrap(false);
    frozen_->setCornerButtonEnabled(false);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The two bars exchange raw values, which mean the same place only if both count in the same
    // unit.
    frozen_->setVerticalScrollMode(verticalScrollMode());
    frozen_->horizontalHeader()->setSectionsClickable(false);
    frozen_->setFrameStyle(QFrame::NoFrame);
    frozen_->viewport()->setAutoFillBackground(true);
    // Rows scroll together; the frozen column never scrolls sideways.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, frozen_->verticalScrollBar(), &QScrollBar::setValue);
    // The two connections do not chase each other, since a scroll bar emits valueChanged only when
    // its value really changes.
    connect(frozen_->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(), &QScrollBar::setValue);
    // A drag in the frozen header is handed to the main one. Dragged to 80, it resizes section 0
    // there to 80; the handler below finds the frozen section already at 80, leaves it alone and
    // stores the width in the grid's column.
    connect(frozen_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (!mirroring && section == 0) header_->resizeSection(0, size);
    });

    connect(header_, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Runs while mirroring as well, so the frozen column follows widths set by code. The
        // comparison keeps the two headers from resizing each other in turn.
        if (section == 0 && frozen_->horizontalHeader()->sectionSize(0) != size) {
            frozen_->horizontalHeader()->resizeSection(0, size);
            PlaceFrozenColumn();
        }
        // Widths that ApplyLayout has just taken from the grid must not be written back as if the
        // user had dragged them.
        if (mirroring || section >= model_->Snapshot().ColumnCount()) return;
        TColumnEh* col = model_->Snapshot().Columns()[static_cast<size_t>(section)].Column;
        QtDispatch(&grid_, [&] { col->SetWidth(size); });
    });
    // Fires on a change of row, not on a move between columns of one row. The grid decides where
    // the cursor ends up, so the view is set from the dataset afterwards, whatever was clicked.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& cur, const QModelIndex&) {
                if (mirroring || !cur.isValid()) return;
                QtDispatch(&grid_, [&] { grid_.UserSelectRow(cur.row()); });
                MirrorCurrentRow();   // refused, or moved elsewhere by a handler
            });
}

// Brings both views in line with the grid. Widths and header come from the model's snapshot, so
// the model must have been brought up to date first.
void QtGridView::ApplyLayout() {
    // The earlier value is put back at the end, because the peer calls this with the flag already
    // set and still needs it afterwards.
    const bool was = mirroring;
    mirroring = true;
    const TGridOptions o = grid_.Options();
    const TGridSnapshot& snap = model_->Snapshot();
    setFont(QtFont(grid_.Font()));
    header_->setFont(QtFont(grid_.TitleFont()));
    header_->setVisible(snap.HeaderRowCount() > 0);
    verticalHeader()->setVisible(o.Contains(dgIndicator));
    verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 5);
    // Qt has a single switch for the lines, so either option turns on both directions.
    setShowGrid(o.Contains(dgColLines) || o.Contains(dgRowLines));
    setSelectionBehavior(o.Contains(dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    setTabKeyNavigation(o.Contains(dgTabs));
    // Fixed stops the user's dragging alone; resizeSection below still sets the widths.
    header_->setSectionResizeMode(o.Contains(dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    // Otherwise the style's minimum would widen columns that the grid wants narrower.
    header_->setMinimumSectionSize(0);
    for (int i = 0; i < snap.ColumnCount(); ++i) header_->resizeSection(i, snap.Columns()[static_cast<size_t>(i)].Width);
    // The frozen column: the same fonts, lines, row height and first width; the rest hidden.
    frozen_->setFont(font());
    frozen_->horizontalHeader()->setFont(header_->font());
    // isVisibleTo instead of isVisible, which would answer false as long as the window itself is
    // not shown.
    frozen_->horizontalHeader()->setVisible(header_->isVisibleTo(this));
    frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    frozen_->setShowGrid(showGrid());
    frozen_->setSelectionBehavior(selectionBehavior());
    frozen_->horizontalHeader()->setSectionResizeMode(header_->sectionResizeMode(0));
    frozen_->horizontalHeader()->setMinimumSectionSize(0);
    for (int i = 0; i < snap.ColumnCount(); ++i) frozen_->setColumnHidden(i, i > 0);
    if (snap.ColumnCount() > 0) frozen_->horizontalHeader()->resizeSection(0, snap.Columns()[0].Width);
    // Ends in PlaceFrozenColumn, which measures the header and column widths set above.
    updateGeometries();
    header_->viewport()->update();
    viewport()->update();
    mirroring = was;
}

// Makes the dataset's current record the selected row, or clears the selection when there is none
// to show. The peer also calls it after a model reset, which loses the selection.
void QtGridView::MirrorCurrentRow() {
    const bool was = mirroring;
    mirroring = true;
    TADODataSet* ds = grid_.DataSet();
    // RecNo counts from 1 and model rows from 0: record 3 is row 2, and a RecNo of 0 gives -1, the
    // same as no open dataset.
    const int row = ds && ds->Active() ? ds->RecNo() - 1 : -1;
    if (row >= 0 && row < model_->rowCount() && model_->columnCount() > 0) {
        // The user's column is kept when the row changes; without a current index its column is
        // -1, which becomes 0.
        const QModelIndex cur = model_->index(row, std::max(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(cur, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(cur);
    } else {
        selectionModel()->clearCurrentIndex();
        selectionModel()->clearSelection();
    }
    verticalHeader()->viewport()->update();
    mirroring = was;
}

void QtGridView::paintEvent(QPaintEvent* e) {
    model_->BeginPaint();
    QTableView::paintEvent(e);
    model_->EndPaint();
}

void QtGridView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    PlaceFrozenColumn();
}

void QtGridView::updateGeometries() {
    // The base class first settles the viewport and headers, from which the frozen column's place
    // is measured.
    QTableView::updateGeometries();
    PlaceFrozenColumn();
}

void QtGridView::PlaceFrozenColumn() {
    // Geometry updates can arrive while the constructor is still setting up the main view, before
    // the frozen one is made.
    if (!frozen_) return;
    // With a single column there is nothing to scroll past it, so the main view alone will do.
    const bool show = model_->columnCount() > 1;
    frozen_->setVisible(show);
    if (!show) return;
    const int left = frameWidth() + (verticalHeader()->isVisible() ? verticalHeader()->width() : 0);
    const int headerHeight = header_->isVisible() ? header_->height() : 0;
    frozen_->horizontalHeader()->setFixedHeight(headerHeight);
    // With a frame of 1 and an indicator 12 wide the left edge is 13; a viewport 300 high under a
    // header of 20 gives a height of 320, as the frozen view brings its own header. The cap on the
    // width keeps a wide first column off the vertical scroll bar.
    frozen_->setGeometry(left, frameWidth(), std::min(columnWidth(0), viewport()->width()),
                         viewport()->height() + headerHeight);
    // A new height can change the range of the frozen bar and so shift its value, therefore it is
    // taken again from the main one.
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

// The cursor moving left past the frozen column's edge brings the column it lands on
// into view beside it, not under it.
QModelIndex QtGridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Despite its name this is where the cursor is going; the view's current index has not changed
    // yet.
    const QModelIndex current = QTableView::moveCursor(action, modifiers);
    if (action == MoveLeft && current.column() > 0 && visualRect(current).topLeft().x() < columnWidth(0)) {
        // Negative here: with a first column of 64, a target cell at 40 gives -24, and scrolling
        // back by 24 puts it at 64, just beside the frozen column.
        const int x = visualRect(current).topLeft().x() - columnWidth(0);
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x);
    }
    return current;
}

void QtGridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The first column is always in view: a row of it is brought into view without
    // scrolling sideways.
    const int sideways = horizontalScrollBar()->value();
    QTableView::scrollTo(index, hint);
    // The base class may have scrolled to the far left to show column 0. Its vertical move is kept
    // and the sideways one undone, or each refresh with the cursor in that column would lose the
    // user's place.
    if (index.column() == 0 && frozen_ && frozen_->isVisible()) horizontalScrollBar()->setValue(sideways);
}

// --- peer ---------------------------------------------------------------------------

namespace {

// Splits the work in two: Mirror notes what has changed, and Update does it once for however many
// notifications came in. A handler that adds 500 records sets data_ 500 times, yet the next Update
// resets the model once.
class GridPeer : public QtPeer {
public:
    explicit GridPeer(TDBGridEh& g) : QtPeer(g, new QtGridView(g)), grid_(g) {}

protected:
    void Mirror(TPropId what) override {
        auto* v = View();
        v->mirroring = true;
        switch (static_cast<int>(what)) {
        // The dataset's notifications come once per record while a handler fills it:
        // they only mark the view out of date.
        case piGridLayout:
            layout_ = true;
            Defer();
            break;
        case piGridData:
            data_ = true;
            Defer();
            break;
        case piGridScroll:
            scroll_ = true;
            Defer();
            break;
        case piParent:
            QtPeer::Mirror(what);
            v->ApplyLayout();
            v->MirrorCurrentRow();
            break;
        case piFont:
            QtPeer::Mirror(what);
            v->ApplyLayout();
            break;
        default: QtPeer::Mirror(what);
        }
        v->mirroring = false;
    }

    // Reading rows moves the dataset's cursor, which a record being edited must keep.
    bool PaintableMeanwhile() const override {
        const TADODataSet* ds = grid_.DataSet();
        // Without a dataset there is no cursor to disturb. Disabled controls hold painting back in
        // the same way as a pending edit.
        return !ds || !(ds->State() == dsEdit || ds->State() == dsInsert || ds->ControlsDisabled());
    }
    bool Update(bool meanwhile) override {
        // The flags stay set on this way out, so the changes are still pending for a later Update.
        if (meanwhile && !PaintableMeanwhile()) return false;
        auto* v = View();
        v->mirroring = true;
        // data_ goes first because DataChanged takes in the layout too; doing both would reset the
        // model twice.
        if (data_)
            v->Model().DataChanged();
        else if (layout_)
            v->Model().LayoutChanged();
        if (data_ || layout_) v->ApplyLayout();
        v->MirrorCurrentRow();
        // After a mere scroll the model has announced nothing, so the repaint is asked for here;
        // in the other cases ApplyLayout has already done so.
        if (scroll_ && !data_ && !layout_) v->viewport()->update();
        data_ = layout_ = scroll_ = false;
        v->mirroring = false;
        return true;
    }

private:
    // The cast holds because the constructor hands QtPeer a QtGridView as its widget.
    QtGridView* View() const { return static_cast<QtGridView*>(Widget()); }
    TDBGridEh& grid_;
    bool layout_ = false, data_ = false, scroll_ = false;
};

}  // namespace

// Null for a control that is not a grid tells CreatePeer to try the next maker.
std::unique_ptr<QtPeer> MakeGridPeer(TControl& c) {
    if (auto* g = dynamic_cast<TDBGridEh*>(&c)) return std::make_unique<GridPeer>(*g);
    return nullptr;
}
