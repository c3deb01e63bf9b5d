#pragma once
// The book in an SQLite file (or in memory): WAL journal so that readers and one
// loader work at once, a busy timeout for the loaders, the statement store as a
// temporary table of the connection, every statement prepared once per session.
#include <memory>

#include "refhost/book/book_engine.h"

namespace qvbook {

// Opens `path` (":memory:" for a book in memory), creating or migrating the schema when
// `create`. EParseError naming the file when it is not an SQLite database, not a book,
// or a book of a newer version; EOSError when it cannot be opened.
std::unique_ptr<BookEngine> OpenSqliteBook(const String& path, bool create, int schemaVersion);

}  // namespace qvbook
