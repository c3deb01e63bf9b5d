/*
 * Keeps Qt widgets in step with their controls, in both directions. A change in a control arrives
 * at PropertyChanged, which runs Mirror inside MirrorGuarded, so that what the copying sets off in
 * the widget is not taken for user input. User input goes the other way, through QtDispatch to the
 * control, and several peers then mirror the control again, so that the control has the last word.
 * Updates that can wait are queued by Defer in one shared list, which a turn of the event loop
 * empties, or Defer itself while a handler runs long. MakePlatformPeer picks the peer for a
 * control.
 */
#include "platform/qt/qt_peers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <unordered_map>

#include "platform/qt/qt_support.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/application.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/image_list.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"
#include "platform/vcl/tree_view.h"

// --- the base ---------------------------------------------------------------

QtPeer::QtPeer(TControl& control, QWidget* widget) : control_(control), widget_(widget) {
    // Stored as a QtPeer pointer cast to void*, so it must be cast back to QtPeer and to nothing
    // else. PaintableMeanwhile finds a widget's peer this way.
    widget->setProperty("qvPeer", QVariant::fromValue(static_cast<void*>(this)));
    widget->setObjectName(QtStr(control.Name()));
}

namespace {

// The peers whose widgets wait for an update, in the order they asked.
struct DeferredUpdates {
    std::vector<QtPeer*> peers;
    // The rounds being updated (an update may run an event loop, a message box's, that
    // updates again or frees a peer): a freed peer is struck out of each.
    std::vector<std::vector<QtPeer*>*> rounds;
    bool posted = false;        // a turn of the event loop will update them
    QElapsedTimer sinceShown;   // since the widgets last showed what their controls hold
    // Milliseconds that must pass after one showing before Defer paints again in the middle of a
    // handler.
    int intervalMs = 200;
};

DeferredUpdates& Deferred() {
    static DeferredUpdates d;
    return d;
}

}  // namespace

// A peer may die while UpdatePeers is walking a round. Its slot there is set to null rather than
// erased, so that the indexes of that loop stay right. The waiting list is not being walked, so
// there the entry is simply removed.
QtPeer::~QtPeer() {
    auto& peers = Deferred().peers;
    peers.erase(std::remove(peers.begin(), peers.end(), this), peers.end());
    for (std::vector<QtPeer*>* round : Deferred().rounds) std::replace(round->begin(), round->end(), this, static_cast<QtPeer*>(nullptr));
    delete widget_.data();
}

int QtPeer::PaintInterval() { return Deferred().intervalMs; }
void QtPeer::SetPaintInterval(int ms) { Deferred().intervalMs = ms; }

// The count rises for the length of fn and falls again even if fn throws; being a count and not a
// flag, it survives nested mirroring. The signal blocker silences this one widget only: its child
// widgets still emit, and events such as a resize are not signals, so FormWidget asks Mirroring()
// itself.
template <class Fn>
void QtPeer::MirrorGuarded(Fn fn) {
    QtGuard(&control_, [&] {
        ++mirroring_;
        struct Done {
            int& n;
            ~Done() { --n; }
        } done{mirroring_};
        const QSignalBlocker block(widget_.data());
        fn();
    });
}

// The base has nothing to bring up to date, so it reports itself finished at once and leaves the
// queue.
bool QtPeer::Update(bool) { return true; }

