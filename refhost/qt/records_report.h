#pragma once
// A record's sign-off sheet: one A4 page (or more, for many rows) in Chinese, written to
// a temporary file beside `path` and renamed into place.
#include "refhost/book/record_types.h"

// Exception (for the user) when the file cannot be written or this build has no Qt.
void WriteRecordReport(const ReconciliationRecord& record, const String& path, bool allRows);
