#pragma once
// The book's record part as the engines see it: its schema step (version 1 -> 2) and the
// load serial's advance, defined in records.cpp beside the rest of it.
#include "refhost/book/book_engine.h"

namespace qvbook {

extern const char kSqliteRecordsMigration[];
extern const char kPgRecordsMigration[];

// Inside a load's write transaction: the next load serial.
void AdvanceLoadSerial(BookEngine& engine);

}  // namespace qvbook