int QtPeer::UpdatePeers(bool meanwhile) {
    DeferredUpdates& d = Deferred();
    int updated = 0;
    // An update may defer again (or free a peer): each round takes the list as it stands.
    std::vector<QtPeer*> round;
    // The swap leaves the shared list empty, so a Defer made during this round collects in it for
    // the next one.
    round.swap(d.peers);
    d.rounds.push_back(&round);
    // The round lives on this stack frame, so its address must leave d.rounds however the function
    // ends. Nested calls end in reverse order, which makes pop_back take the right one.
    struct Done {
        DeferredUpdates& d;
        ~Done() { d.rounds.pop_back(); }
    } done{d};
    for (size_t i = 0; i < round.size(); ++i) {
        QtPeer* p = round[i];
        // Suppose the round is A, B, C, and updating A frees B and leaves C queued again. B's slot
        // is now null and C is found in d.peers, so both are passed over: the result is 1 and C
        // waits for the next round, instead of being updated twice.
        if (!p || std::find(d.peers.begin(), d.peers.end(), p) != d.peers.end()) continue;
        // Starts as true because UpdateNow returns without touching it when the widget is gone;
        // such a peer then drops out of the queue instead of returning to it for ever.
        bool finished = true;
        p->UpdateNow(meanwhile, finished);
        // The slot is read again, since p would still hold the old address after the peer was
        // destroyed.
        if (!round[i]) continue;   // freed meanwhile
        if (finished) ++updated;
        else d.peers.push_back(p);
    }
    d.sinceShown.start();
    return updated;
}

void QtPeer::UpdateNow(bool meanwhile, bool& done) {
    if (!widget_) return;
    MirrorGuarded([&] { done = Update(meanwhile); });
}

int QtPeer::UpdateDeferred() {
    // Cleared before the updates run, so that a Defer made by one of them posts a new turn.
    // Cleared afterwards, it would leave that peer queued with no turn to come.
    Deferred().posted = false;
    return UpdatePeers(false);
}

// Queues the peer once, however often it asks, and posts a single turn of the event loop for all
// waiting peers. With the interval at 200, a first call at 0 ms posts the turn, calls at 50 and
// 150 ms only queue, and one at 210 ms updates and paints on the spot, because the handler has
// still not returned to the event loop.
void QtPeer::Defer() {
    DeferredUpdates& d = Deferred();
    if (std::find(d.peers.begin(), d.peers.end(), this) == d.peers.end()) d.peers.push_back(this);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {   // no event loop to wait for
        UpdateDeferred();
        return;
    }
    if (!d.posted) {
        d.posted = true;
        d.sinceShown.start();
        QMetaObject::invokeMethod(app, [] { UpdateDeferred(); }, Qt::QueuedConnection);
        return;
    }
    if (d.sinceShown.elapsed() < d.intervalMs) return;
    // A long handler is running: the window shows how far it got, painted at once (no
    // events are taken, so nothing the user does runs in the middle of the handler).
    if (UpdatePeers(true) == 0) return;
    // Widgets exist only under a QApplication, not under a bare QCoreApplication. repaint() draws
    // before it returns, where update() would wait for the event loop that the handler is holding
    // up.
    if (qobject_cast<QApplication*>(app))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && PaintableMeanwhile(w)) w->repaint();
    // Started again after painting, so that the time the painting took does not count towards the
    // next interval.
    d.sinceShown.start();
}

// Repainting a window also paints the widgets inside it, so one peer that refuses holds back the
// whole window. Widgets without the property, such as the line and button inside a file-name box,
// have no say.
bool QtPeer::PaintableMeanwhile(QWidget* top) {
    auto paintable = [](const QWidget* w) {
        auto* p = static_cast<QtPeer*>(w->property("qvPeer").value<void*>());
        return !p || p->PaintableMeanwhile();
    };
    if (!paintable(top)) return false;
    const QList<QWidget*> all = top->findChildren<QWidget*>();
    return std::all_of(all.begin(), all.end(), paintable);
}

// Gives nullptr for a control that has no peer or whose peer is of another kind, so callers have
// to test the result.
QtPeer* QtPeerOf(const TControl& control) { return dynamic_cast<QtPeer*>(control.Peer()); }

QWidget* QtPeer::ParentContainer() const {
    if (TWinControl* p = control_.Parent())
        if (QtPeer* pp = QtPeerOf(*p)) return pp->Container();
    return nullptr;
}

void QtPeer::PropertyChanged(TPropId what) {
    if (!widget_) return;
    MirrorGuarded([&] { Mirror(what); });
}

