// Peers of the host's controls (the date picker and the account-set selector) and the
// export's save dialog.
#include "refhost/qt/qt_host_peers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStylePainter>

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

// A drop-down whose list items carry check boxes; the closed box shows the names of the
// checked account sets, and the list stays open while the user checks several. The
// check boxes only show what the control holds: every toggle goes through `onToggle`, so
// the list, the box's text and the control never disagree. A toggle needs a press and a
// release on the same item; the release of the click that opened the list (which the
// window system delivers to the list just opened under the pointer) toggles nothing.
class CheckComboWidget : public QComboBox {
public:
    QString shownText;
    std::function<void(int)> onToggle;

    CheckComboWidget() {
        setModel(new QStandardItemModel(this));
        // Installed after the list's own filters, so these run first.
        view()->installEventFilter(this);
        view()->viewport()->installEventFilter(this);
    }
    QStandardItemModel* Items() const { return static_cast<QStandardItemModel*>(model()); }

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
        opt.currentText = shownText;
        opt.currentIcon = QIcon();
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    }

private:
    void Toggle(int row) {
        if (onToggle) onToggle(row);
    }
    int pressedRow_ = -1;
};

class ComboBookPeer : public QtPeer {
public:
    explicit ComboBookPeer(TqvComboBook& b) : QtPeer(b, new CheckComboWidget), book_(b) {
        Combo()->onToggle = [this](int row) {
            if (row < 0 || row >= book_.ItemCount()) return;
            const bool checked = book_.Items(row).Checked;
            QtDispatch(&book_, [&] { book_.SetChecked(row, !checked); });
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
        case piBookItems: {
            QStandardItemModel* m = Combo()->Items();
            const QSignalBlocker block(m);
            m->clear();
            for (int i = 0; i < book_.ItemCount(); ++i) {
                auto* it = new QStandardItem(QtStr(book_.Items(i).Name));
                // Not user-checkable: the list's own toggling would change the box alone.
                it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                m->appendRow(it);
            }
            [[fallthrough]];
        }
        case piBookSelection: {
            QStandardItemModel* m = Combo()->Items();
            for (int i = 0; i < book_.ItemCount() && i < m->rowCount(); ++i)
                m->item(i)->setCheckState(book_.Items(i).Checked ? Qt::Checked : Qt::Unchecked);
            Combo()->view()->viewport()->update();
            Combo()->shownText = QtStr(book_.Text());
            Combo()->setToolTip(Combo()->shownText);
            Combo()->update();
            break;
        }
        case piBookStyle: Combo()->view()->setMinimumHeight(0); break;
        default: QtPeer::Mirror(what);
        }
    }

private:
    TqvComboBook& book_;
};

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
