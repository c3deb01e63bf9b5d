// The scripted host library file; its state lives for the process, as the library does.
#include "platform/rtl/bstr.h"
#include "platform/rtl/sysutils.h"
#include "tests/module/support/fake_qvcommon.h"

namespace {
// Built on first use and shared by the entries below, so what a test sets through FakeScript is
// what the next host call reads.
FakeHostScript& Script() {
    static FakeHostScript s;
    return s;
}
}  // namespace

extern "C" QV_API FakeHostScript* FakeScript() { return &Script(); }

extern "C" QV_API double GetDatabaseDate() {
    if (Script().databaseDateThrows) throw Exception("database date unavailable");
    return Script().databaseDate;
}

extern "C" QV_API uint8_t QV_STDCALL ReadExcelFile(const char* query, const char* fileName, uint8_t option,
                                                  TRecordset** recordset, BSTR* error) {
    FakeHostScript& s = Script();
    ++s.readCalls;
    s.lastQuery = query ? query : "";
    s.lastFile = fileName ? fileName : "";
    s.lastOption = option;
    // With no recordset set, the caller's pointer is left as it was and not cleared; an empty
    // error text likewise leaves the caller's error untouched.
    if (s.readRecordset) {
        s.readRecordset->_AddRef();
        *recordset = s.readRecordset;
    }
    if (!s.readError.empty()) *error = BstrFromUtf8(s.readError);
    return s.readAnswer;
}