// The order matters. piParent comes first, and the tree, check box and file-name peers also load
// their contents on it. The font is set before the bounds, since an auto-sized label is measured
// with it, and a top-level form gets its size before piVisible can show it.
void QtPeer::MirrorAll() {
    for (TPropId p : {piParent, piFont, piColor, piCaption, piHint, piEnabled, piBounds, piVisible}) PropertyChanged(p);
    // Children are made after their parent, in child order: stacking and tab order of the
    // parent follow as each arrives.
    if (TWinControl* p = control_.Parent())
        if (QtPeer* pp = QtPeerOf(*p)) pp->PropertyChanged(piTabOrder);
}

void QtPeer::MirrorBounds() {
    // A top-level window takes the client size, because resize() does not count the frame, and its
    // position is left alone. A widget inside a parent takes the control's full rectangle.
    if (!widget_->parentWidget() && widget_->isWindow()) {
        const TRect r = control_.ClientRect();
        widget_->resize(r.Width(), r.Height());
        return;
    }
    widget_->setGeometry(control_.Left(), control_.Top(), control_.Width(), control_.Height());
}

static void ApplyChildOrder(TWinControl& parent) {
    // Each raise() puts a widget above its siblings, so after children 0, 1 and 2 the last one
    // lies on top, and the stacking matches the child order.
    for (int i = 0; i < parent.ControlCount(); ++i)
        if (QtPeer* p = QtPeerOf(*parent.Controls(i)); p && p->Widget()) p->Widget()->raise();
}

static void ApplyTabOrder(TWinControl& parent) {
    QWidget* prev = nullptr;
    for (TWinControl* c : parent.TabList()) {
        QtPeer* p = QtPeerOf(*c);
        if (!p || !p->Widget()) continue;
        // Qt takes the tab order as pairs: A, B, C becomes A to B, then B to C. A control without
        // a widget is skipped and prev stays, so the chain closes over the gap.
        if (prev) QWidget::setTabOrder(prev, p->Widget());
        prev = p->Widget();
    }
}

void QtPeer::Mirror(TPropId what) {
    QWidget* w = widget_;
    switch (what) {
    case piBounds: MirrorBounds(); break;
    case piVisible:
        // A control without a peer parent stays hidden rather than popping up as a window.
        w->setVisible(control_.Visible() && (w->parentWidget() || dynamic_cast<TForm*>(&control_)));
        break;
    case piEnabled: w->setEnabled(control_.Enabled()); break;
    case piFont: w->setFont(QtFont(control_.Font())); break;
    case piColor: {
        // Windowed controls paint their own background, so a view stacked behind another
        // never shows through it; labels stay transparent.
        const QColor c = QtColor(control_.Color());
        if (dynamic_cast<TWinControl*>(&control_)) {
            QPalette pal = w->palette();
            if (c.isValid()) pal.setColor(QPalette::Window, c);
            // Base is the background of text fields and lists. It is replaced only for an explicit
            // colour; with a system colour the style's own Base stays.
            if (c.isValid() && !IsSystemColor(control_.Color())) pal.setColor(QPalette::Base, c);
            w->setPalette(pal);
            w->setAutoFillBackground(true);
        }
        break;
    }
    case piHint: w->setToolTip(QtStr(control_.Hint())); break;
    case piParent: {
        QWidget* parent = ParentContainer();
        // setParent() hides the widget and moves it to the new parent's origin, so place and
        // visibility must be mirrored again. When the parent is unchanged, all of that is skipped.
        if (w->parentWidget() != parent) {
            w->setParent(parent);
            MirrorBounds();
            Mirror(piVisible);
        }
        break;
    }
    case piChildOrder:
        if (auto* wc = dynamic_cast<TWinControl*>(&control_)) ApplyChildOrder(*wc);
        break;
    case piTabOrder:
        if (auto* wc = dynamic_cast<TWinControl*>(&control_)) ApplyTabOrder(*wc);
        break;
    default: break;
    }
}

// --- forms, frames, panels ------------------------------------------------------

