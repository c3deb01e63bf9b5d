#pragma once
// The book in a PostgreSQL database, shared by many desks: one connection per session,
// one writer at a time (the book's write lock), loads sent by COPY in batches, each
// reconciliation's reads in one snapshot (REPEATABLE READ), the statement store a
// temporary table of the session, every statement parameterised.
#include <memory>

#include "refhost/book/book_engine.h"

namespace qvbook {

// Connects with the libpq URI `uri` and opens the book in its database, creating the
// schema in an empty database when `create`, migrating an older one. EParseError naming
// the server and database when it holds tables that are no book, or a book of a newer
// version, or (without `create`) no book at all; EDatabaseError when the server cannot
// be reached or refuses the login.
std::unique_ptr<BookEngine> OpenPgBook(const String& uri, bool create, int schemaVersion);

}  // namespace qvbook
