#include "refhost/app/batch_ui.h"

int BatchUiBackend::MessageBox(const String& text, const String& caption, int flags) {
    boxes_.push_back({caption, text, flags});
    return terminal_.MessageBox(text, caption, flags);
}

void BatchUiBackend::ShowWait(const String& text) {
    waits_.push_back(text);
    terminal_.ShowWait(text);
}

void BatchUiBackend::CloseWait() { terminal_.CloseWait(); }

void BatchUiBackend::CursorChanged(int cursor) { terminal_.CursorChanged(cursor); }
