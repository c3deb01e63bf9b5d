#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_support.h"
#include "platform/vcl/application.h"

namespace {

// Notes, for every top-level window, when it last came to the top of its layer.
class StackingRecorder : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show || e->type() == QEvent::WindowActivate)
            if (auto* w = qobject_cast<QWidget*>(o); w && w->isWindow()) Raised(w);
        return false;
    }
    void Raised(const QWidget* w) { order_[w] = ++clock_; }
    quint64 When(const QWidget* w) const { return order_.value(w, 0); }

private:
    QHash<const QWidget*, quint64> order_;
    quint64 clock_ = 0;
};

StackingRecorder* Recorder(const std::unique_ptr<QObject>& p) { return static_cast<StackingRecorder*>(p.get()); }

// While work runs under the wait window, what the user clicks or types is dropped rather
// than run once the work is done; a message box shown meanwhile still takes its own.
class InputEater : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
            break;
        default: return false;
        }
        QWidget* modal = QApplication::activeModalWidget();
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) {
            // Window-level deliveries (QWindow) reach the widgets afterwards; a box's own pass.
            auto* win = qobject_cast<QWindow*>(o);
            return !(modal && win && modal->windowHandle() == win);
        }
        return !(modal && (w == modal || modal->isAncestorOf(w)));
    }
};

// The events the window system has already queued, delivered now (the user's input among
// them dropped, while the eater is installed).
void Drain() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The window a box or the wait window is centred over: the active one, unless that is
// the wait window itself (some window systems activate it), then the one it covers;
// with no window active (nobody has clicked yet), the application's main window.
QWidget* WorkWindow(const QWidget* wait, QWidget* covered) {
    if (QWidget* w = QApplication::activeWindow(); w && w != wait) return w;
    if (covered) return covered;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != wait && w->isVisible() && w->windowType() == Qt::Window) return w;
    return nullptr;
}

}  // namespace

QtUiBackend::QtUiBackend() {
    if (QCoreApplication::instance()) {
        stacking_ = std::make_unique<StackingRecorder>();
        QCoreApplication::instance()->installEventFilter(stacking_.get());
    }
}

QtUiBackend::~QtUiBackend() {
    if (overridden_ && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
    eater_.reset();
    wait_.reset();
    stacking_.reset();   // removes itself from the application's filters
}

int QtUiBackend::MessageBox(const String& text, const String& caption, int flags) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (flags & 0xF0) {
    case 16: icon = QMessageBox::Critical; break;
    case 32: icon = QMessageBox::Question; break;
    case 48: icon = QMessageBox::Warning; break;
    case 64: icon = QMessageBox::Information; break;
    default: break;
    }
    QMessageBox box(icon, QtStr(caption), QtStr(text), QMessageBox::Ok, WorkWindow(wait_.get(), waitOver_));
    box.setFont(QtFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText}));
    // The wait window stays on top while work runs, and a failure is reported before the
    // work's clean-up closes it: the box joins that layer, comes last and takes the focus.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    KeepCaptionWhole(box);
    box.show();
    box.raise();
    box.activateWindow();
    if (stacking_) Recorder(stacking_)->Raised(&box);
    // The normal pointer over the box, whatever the work's cursor; the work's comes back
    // with the box gone.
    ++boxes_;
    if (overridden_) QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
    struct BoxGone {
        QtUiBackend& ui;
        ~BoxGone() {
            if (--ui.boxes_ == 0 && ui.overridden_) QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
        }
    } gone{*this};
    box.exec();
    return 1;   // IDOK
}

void QtUiBackend::ShowWait(const String& text) {
    if (!wait_) {
        wait_ = std::make_unique<QWidget>(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        wait_->setObjectName("qvWaitWindow");
        wait_->setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(wait_.get());
        layout->setContentsMargins(24, 16, 24, 16);
        waitLabel_ = new QLabel(wait_.get());
        waitLabel_->setFont(QtFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText}));
        waitLabel_->setAlignment(Qt::AlignCenter);
        layout->addWidget(waitLabel_);
        wait_->setStyleSheet("QWidget#qvWaitWindow { border: 1px solid palette(dark); background: palette(window); }");
    }
    waitLabel_->setText(QtStr(text));
    // Shown, it only grows about its centre: a smaller window would uncover a part of
    // the busy window below, which takes no events to paint itself again.
    const bool shown = wait_->isVisible();
    QSize size = wait_->sizeHint();
    if (shown) size = size.expandedTo(wait_->size());
    const bool grows = shown && size != wait_->size();
    wait_->resize(size);
    waitOver_ = WorkWindow(wait_.get(), waitOver_);
    if (waitOver_) wait_->move(waitOver_->geometry().center() - wait_->rect().center());
    if (!eater_ && QCoreApplication::instance()) {
        eater_ = std::make_unique<InputEater>();
        QCoreApplication::instance()->installEventFilter(eater_.get());
    }
    if (!wait_->isVisible()) {
        wait_->show();
        // A window manager maps the window a while after it is shown; painted before
        // that, the text would never reach the screen. Clicks and keys wait meanwhile.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            const QWindow* win = wait_->windowHandle();
            if (!wait_->isVisible() || (win && win->isExposed()) || waited.elapsed() >= kMapWaitMs) break;
            QThread::msleep(2);
        }
    }
    // A larger window is painted once the window system has taken the new size.
    if (grows) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    wait_->raise();
    if (stacking_) Recorder(stacking_)->Raised(wait_.get());
    wait_->repaint();
}

void QtUiBackend::CloseWait() {
    if (wait_) wait_->hide();
    if (eater_) {
        Drain();   // what the user did meanwhile goes, with the window that asked to wait
        eater_.reset();
    }
}

QWidget* QtUiBackend::WaitWindow() const { return wait_.get(); }

std::vector<QWidget*> QtUiBackend::StackingOrder() const {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) out.push_back(w);
    auto key = [this](const QWidget* w) {
        return std::pair{w->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                         stacking_ ? Recorder(stacking_)->When(w) : quint64{0}};
    };
    std::stable_sort(out.begin(), out.end(), [&](const QWidget* a, const QWidget* b) { return key(a) < key(b); });
    return out;
}

void QtUiBackend::CursorChanged(int cursor) {
    const bool busy = cursor == crHourGlass || cursor == crSQLWait;
    if (busy == overridden_) return;
    if (busy)
        QGuiApplication::setOverrideCursor(boxes_ > 0 ? Qt::ArrowCursor : Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    overridden_ = busy;
}
