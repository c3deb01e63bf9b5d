// Peers of the host's controls (the date picker and the account-set selector) and the
// export's save dialog.
#include "refhost/qt/qt_host_peers.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QScreen>
#include <QStylePainter>
#include <QTextBoundaryFinder>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_peer_registry.h"
#include "platform/qt/qt_peers.h"
#include "platform/qt/qt_support.h"

namespace {

QDate ToQDate(TDateTime dt) {
    int y = 0, m = 0, d = 0;
    DecodeDate(dt, y, m, d);
    return QDate(y, m, d);
}

class DatePickerPeer : public QtPeer {
public:
    explicit DatePickerPeer(TqvfDateTimePicker& p) : QtPeer(p, new QDateEdit), picker_(p) {
        auto* w = Edit();
        w->setCalendarPopup(true);
        QObject::connect(w, &QDateEdit::dateChanged, [this](const QDate& d) {
            if (Mirroring() || !d.isValid()) return;
            QtDispatch(&picker_, [&] {
                // The time of day the picker holds is kept; a date-only picker has none.
                const TDateTime time{picker_.DateTime().Value - DateOf(picker_.DateTime()).Value};
                picker_.UserSetDateTime(TDateTime{EncodeDate(d.year(), d.month(), d.day()).Value + time.Value});
            });
            PropertyChanged(piPickerDate);   // a refused pick shows the held date again
        });
    }

protected:
    void Mirror(TPropId what) override {
        auto* w = Edit();
        if (what == piPickerDate || what == piParent) {
            w->setDate(ToQDate(picker_.DateTime()));
            if (what == piPickerDate) return;
        }
        if (what == piPickerStyle || what == piParent) {
            // Short format is the host's YYYY-MM-DD; the long one spells the month out.
            w->setDisplayFormat(picker_.DateFormat() == dfShort ? "yyyy-MM-dd" : "yyyy'年'M'月'd'日'");
            w->setCalendarPopup(picker_.DateMode() == dmComboBox);
            if (what == piPickerStyle) return;
        }
        QtPeer::Mirror(what);
    }

private:
    QDateEdit* Edit() const { return static_cast<QDateEdit*>(Widget()); }
    TqvfDateTimePicker& picker_;
};

// A drop-down whose list items carry check boxes; the list stays open while the user
// checks several. With several allowed, the list starts with two commands, "全选" and
// "全不选". The check boxes only show what the control holds: every toggle goes through
// `onToggle` (a command through `onCommand`), so the list, the box's text and the
// control never disagree. A toggle needs a press and a release on the same item; the
// release of the click that opened the list (which the window system delivers to the
// list just opened under the pointer) toggles nothing.
class CheckComboWidget : public QComboBox {
public:
    enum Command { kSelectAll, kSelectNone };
    std::function<void(int)> onToggle;           // an account set's row in the control
    std::function<void(Command)> onCommand;
    int commandRows = 0;                          // rows above the account sets
    // What the closed box sums up: how many are checked and their names.
    int checkedCount = 0;
    QStringList checkedNames;

    CheckComboWidget() {
        setModel(new QStandardItemModel(this));
        // Only a name wider than the widest list the screen allows loses its middle.
        view()->setTextElideMode(Qt::ElideMiddle);
        // Installed after the list's own filters, so these run first.
        view()->installEventFilter(this);
        view()->viewport()->installEventFilter(this);
    }
    QStandardItemModel* Items() const { return static_cast<QStandardItemModel*>(model()); }

    QRect LabelRect() const {
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        // The label is drawn one pixel in on each side.
        return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).adjusted(1, 0, -1, 0);
    }
    QString ShownText() const { return BookSelectionSummary(checkedCount, checkedNames, fontMetrics(), LabelRect().width()); }