namespace {

// Brings what the user does to the window back to the form. The widget is built before its peer,
// so peer is null until the FormPeer constructor sets it, and resize events before that are
// ignored. A resize made by mirroring is ignored too, as the form already knows that size.
class FormWidget : public QWidget {
public:
    explicit FormWidget(TForm& form) : form_(form) {}
    QtPeer* peer = nullptr;
    bool following = false;   // inside a resize the window system made

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (!peer || peer->Mirroring()) return;
        const TRect r = form_.ClientRect();
        if (r.Width() == width() && r.Height() == height()) return;
        const int w = width(), h = height();
        // The window system resized the window: the form follows, and its bounds are not
        // sent back, where the width set before the height would ask the window manager for
        // a size between the two and end a maximised state.
        following = true;
        struct Done {
            bool& f;
            ~Done() { f = false; }
        } done{following};
        // Say the window grows from 800 by 600 to 1000 by 700. Between the two setters the form
        // measures 1000 by 600, and while following is set FormPeer drops any piBounds that would
        // push this size to the window.
        QtDispatch(&form_, [&] {
            form_.SetClientWidth(w);
            form_.SetClientHeight(h);
        });
    }
    void closeEvent(QCloseEvent* e) override {
        // The form decides (OnCloseQuery, OnClose); its Visible reaches the window.
        e->ignore();
        QtDispatch(&form_, [this] { form_.Close(); });
    }

private:
    TForm& form_;
};

class FormPeer : public QtPeer {
public:
    explicit FormPeer(TForm& f) : QtPeer(f, new FormWidget(f)) { static_cast<FormWidget*>(Widget())->peer = this; }

protected:
    void Mirror(TPropId what) override {
        if (what == piCaption)
            Widget()->setWindowTitle(QtStr(Control().Caption()));
        else if (what == piBounds && static_cast<FormWidget*>(Widget())->following)
            return;
        else
            QtPeer::Mirror(what);
    }
};

// A panel draws its bevels and its caption; children are placed in its coordinates.
class PanelWidget : public QFrame {
public:
    QString caption;

protected:
    void paintEvent(QPaintEvent* e) override {
        QFrame::paintEvent(e);
        if (caption.isEmpty()) return;
        QPainter p(this);
        p.drawText(contentsRect(), Qt::AlignCenter, caption);
    }
};

class PanelPeer : public QtPeer {
public:
    explicit PanelPeer(TPanel& p) : QtPeer(p, new PanelWidget) {}

protected:
    void Mirror(TPropId what) override {
        auto& panel = static_cast<TPanel&>(Control());
        auto* w = static_cast<PanelWidget*>(Widget());
        if (what == piCaption) {
            w->caption = QtStr(panel.Caption());
            // The caption is a plain field that paintEvent reads, so Qt has to be told to repaint.
            w->update();
            return;
        }
        QtPeer::Mirror(what);
        // The bevel setters have no notification of their own; they realign, so every
        // bounds change reads them again.
        if (what == piBounds) {
            const TPanelBevel outer = panel.BevelOuter(), inner = panel.BevelInner();
            // QFrame draws one bevel where the panel may have two. The outer one gives the style,
            // or the inner one if there is no outer, and both add to the width: with BevelWidth 2,
            // raised outside and lowered inside gives a raised frame 4 wide, while lowered inside
            // alone gives a sunken frame 2 wide.
            const TPanelBevel shown = outer != bvNone ? outer : inner;
            if (shown == bvNone) {
                w->setFrameStyle(QFrame::NoFrame);
            } else {
                w->setFrameStyle(QFrame::Panel | (shown == bvLowered ? QFrame::Sunken : QFrame::Raised));
                w->setLineWidth(panel.BevelWidth() * ((outer != bvNone) + (inner != bvNone)));
            }
        }
    }
};

// --- labels, buttons, check boxes ------------------------------------------------

