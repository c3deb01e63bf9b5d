// "GetDatabaseDate" of the host library file: the business date of the host's book.
#include "platform/rtl/datetime.h"
#include "refhost/qvfalib/host_book.h"

extern "C" QV_API double GetDatabaseDate() {
    // Called across a C boundary: a book that fails to answer must not throw through it.
    try {
        if (IHostBook* book = HostBook())
            if (std::optional<TDateTime> d = book->BusinessDate()) return d->Value;
    } catch (...) {
    }
    return Now().Value;
}
