// "ReadExcelFile": the statement reader's entry point, called by the module through a
// pointer looked up by name. Nothing may leave it: every failure becomes answer 0 and
// an error text.
#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"
#include "platform/rtl/codepage.h"
#include "refhost/qvcommon/xls_reader.h"

namespace {

String FromAnsi(const char* text, const char* what) {
    if (!text) return String();
    try {
        return FromHostCodePage(text);
    } catch (const EEncodingError& e) {
        throw EEncodingError(String("the ") + what + " is not valid text in the host code page " +
                             std::to_string(HostCodePage()) + ": " + e.Message());
    }
}

// The texts of a large statement are made on several threads, each filling its own
// range of rows; the rows exist before the threads start.
RefPtr<TRecordset> ToRecordset(const XlsTableQuery& q) {
    std::vector<TFieldDef> defs;
    defs.reserve(q.Headings().size());
    for (const auto& h : q.Headings()) defs.push_back(TFieldDef{h, ftString, true});
    RefPtr<TRecordset> rs = TRecordset::Create(std::move(defs));
    const size_t n = q.RecordCount();
    rs->Reserve(n);
    for (size_t r = 0; r < n; ++r) rs->AppendRow();
    TRecordset* target = rs.get();
    auto fill = [&q, target](size_t first, size_t last) {
        q.FillRecords(first, last, [target](size_t r, std::vector<String>& texts) {
            std::vector<Variant>& row = target->Row(r);
            for (size_t k = 0; k < texts.size(); ++k) row[k] = Variant(std::move(texts[k]));
        });
    };
    constexpr size_t kRowsPerThread = 8192;
    const size_t threads = std::min<size_t>({n / kRowsPerThread + 1, std::max(1u, std::thread::hardware_concurrency()), 8});
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> errors(threads);
    const size_t chunk = (n + threads - 1) / threads;
    try {
        for (size_t t = 1; t < threads; ++t)
            pool.emplace_back([&, t] {
                try {
                    fill(t * chunk, std::min(n, (t + 1) * chunk));
                } catch (...) {
                    errors[t] = std::current_exception();
                }
            });
    } catch (const std::system_error&) {
        // No more threads: this one fills what is left.
        for (size_t t = pool.size() + 1; t < threads; ++t) fill(t * chunk, std::min(n, (t + 1) * chunk));
    }
    try {
        fill(0, std::min(n, chunk));
    } catch (...) {
        errors[0] = std::current_exception();
    }
    for (auto& th : pool) th.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
    return rs;
}

void Fail(BSTR* error, const String& message) {
    if (!error) return;
    try {
        *error = BstrFromUtf8(message);
    } catch (...) {
        *error = nullptr;
    }
}

}  // namespace

extern "C" QV_API uint8_t QV_STDCALL ReadExcelFile(const char* query, const char* fileName, uint8_t option,
                                                   TRecordset** recordset, BSTR* error) {
    String name;
    try {
        if (!recordset) {
            Fail(error, "ReadExcelFile was given no place for the recordset");
            return 0;
        }
        const String q = FromAnsi(query, "query");
        name = FromAnsi(fileName, "file name");
        if (name.empty()) {
            Fail(error, "No statement workbook was given (the file name is empty)");
            return 0;
        }
        if (q.empty()) {
            Fail(error, "No query was given for the workbook \"" + name + "\"");
            return 0;
        }
        XlsWorkbook wb = OpenXlsFile(name);
        // Any yes (non-zero) means the table has no heading row.
        const XlsTableQuery table(wb, q, option != 0);
        RefPtr<TRecordset> rs = ToRecordset(table);
        *recordset = rs.detach();
        return 1;
    } catch (const EEncodingError& e) {
        Fail(error, "Cannot read the statement workbook: " + e.Message());
    } catch (const std::bad_alloc&) {
        Fail(error, "Cannot read the statement workbook \"" + name + "\": not enough memory");
    } catch (const std::exception& e) {
        Fail(error, "Cannot read the statement workbook \"" + name + "\": " + e.what());
    } catch (...) {
        Fail(error, "Cannot read the statement workbook \"" + name + "\": unexpected failure");
    }
    return 0;
}
