/*
 * Forwards showing and closing the wait form to the UI backend.
 */
#include "hostapi/qvfaLib.h"
#include "platform/vcl/ui_backend.h"

void ShowWaitForm(const String& text) { UiBackend().ShowWait(text); }

void CloseWaitForm() { UiBackend().CloseWait(); }