class LabelPeer : public QtPeer {
public:
    explicit LabelPeer(TLabel& l) : QtPeer(l, new QLabel) {
        static_cast<QLabel*>(Widget())->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    // The size hint depends on text and font, so Mirror calls this after a change of either and
    // not only for piBounds. A label that is not auto-sized keeps the size of its control.
    void MirrorBounds() override {
        auto& label = static_cast<TLabel&>(Control());
        auto* w = static_cast<QLabel*>(Widget());
        if (label.AutoSize()) {
            // Sized to its text, as an auto-sized label is drawn.
            const QSize s = w->sizeHint();
            w->setGeometry(label.Left(), label.Top(), s.width(), s.height());
        } else {
            QtPeer::MirrorBounds();
        }
    }
    void Mirror(TPropId what) override {
        if (what == piCaption) {
            static_cast<QLabel*>(Widget())->setText(QtStr(Control().Caption()));
            MirrorBounds();
        } else {
            QtPeer::Mirror(what);
            if (what == piFont) MirrorBounds();
        }
    }
};

// Enter presses the focused button, as on the desktops the window is used on; Space
// still does, the way every push button takes it.
class ButtonWidget : public QPushButton {
protected:
    void keyPressEvent(QKeyEvent* e) override {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        // Enter on the numeric keypad carries KeypadModifier, which is therefore masked out; Enter
        // with Ctrl, Shift or Alt goes to the base class. Auto-repeat is excluded so that a key
        // held down clicks once. click() emits clicked, so the key takes the same path as the
        // mouse.
        if (enter && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !e->isAutoRepeat()) {
            e->accept();
            click();
            return;
        }
        QPushButton::keyPressEvent(e);
    }
};

class ButtonPeer : public QtPeer {
public:
    explicit ButtonPeer(TButton& b) : QtPeer(b, new ButtonWidget) {
        auto* w = static_cast<QPushButton*>(Widget());
        w->setAutoDefault(false);
        // The lambda holds a reference to the control, which must therefore outlive the button.
        // The connection ends when the peer's destructor deletes the widget.
        QObject::connect(w, &QPushButton::clicked, [&b] { QtDispatch(&b, [&b] { b.Click(); }); });
    }

protected:
    void Mirror(TPropId what) override {
        if (what == piCaption)
            static_cast<QPushButton*>(Widget())->setText(QtStr(Control().Caption()));
        else
            QtPeer::Mirror(what);
    }
};

class CheckBoxPeer : public QtPeer {
public:
    explicit CheckBoxPeer(TCheckBox& c) : QtPeer(c, new QCheckBox) {
        auto* w = static_cast<QCheckBox*>(Widget());
        // Qt has already flipped the box when clicked arrives. If an unchecked box is clicked and
        // Click() leaves Checked() false, the mirror that follows clears the mark again.
        // setChecked() does not emit clicked, so this cannot loop.
        QObject::connect(w, &QCheckBox::clicked, [this, &c] {
            QtDispatch(&c, [&c] { c.Click(); });
            PropertyChanged(piChecked);   // a refused click puts the box back
        });
    }

protected:
    void Mirror(TPropId what) override {
        auto* w = static_cast<QCheckBox*>(Widget());
        auto& c = static_cast<TCheckBox&>(Control());
        if (what == piCaption)
            w->setText(QtStr(c.Caption()));
        else if (what == piChecked)
            w->setChecked(c.Checked());
        else
            QtPeer::Mirror(what);
        // MirrorAll does not send piChecked, so the first state is taken along with the parent.
        if (what == piParent) w->setChecked(c.Checked());
    }
};

// --- tree view -----------------------------------------------------------------

constexpr int kNodeRole = Qt::UserRole + 1;

// An invalid index or an item without this role yields an empty QVariant, and so nullptr.
TTreeNode* NodeOf(const QModelIndex& i) { return static_cast<TTreeNode*>(i.data(kNodeRole).value<void*>()); }

// Asks the tree, as its paint does, for both pictures of every node it draws.
class TreeDelegate : public QStyledItemDelegate {
public:
    TreeDelegate(TTreeView& tree, const std::vector<QPixmap>& pixmaps, QObject* parent)
        : QStyledItemDelegate(parent), tree_(tree), pixmaps_(pixmaps) {}

protected:
    void initStyleOption(QStyleOptionViewItem* opt, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(opt, index);
        TTreeNode* node = NodeOf(index);
        if (!node) return;
        QtGuard(&tree_, [&] {
            // Both calls are made for their effect on the node, their results being ignored here,
            // so they have to come before the indexes are read. An index outside the loaded
            // pictures, such as -1, or 5 when there are five, leaves the row without an icon.
            tree_.GetImageIndex(node);
            tree_.GetSelectedIndex(node);
            const int image = node == tree_.Selected() ? node->SelectedIndex() : node->ImageIndex();
            if (image >= 0 && image < static_cast<int>(pixmaps_.size())) {
                opt->icon = QIcon(pixmaps_[static_cast<size_t>(image)]);
                opt->features |= QStyleOptionViewItem::HasDecoration;
                opt->decorationSize = pixmaps_[static_cast<size_t>(image)].size();
            }
        });
    }

private:
    TTreeView& tree_;
    // A reference to the peer's own list, so pictures loaded again later are used at the next
    // paint without telling the delegate.
    const std::vector<QPixmap>& pixmaps_;
};

class TreeWidget : public QTreeWidget {
public:
    // Set while rows are being drawn, which is when the delegate calls into the tree control.
    // TreePeer reads it to put off a rebuild.
    bool painting = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        painting = true;
        QTreeWidget::paintEvent(e);
        painting = false;
    }
};

