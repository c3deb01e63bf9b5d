// The host's statement store: a full statement of 65,534 rows sent through the
// "Insert_lqxtcwdzzqeas" handler one call at a time, then one "Compare_lqxtcwdz"
// (target: under 2 s together). The book is a file, as the host keeps it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "refhost/book/book.h"
#include "refhost/book/business_methods.h"

namespace {

constexpr int kRows = 65534;
constexpr int kClasses = 10;

String Category(int i) { return "品种" + std::to_string(i / kClasses); }
String AssetClass(int i) { return "资产" + std::to_string(i % kClasses); }

void StoreAndCompare(benchmark::State& state) {
    String path = (std::filesystem::temp_directory_path() / "bench_book.db").string();
    std::filesystem::remove(path);
    Book book(path);
    book.ImportAccounts("code,name,ledger_name\nA1,甲,甲\n", "accounts");
    // Own figures for every other statement row, so the comparison meets matched and
    // one-sided rows alike.
    String securities = "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n";
    for (int i = 0; i < kRows; i += 2)
        securities += "A1,2024-03-29," + AssetClass(i) + "," + Category(i) + ",1000.5,-3.25,0.125\n";
    book.ImportSecurities(securities, "securities");

    std::map<String, BusinessMethodHandler> methods;
    for (auto& [name, handler] : BookBusinessMethods(book)) methods[name] = handler;
    std::vector<String> params;
    params.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        params.push_back("<param l_hh = \"" + std::to_string(i + 1) + "\" vc_zcfl=\"" + AssetClass(i) +
                         "\" vc_ywlb=\"" + Category(i) + "\" vc_cb_eas=\"1,000.50\" vc_gzzz_eas=\"-3.25\" "
                         "vc_lxgx_eas=\"0.12500\"/>");
    Variant answer;
    String error;
    if (methods["Rpt_lqxtcwdzzq"]("<Params ztbh=\"A1\" vc_date=\"2024-03-29\" dztype=\"1\"/>", answer, error) < 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    size_t answerBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        methods["Delete_lqxtcwdzzqeas"]("", answer, error);
        state.ResumeTiming();
        for (const String& p : params) {
            answer = Variant();
            error.clear();
            if (methods["Insert_lqxtcwdzzqeas"](p, answer, error) < 0) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        answer = Variant();
        if (methods["Compare_lqxtcwdz"]("", answer, error) < 0) {
            state.SkipWithError(error.c_str());
            return;
        }
        answerBytes = answer.AsString().size();
    }
    state.counters["rows"] = kRows;
    state.counters["answer_MB"] = static_cast<double>(answerBytes) / 1e6;
    state.counters["target_ms"] = 2000;
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(StoreAndCompare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