    void showPopup() override {
        QComboBox::showPopup();
        // Wide enough for the widest name with its check box, up to the screen's width.
        QWidget* popup = view()->window();
        if (popup == window()) return;
        // The widest name, measured now that the fonts are final, and room for the check
        // column and the margins the list's items keep on both sides of their text.
        const QFontMetrics fm(view()->font());
        int widest = -1;
        for (int row = commandRows; row < count(); ++row) widest = std::max(widest, fm.horizontalAdvance(itemText(row)));
        if (widest < 0) return;
        const int itemWidth = widest + 4 * fm.height();
        const QScreen* scr = screen();
        const QRect avail = scr ? scr->availableGeometry() : QRect(QPoint(0, 0), popup->size());
        const int chrome = popup->width() - view()->viewport()->width();
        const int wanted = itemWidth + chrome;
        QRect g = popup->geometry();
        const int width = std::min(std::max(g.width(), wanted), avail.width());
        if (width == g.width()) return;
        g.setWidth(width);
        if (g.right() > avail.right()) g.moveRight(avail.right());
        if (g.left() < avail.left()) g.moveLeft(avail.left());
        popup->setGeometry(g);
    }
    void hidePopup() override {
        pressedRow_ = -1;
        QComboBox::hidePopup();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == view()->viewport()) {
            switch (e->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick: {
                const auto* me = static_cast<QMouseEvent*>(e);
                const QModelIndex i = view()->indexAt(me->position().toPoint());
                pressedRow_ = me->button() == Qt::LeftButton && i.isValid() ? i.row() : -1;
                if (i.isValid()) view()->setCurrentIndex(i);
                return true;
            }
            case QEvent::MouseButtonRelease: {
                const auto* me = static_cast<QMouseEvent*>(e);
                const QModelIndex i = view()->indexAt(me->position().toPoint());
                const int pressed = pressedRow_;
                pressedRow_ = -1;
                if (me->button() == Qt::LeftButton && i.isValid() && i.row() == pressed) Toggle(i.row());
                return true;   // keeps the list open
            }
            default: break;
            }
        } else if (o == view() && e->type() == QEvent::KeyPress) {
            const auto* ke = static_cast<QKeyEvent*>(e);
            switch (ke->key()) {
            case Qt::Key_Space:
            case Qt::Key_Select:
                if (view()->currentIndex().isValid()) Toggle(view()->currentIndex().row());
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                hidePopup();
                return true;
            default: break;
            }
        }
        return QComboBox::eventFilter(o, e);
    }
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionComboBox opt;
        initStyleOption(&opt);
        opt.currentText = ShownText();
        opt.currentIcon = QIcon();
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }

private:
    void Toggle(int row) {
        if (row < commandRows) {
            if (onCommand) onCommand(row == 0 ? kSelectAll : kSelectNone);
        } else if (onToggle) {
            onToggle(row - commandRows);
        }
    }
    int pressedRow_ = -1;
};

class ComboBookPeer : public QtPeer {
public:
    explicit ComboBookPeer(TqvComboBook& b) : QtPeer(b, new CheckComboWidget), book_(b) {
        Combo()->onToggle = [this](int index) {
            if (index < 0 || index >= book_.ItemCount()) return;
            const bool checked = book_.Items(index).Checked;
            QtDispatch(&book_, [&] { book_.SetChecked(index, !checked); });
            PropertyChanged(piBookSelection);
        };
        Combo()->onCommand = [this](CheckComboWidget::Command c) {
            QtDispatch(&book_, [&] {
                if (c == CheckComboWidget::kSelectAll) book_.SelectAll();
                else book_.ClearSelection();
            });
            PropertyChanged(piBookSelection);
        };
    }
    CheckComboWidget* Combo() const { return static_cast<CheckComboWidget*>(Widget()); }

protected:
    void Mirror(TPropId what) override {
        switch (static_cast<int>(what)) {
        case piParent:
            QtPeer::Mirror(what);
            [[fallthrough]];
        case piBookStyle:
        case piBookItems: {
            CheckComboWidget* w = Combo();
            QStandardItemModel* m = w->Items();
            const QSignalBlocker block(m);
            m->clear();
            w->commandRows = 0;
            if (book_.MultiSelect()) {
                for (const char* command : {"全选", "全不选"}) {
                    auto* it = new QStandardItem(QString::fromUtf8(command));
                    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                    QFont bold = w->font();
                    bold.setBold(true);
                    it->setFont(bold);
                    m->appendRow(it);
                }
                w->commandRows = 2;
            }
            for (int i = 0; i < book_.ItemCount(); ++i) {
                auto* it = new QStandardItem(QtStr(book_.Items(i).Name));
                // Not user-checkable: the list's own toggling would change the box alone.
                it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                m->appendRow(it);
            }
            if (what == piBookStyle) w->view()->setMinimumHeight(0);
            [[fallthrough]];
        }
        case piBookSelection: {
            CheckComboWidget* w = Combo();
            QStandardItemModel* m = w->Items();
            w->checkedCount = 0;
            w->checkedNames.clear();
            for (int i = 0; i < book_.ItemCount() && w->commandRows + i < m->rowCount(); ++i) {
                const bool checked = book_.Items(i).Checked;
                m->item(w->commandRows + i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
                if (checked) {
                    ++w->checkedCount;
                    w->checkedNames.append(QtStr(book_.Items(i).Name));
                }
            }
            w->view()->viewport()->update();
            w->setToolTip(QtStr(book_.Text()));
            w->update();
            break;
        }
        default: QtPeer::Mirror(what);
        }
    }

private:
    TqvComboBook& book_;
};

}  // namespace