class TreePeer : public QtPeer {
public:
    explicit TreePeer(TTreeView& t) : QtPeer(t, new TreeWidget), tree_(t) {
        auto* w = Tree();
        w->setHeaderHidden(true);
        w->setColumnCount(1);
        w->setSelectionMode(QAbstractItemView::SingleSelection);
        w->setEditTriggers(QAbstractItemView::NoEditTriggers);
        w->setItemDelegate(new TreeDelegate(t, pixmaps_, w));
        QObject::connect(w, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* cur, QTreeWidgetItem*) {
            if (Mirroring()) return;
            TTreeNode* node = cur ? NodeOf(Tree()->indexFromItem(cur)) : nullptr;
            // The current item can be null, and then nothing is selected in the control. A node
            // the control already has selected is not sent again.
            if (node && node != tree_.Selected()) QtDispatch(&tree_, [&] { tree_.Select(node); });
            // A refused change keeps the selection where the tree has it.
            PropertyChanged(piSelection);
        });
        QObject::connect(w, &QTreeWidget::itemExpanded, [this](QTreeWidgetItem* it) { UserExpand(it, true); });
        QObject::connect(w, &QTreeWidget::itemCollapsed, [this](QTreeWidgetItem* it) { UserExpand(it, false); });
    }

protected:
    void Mirror(TPropId what) override {
        switch (static_cast<int>(what)) {
        case piItems:
            // SyncItems may delete every item, and the paint in progress is still walking them.
            // Only another paint is queued here, and it asks for the pictures again.
            if (Tree()->painting) {
                Tree()->viewport()->update();   // a picture asked for while painting
                return;
            }
            SyncItems();
            break;
        case piImages:
            LoadImages();
            Tree()->viewport()->update();
            break;
        case piSelection: MirrorSelection(); break;
        case piExpanded: MirrorExpanded(); break;
        // MirrorAll sends none of the tree's own properties, so the first filling hangs on this
        // one.
        case piParent:
            QtPeer::Mirror(what);
            Tree()->setIndentation(tree_.Indent());
            LoadImages();
            SyncItems();
            break;
        default: QtPeer::Mirror(what);
        }
    }

