/*
 * Routes user-interface calls to one process-wide backend and implements two such backends, a
 * recording one and a terminal one. SetUiBackend replaces a plain pointer and takes no ownership,
 * so an installed backend must stay alive until another one, or nullptr, is set. UiBackend reads
 * that pointer on each call, so a reference kept from before a switch still names the old backend.
 * Both backends answer a message box with 1 at once, without waiting for a user.
 */
#include "platform/vcl/ui_backend.h"

#include <cstdio>


IUiBackend::~IUiBackend() = default;

namespace {
TerminalUiBackend& DefaultBackend() {
    static TerminalUiBackend terminal;
    return terminal;
}
IUiBackend* g_backend = nullptr;
}  // namespace

IUiBackend& UiBackend() { return g_backend ? *g_backend : DefaultBackend(); }

void SetUiBackend(IUiBackend* backend) { g_backend = backend; }

int RecordingUiBackend::MessageBox(const String& text, const String& caption, int flags) {
    events.emplace_back(MsgBox{text, caption, flags});
    return 1;   // IDOK
}

void RecordingUiBackend::ShowWait(const String& text) {
    events.emplace_back(WaitText{text});
    waitOpen = true;
}

// Clear() empties the event list but does not touch waitOpen; only ShowWait and this method change
// the flag.
void RecordingUiBackend::CloseWait() {
    events.emplace_back(WaitClosed{});
    waitOpen = false;
}

void RecordingUiBackend::CursorChanged(int cursor) { events.emplace_back(Cursor{cursor}); }

std::vector<RecordingUiBackend::MsgBox> RecordingUiBackend::MessageBoxes() const {
    std::vector<MsgBox> out;
    for (const Event& e : events)
        if (auto* m = std::get_if<MsgBox>(&e)) out.push_back(*m);
    return out;
}

int TerminalUiBackend::MessageBox(const String& text, const String& caption, int flags) {
    std::fprintf(stderr, "[%s] %s (flags %d)\n", caption.c_str(), text.c_str(), flags);
    std::fflush(stderr);
    return 1;   // IDOK
}

void TerminalUiBackend::ShowWait(const String& text) {
    std::fprintf(stderr, "... %s\n", text.c_str());
    std::fflush(stderr);
    waitOpen = true;
}

void TerminalUiBackend::CloseWait() { waitOpen = false; }

void TerminalUiBackend::CursorChanged(int) {}
