#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_support.h"
#include "platform/vcl/application.h"

QtUiBackend::QtUiBackend() = default;

QtUiBackend::~QtUiBackend() {
    if (overridden_ && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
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
    QMessageBox box(icon, QtStr(caption), QtStr(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setFont(QtFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText}));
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
    if (QWidget* w = QApplication::activeWindow()) {
        wait_->move(w->geometry().center() - wait_->rect().center());
    }
    if (!wait_->isVisible()) {
        wait_->show();
        // Lets the window system map it; clicks and keys wait until the work is done.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    wait_->raise();
    wait_->repaint();
}

void QtUiBackend::CloseWait() {
    if (wait_) wait_->hide();
}

QWidget* QtUiBackend::WaitWindow() const { return wait_.get(); }

void QtUiBackend::CursorChanged(int cursor) {
    const bool busy = cursor == crHourGlass || cursor == crSQLWait;
    if (busy == overridden_) return;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
    overridden_ = busy;
}