private:
    TreeWidget* Tree() const { return static_cast<TreeWidget*>(Widget()); }

    void LoadImages() {
        pixmaps_.clear();
        if (TImageList* il = tree_.Images()) {
            for (int i = 0; i < il->Count(); ++i) {
                QPixmap pm;
                const auto& png = il->Png(i);
                pm.loadFromData(png.data(), static_cast<uint>(png.size()), "PNG");
                // A picture that fails to load is still added, as an empty pixmap, because the
                // position in this list is the image index. With no image list the vector stays
                // empty and the delegate draws no icons.
                pixmaps_.push_back(pm);
            }
            Tree()->setIconSize(QSize(il->Width(), il->Height()));
        }
    }

    // Same nodes in the same places: only texts are written again; otherwise rebuilt.
    bool SameShape(TTreeNode* n, QTreeWidgetItem* it) const {
        // The address stored in the item is compared but never followed. Equal counts are
        // established before the loop, so child(i) exists for each i. Two nodes that have changed
        // places fail the comparison and lead to a rebuild.
        if (NodeOf(Tree()->indexFromItem(it)) != n || n->Count() != it->childCount()) return false;
        for (int i = 0; i < n->Count(); ++i)
            if (!SameShape(n->Item(i), it->child(i))) return false;
        return true;
    }
    // Walks both trees by position without checking, so it may be called only after SameShape has
    // answered true.
    void Texts(TTreeNode* n, QTreeWidgetItem* it) {
        it->setText(0, QtStr(n->Text()));
        for (int i = 0; i < n->Count(); ++i) Texts(n->Item(i), it->child(i));
    }
    // Builds a whole branch before it is attached to the widget and records each item in items_,
    // by which the expanded state and the selection are later found. Each parent item owns its
    // children, and the widget owns the top ones.
    QTreeWidgetItem* Make(TTreeNode* n) {
        auto* it = new QTreeWidgetItem(QStringList{QtStr(n->Text())});
        it->setData(0, kNodeRole, QVariant::fromValue(static_cast<void*>(n)));
        items_[n] = it;
        for (int i = 0; i < n->Count(); ++i) it->addChild(Make(n->Item(i)));
        return it;
    }
    void SyncItems() {
        TTreeNodes& nodes = tree_.Items();
        bool same = nodes.TopLevelCount() == Tree()->topLevelItemCount();
        for (int i = 0; same && i < nodes.TopLevelCount(); ++i)
            same = SameShape(nodes.TopLevelItem(i), Tree()->topLevelItem(i));
        if (same) {
            for (int i = 0; i < nodes.TopLevelCount(); ++i) Texts(nodes.TopLevelItem(i), Tree()->topLevelItem(i));
        } else {
            // clear() deletes the items, so the map pointing to them is emptied with it and filled
            // again by Make.
            items_.clear();
            Tree()->clear();
            for (int i = 0; i < nodes.TopLevelCount(); ++i) Tree()->addTopLevelItem(Make(nodes.TopLevelItem(i)));
        }
        // New items start collapsed and unselected, so both states are put back after a rebuild.
        // Qt ignores setExpanded() on an item that is not yet in a widget, which is why this
        // follows the inserting.
        MirrorExpanded();
        MirrorSelection();
        Tree()->viewport()->update();
    }
    void MirrorExpanded() {
        for (auto& [node, item] : items_) item->setExpanded(node->Expanded());
    }
    void MirrorSelection() {
        TTreeNode* sel = tree_.Selected();
        auto it = sel ? items_.find(sel) : items_.end();
        QTreeWidgetItem* item = it == items_.end() ? nullptr : it->second;
        // The tree and its selection model emit separately, so both are silenced. The view then
        // does not hear of the change either and would not redraw, hence the explicit update at
        // the end. A selected node that has no item clears the selection.
        const QSignalBlocker block(Tree());
        const QSignalBlocker blockSel(Tree()->selectionModel());
        Tree()->setCurrentItem(item);
        if (!item) Tree()->clearSelection();
        Tree()->viewport()->update();
    }
    void UserExpand(QTreeWidgetItem* it, bool expanded) {
        // Expanding done by MirrorExpanded stops here; only the user's own reaches the node.
        if (Mirroring()) return;
        TTreeNode* node = NodeOf(Tree()->indexFromItem(it));
        if (node) QtDispatch(&tree_, [&] { node->SetExpanded(expanded); });
    }

    TTreeView& tree_;
    std::vector<QPixmap> pixmaps_;
    std::unordered_map<TTreeNode*, QTreeWidgetItem*> items_;
};

