// The business methods' parameter texts: any text handed to "Rpt_lqxtcwdzzq",
// "Insert_lqxtcwdzzqeas" or "Query_lqxtcwdztzsyfa" answers either a negative result
// with an error text and no answer, or success with an ADO XML answer that reads.
// Nothing is thrown out of a handler.
#include <map>
#include <memory>

#include "fuzz/fuzz_check.h"
#include "platform/data/adoxml.h"
#include "refhost/book/business_methods.h"

namespace {

// The handlers are built from the book, so the book is declared first: members are destroyed in
// reverse order, and it outlives them.
struct Host {
    Book book{":memory:"};
    std::map<String, BusinessMethodHandler> methods;
    Host() {
        book.ImportAccounts("code,name,ledger_name\nA1,甲,甲 EAS\nA2,乙,乙 EAS\n", "seed");
        // The seed query in the fuzz entry names these same accounts and this date; change them
        // together.
        book.ImportSecurities(
            "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
            "A1,2024-03-29,股票,主板,100.5,-2,0.00001\nA2,2024-03-29,债券,国债,99999999999.99999,0,1\n",
            "seed");
        for (auto& [name, handler] : BookBusinessMethods(book)) methods[name] = std::move(handler);
    }
    // Clears both outputs first, since one input may make several calls with the same variables
    // and a leftover text would fail the next check. An unregistered name throws out of at().
    int Call(const String& name, const String& params, Variant& answer, String& error) {
        answer = Variant();
        error.clear();
        return methods.at(name)(params, answer, error);
    }
};

// Zero and above count as success. With `answers` false, a successful call's answer is not looked
// at, while a failed one must still leave it empty.
void CheckAnswer(const char* method, int result, const Variant& answer, const String& error, bool answers) {
    if (result < 0) {
        FUZZ_CHECK(!error.empty(), "%s failed without an error text", method);
        FUZZ_CHECK(answer.IsEmpty(), "%s failed but left an answer", method);
        return;
    }
    FUZZ_CHECK(error.empty(), "%s succeeded with an error text: %s", method, error.c_str());
    if (!answers) return;
    FUZZ_CHECK(answer.VarType() == TVarType::String, "%s answered no text", method);
    try {
        (void)ReadAdoXml(answer.StrRef());
    } catch (const EParseError& e) {
        FUZZ_CHECK(false, "%s answered XML that does not read: %s", method, e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and kept for the process, so anything a handler stores in the book
    // is still there for later inputs.
    static Host host;
    FuzzInput in(data, size);
    // The first byte picks the method and the rest is its text: byte 7 gives 7 % 3 = 1, the
    // insert. Empty input reads as 0 with empty parameters.
    const uint8_t choice = in.Byte();
    const String params(in.Rest());
    Variant answer;
    String error;
    switch (choice % 3) {
        case 0: {
            const int r = host.Call("Rpt_lqxtcwdzzq", params, answer, error);
            CheckAnswer("Rpt_lqxtcwdzzq", r, answer, error, true);
            break;
        }
        case 1: {
            // The row goes into the store; the comparison then reads it back leniently.
            int r = host.Call("Rpt_lqxtcwdzzq", "<Params ztbh='A1,A2' vc_date='2024-03-29' dztype='1'/>", answer, error);
            FUZZ_CHECK(r >= 0, "the seed query failed: %s", error.c_str());
            r = host.Call("Delete_lqxtcwdzzqeas", "", answer, error);
            FUZZ_CHECK(r >= 0, "Delete_lqxtcwdzzqeas failed: %s", error.c_str());
            r = host.Call("Insert_lqxtcwdzzqeas", params, answer, error);
            CheckAnswer("Insert_lqxtcwdzzqeas", r, answer, error, false);
            // Runs even after a refused insert.
            r = host.Call("Compare_lqxtcwdz", "", answer, error);
            CheckAnswer("Compare_lqxtcwdz", r, answer, error, true);
            break;
        }
        default: {
            const int r = host.Call("Query_lqxtcwdztzsyfa", params, answer, error);
            CheckAnswer("Query_lqxtcwdztzsyfa", r, answer, error, true);
            break;
        }
    }
    return 0;
}
