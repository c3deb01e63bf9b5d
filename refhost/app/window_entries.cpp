// The window library's one export: its entries, which qvhost looks up by name.
#include "refhost/app/window_library.h"

#include <QtGlobal>

#include "refhost/qt/records_report.h"

extern "C" QV_API const WindowLibraryEntries qvhost_window_entries{
    &RunGuiMode, &WriteRecordReport, [] { return qVersion(); }};
