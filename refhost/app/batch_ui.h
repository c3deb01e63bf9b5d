#pragma once
// Batch mode's UI backend: every message box and wait text goes to stderr, as the
// terminal backend writes it, and is kept, so that the command can tell afterwards
// whether the user was shown anything.
#include <vector>

#include "platform/vcl/ui_backend.h"

class QV_API BatchUiBackend : public IUiBackend {
public:
    struct Shown {
        String caption, text;
        int flags = 0;
    };

    int MessageBox(const String& text, const String& caption, int flags) override;
    void ShowWait(const String& text) override;
    void CloseWait() override;
    void CursorChanged(int cursor) override;

    const std::vector<Shown>& MessageBoxes() const { return boxes_; }
    const std::vector<String>& WaitTexts() const { return waits_; }
    bool WaitOpen() const { return terminal_.waitOpen; }

private:
    TerminalUiBackend terminal_;
    std::vector<Shown> boxes_;
    std::vector<String> waits_;
};
