#pragma once
// Window mode: the Qt widget backend (a peer for every control once its form is shown),
// the Qt UI backend (message box, wait window, screen cursor) and the file-name box's
// browse dialog. A QApplication must exist while they are installed.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/vcl/ui_backend.h"
#include "platform/vcl/widget_backend.h"

class QWidget;
class QLabel;
class TControl;

class QV_API QtWidgetBackend : public IWidgetBackend {
public:
    std::unique_ptr<IControlPeer> CreatePeer(TControl& control) override;
};

class QV_API QtUiBackend : public IUiBackend {
public:
    QtUiBackend();
    ~QtUiBackend() override;
    // Modal; icon from the flags (16 error, 32 question, 48 warning, 64 information);
    // one OK button. Answers 1 (OK). Shown above every window of the application, the
    // wait window included, and given the focus.
    int MessageBox(const String& text, const String& caption, int flags) override;
    // A small frameless window, painted once the window system has mapped it and again
    // whenever its text changes. Until CloseWait, the user's clicks and keys are dropped
    // (a message box shown meanwhile takes its own).
    void ShowWait(const String& text) override;
    void CloseWait() override;
    // The hourglass while the screen cursor is −11 (or the SQL wait cursor), but the
    // normal pointer while a message box is open.
    void CursorChanged(int cursor) override;

    QWidget* WaitWindow() const;   // nullptr until first shown
    // The application's visible top-level windows, bottom to top, stacked as window
    // managers stack them: windows that stay on top above all others, and within each
    // layer the one shown, raised or activated last on top.
    std::vector<QWidget*> StackingOrder() const;
    bool CursorOverridden() const { return overridden_; }

private:
    static constexpr int kMapWaitMs = 1000;   // the longest wait for the wait window to map
    std::unique_ptr<QObject> stacking_;   // notes when each window came to the top
    std::unique_ptr<QObject> eater_;      // drops user input while the wait window is up
    std::unique_ptr<QWidget> wait_;
    QLabel* waitLabel_ = nullptr;
    QPointer<QWidget> waitOver_;   // the window the wait window was centred over
    bool overridden_ = false;
    int boxes_ = 0;   // message boxes open
};

// Installs the two backends, the file-name box's browse dialog and the CJK font
// fallbacks; puts back what was there when destroyed. Make it
// after the QApplication, and free the windows before it goes.
class QV_API QtBackends {
public:
    QtBackends();
    ~QtBackends();
    QtBackends(const QtBackends&) = delete;
    QtBackends& operator=(const QtBackends&) = delete;

    QtWidgetBackend widgets;
    QtUiBackend ui;
};

// The widget of `control`'s Qt peer; nullptr while it has none.
QV_API QWidget* PeerWidget(const TControl& control);
