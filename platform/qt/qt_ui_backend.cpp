#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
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
    wait_->adjustSize();
    waitOver_ = WorkWindow(wait_.get(), waitOver_);
    if (waitOver_) wait_->move(waitOver_->geometry().center() - wait_->rect().center());
    if (!wait_->isVisible()) {
        wait_->show();
        // Lets the window system map it; clicks and keys wait until the work is done.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    wait_->raise();
    if (stacking_) Recorder(stacking_)->Raised(wait_.get());
    wait_->repaint();
}

void QtUiBackend::CloseWait() {
    if (wait_) wait_->hide();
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
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    overridden_ = busy;
}
