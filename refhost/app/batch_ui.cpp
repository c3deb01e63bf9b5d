/*
 * Keeps each message box and wait text as received, then passes its TerminalText form to a
 * terminal backend, whose answer and wait flag it relays.
 */
#include "refhost/app/batch_ui.h"

#include "refhost/app/text_table.h"

int BatchUiBackend::MessageBox(const String& text, const String& caption, int flags) {
    boxes_.push_back({caption, text, flags});
    return terminal_.MessageBox(TerminalText(text), TerminalText(caption), flags);
}

void BatchUiBackend::ShowWait(const String& text) {
    waits_.push_back(text);
    terminal_.ShowWait(TerminalText(text));
}

void BatchUiBackend::CloseWait() { terminal_.CloseWait(); }

void BatchUiBackend::CursorChanged(int cursor) { terminal_.CursorChanged(cursor); }
