#pragma once
// Window mode: the Qt widget backend (a peer for every control once its form is shown),
// the Qt UI backend (message box, wait window, screen cursor) and the file dialogs of
// the file-name box and the export. A QApplication must exist while they are installed.
#include <memory>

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
    // one OK button. Answers 1 (OK).
    int MessageBox(const String& text, const String& caption, int flags) override;
    // A small frameless window, painted at once; no user input is processed meanwhile.
    void ShowWait(const String& text) override;
    void CloseWait() override;
    // The hourglass while the screen cursor is −11 (or the SQL wait cursor).
    void CursorChanged(int cursor) override;

    QWidget* WaitWindow() const;   // nullptr until first shown
    bool CursorOverridden() const { return overridden_; }

private:
    std::unique_ptr<QWidget> wait_;
    QLabel* waitLabel_ = nullptr;
    bool overridden_ = false;
};

// Installs the two backends, the file-name box's browse dialog and the export's save
// dialog, and the CJK font fallbacks; puts back what was there when destroyed. Make it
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