QString BookSelectionSummary(int count, const QStringList& names, const QFontMetrics& fm, int width) {
    if (count == 0) return {};
    // No character is narrower than a pixel: names past `width` characters never show.
    QString full = QString::fromUtf8("%1 个账套：").arg(count);
    for (qsizetype i = 0; i < names.size() && full.size() <= width; ++i)
        full += (i ? QString::fromUtf8("、") : QString()) + names[i];
    if (fm.horizontalAdvance(full) <= width) return full;
    const QString ellipsis = QString::fromUtf8("…");
    std::vector<qsizetype> cuts;   // every place between two characters, in order
    QTextBoundaryFinder chars(QTextBoundaryFinder::Grapheme, full);
    for (qsizetype at = chars.toNextBoundary(); at > 0 && at < full.size(); at = chars.toNextBoundary())
        cuts.push_back(at);
    // The longest start that fits with the ellipsis after it.
    size_t lo = 0, hi = cuts.size();
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (fm.horizontalAdvance(full.left(cuts[mid - 1]) + ellipsis) <= width) lo = mid;
        else hi = mid - 1;
    }
    return lo == 0 ? ellipsis : full.left(cuts[lo - 1]) + ellipsis;
}

QString ShownBookSelection(const TqvComboBook& box) {
    QtPeer* peer = QtPeerOf(box);
    auto* w = peer ? dynamic_cast<CheckComboWidget*>(peer->Widget()) : nullptr;
    return w ? w->ShownText() : QString();
}

namespace {

std::unique_ptr<QtPeer> MakeHostPeer(TControl& c) {
    if (auto* p = dynamic_cast<TqvfDateTimePicker*>(&c)) return std::make_unique<DatePickerPeer>(*p);
    if (auto* b = dynamic_cast<TqvComboBook*>(&c)) return std::make_unique<ComboBookPeer>(*b);
    return nullptr;
}

String ChooseExportFile(const TRepExportExcel& action, const String& defaultName) {
    QString start = QtStr(defaultName);
    if (!action.FileName().empty()) start = QtStr(action.FileName());
    QString path = QtSaveFileName(QApplication::activeWindow(), QtStr(action.Hint()), start,
                                  QString::fromUtf8("Excel文件 (*.xlsx)"));
    if (!path.isEmpty() && !path.endsWith(".xlsx", Qt::CaseInsensitive)) path += ".xlsx";
    return VclStr(path);
}

}  // namespace

QtHostPeers::QtHostPeers() : savedChooser_(ExportFileChooser()) {
    RegisterQtPeerFactory(MakeHostPeer);
    SetExportFileChooser(ChooseExportFile);
}

QtHostPeers::~QtHostPeers() {
    SetExportFileChooser(savedChooser_);
    UnregisterQtPeerFactory(MakeHostPeer);
}
