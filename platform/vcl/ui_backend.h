#pragma once
// Where message boxes, the wait window and the screen cursor go: a recording backend
// (tests), a terminal backend (batch mode) or the Qt backend (window mode).
#include <variant>
#include <vector>

#include "platform/rtl/sysutils.h"

class QV_API IUiBackend {
public:
    virtual ~IUiBackend();
    virtual int MessageBox(const String& text, const String& caption, int flags) = 0;  // modal
    virtual void ShowWait(const String& text) = 0;   // opens, or replaces the text of the open one
    virtual void CloseWait() = 0;
    virtual void CursorChanged(int cursor) = 0;      // Screen->Cursor was set
};

// The process-wide backend; never null (a terminal backend until one is installed).
QV_API IUiBackend& UiBackend();
// Installs a backend (not owned); nullptr restores the terminal backend.
QV_API void SetUiBackend(IUiBackend* backend);

// Keeps every call in one ordered list, so that tests can check the order of a clean-up.
class QV_API RecordingUiBackend : public IUiBackend {
public:
    struct MsgBox { String text, caption; int flags; };
    struct WaitText { String text; };
    struct WaitClosed {};
    struct Cursor { int cursor; };
    using Event = std::variant<MsgBox, WaitText, WaitClosed, Cursor>;

    int MessageBox(const String& text, const String& caption, int flags) override;
    void ShowWait(const String& text) override;
    void CloseWait() override;
    void CursorChanged(int cursor) override;

    std::vector<Event> events;
    bool waitOpen = false;
    std::vector<MsgBox> MessageBoxes() const;
    void Clear() { events.clear(); }
};

// Batch mode: message boxes and wait texts on stderr, in order.
class QV_API TerminalUiBackend : public IUiBackend {
public:
    int MessageBox(const String& text, const String& caption, int flags) override;
    void ShowWait(const String& text) override;
    void CloseWait() override;
    void CursorChanged(int cursor) override;
    bool waitOpen = false;
};