// --- file-name box ---------------------------------------------------------------

class FilenamePeer : public QtPeer {
public:
    // The outer widget is a bare container that owns the line and the button. The button takes no
    // focus, so a click on it leaves the focus where it was. textEdited is emitted for typing but
    // not for setText(), so writing the text back does not start the handler again.
    explicit FilenamePeer(TFilenameEdit& e) : QtPeer(e, new QWidget), edit_(e) {
        line_ = new QLineEdit(Widget());
        button_ = new QToolButton(Widget());
        button_->setText("...");
        button_->setFocusPolicy(Qt::NoFocus);
        QObject::connect(line_, &QLineEdit::textEdited, [this](const QString& text) {
            QtDispatch(&edit_, [&] { edit_.UserSetText(VclStr(text)); });
            PropertyChanged(piFilenameText);   // the handler may have rewritten it
        });
        QObject::connect(button_, &QToolButton::clicked, [this] {
            QtDispatch(&edit_, [this] { edit_.Browse(); });
            PropertyChanged(piFilenameText);
        });
    }
    QLineEdit* Line() const { return line_; }
    QToolButton* Button() const { return button_; }

protected:
    void MirrorBounds() override {
        QtPeer::MirrorBounds();
        const int w = Control().Width(), h = Control().Height();
        // The button is a square as high as the box, but never wider than it. At 200 by 21 the
        // line gets 179 and the button 21; at 15 by 21 the button takes all 15 and the line
        // shrinks to 0 instead of going negative.
        const int b = std::min(h, w);
        line_->setGeometry(0, 0, w - b, h);
        button_->setGeometry(w - b, 0, b, h);
    }
    void Mirror(TPropId what) override {
        if (what == piFilenameText || what == piParent) {
            const QString text = QtStr(edit_.Text());
            // Equal text is not written, since setText() sends the cursor to the end. Otherwise
            // the cursor is put back, at most at the end of the new text: from 8 it goes to 5 when
            // five characters are left. The line needs its own blocker because MirrorGuarded
            // silences only the container.
            if (line_->text() != text) {
                const QSignalBlocker block(line_);
                const int cursor = line_->cursorPosition();
                line_->setText(text);
                line_->setCursorPosition(std::min<int>(cursor, static_cast<int>(text.size())));
            }
            // A piParent goes on to the base class, which does the actual move to the new parent.
            if (what == piFilenameText) return;
        }
        if (what == piFilenameDialog) return;   // read when the dialog opens
        QtPeer::Mirror(what);
    }

private:
    TFilenameEdit& edit_;
    QLineEdit* line_;
    QToolButton* button_;
};

}  // namespace

// The first match wins, and dynamic_cast also matches derived classes: a control derived from one
// of these gets its base's peer. A new entry derived from a listed class must therefore stand
// before it. A control of no listed class gives nullptr.
std::unique_ptr<QtPeer> MakePlatformPeer(TControl& c) {
    if (auto* f = dynamic_cast<TForm*>(&c)) return std::make_unique<FormPeer>(*f);
    if (auto* p = dynamic_cast<TPanel*>(&c)) return std::make_unique<PanelPeer>(*p);
    if (auto* l = dynamic_cast<TLabel*>(&c)) return std::make_unique<LabelPeer>(*l);
    if (auto* b = dynamic_cast<TButton*>(&c)) return std::make_unique<ButtonPeer>(*b);
    if (auto* x = dynamic_cast<TCheckBox*>(&c)) return std::make_unique<CheckBoxPeer>(*x);
    if (auto* t = dynamic_cast<TTreeView*>(&c)) return std::make_unique<TreePeer>(*t);
    if (auto* e = dynamic_cast<TFilenameEdit*>(&c)) return std::make_unique<FilenamePeer>(*e);
    return nullptr;
}
