/*
 * Defines a global string and forwards message boxes and date formatting to shared helpers.
 */
#include "hostapi/qvLib.h"
#include "platform/vcl/ui_backend.h"

String IniFilename;

int qvMsgBox(const String& text, const String& caption, int flags) {
    return UiBackend().MessageBox(text, caption, flags);
}

String qvDateToStr(TDateTime d) { return FormatYMD(d); }
