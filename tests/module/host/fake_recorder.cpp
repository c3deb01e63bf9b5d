// Host library stand-in that records what "ReadExcelFile" receives and answers as told;
// its "GetDatabaseDate" answers a date the test sets.
#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"
#include "tests/module/host/fake_host_call.h"

namespace {
FakeReadCall g_last;
// The answer stays in force for later calls until FakeSetAnswer changes it, so a test that alters
// it should put 1 back.
uint8_t g_answer = 1;
double g_date = 0;
}

extern "C" QV_API uint8_t ReadExcelFile(const char* query, const char* fileName, uint8_t option,
                                        TRecordset** recordset, BSTR* error) {
    ++g_last.calls;
    g_last.queryNull = query == nullptr;
    g_last.fileNull = fileName == nullptr;
    // Null is stored as an empty text; only queryNull and fileNull tell the two apart.
    g_last.query = query ? query : "";
    g_last.file = fileName ? fileName : "";
    g_last.option = option;
    // The outputs must be looked at before they are overwritten below.
    g_last.recordsetWasEmpty = *recordset == nullptr;
    g_last.errorWasEmpty = *error == nullptr;
    // One row is handed back whatever the answer is, and detach passes its reference to the
    // caller.
    _RecordsetPtr rs = TRecordset::Create({TFieldDef{"F1"}});
    rs->Set(rs->AppendRow(), 0, Variant("行"));
    *recordset = rs.detach();
    *error = BstrFromUtf8(g_answer == 1 ? "" : "answered " + std::to_string(g_answer));
    return g_answer;
}

extern "C" QV_API double GetDatabaseDate() { return g_date; }

extern "C" QV_API const FakeReadCall* FakeLastCall() { return &g_last; }
extern "C" QV_API void FakeSetAnswer(uint8_t answer) { g_answer = answer; }
extern "C" QV_API void FakeSetDate(double date) { g_date = date; }
