// Import and compare through the profit-and-loss view: a statement of n rows against a
// result dataset of n/2 rows, half the statement matched and half added. The query that
// refills the result dataset before each import is not timed.
#include <benchmark/benchmark.h>

#include <cctype>

#include "bench/support/view_bench_host.h"
#include "platform/data/adoxml.h"

namespace {

const char* const kCodes[] = {"jtzsy", "jgyjzbd", "ktzsy",   "kgyjzbd",  "ctzsy",   "ftzsy",
                              "fgyjzbd", "ytzsy", "ygyjzbd", "mrfslxsr", "mchglxzc"};

String AccountName(int i) { return "账套" + IntToStr(i) + "-Fund"; }

String OwnFiguresXml(int rows) {
    std::vector<TFieldDef> defs{{"vc_name", ftString}, {"vc_eas_name", ftString}};
    for (const char* c : kCodes)
        for (const char* s : {"_eas", "_fa", "_ce"}) defs.push_back({String("en_") + c + s, ftFloat});
    RefPtr<TRecordset> rs = TRecordset::Create(defs);
    for (int i = 0; i < rows; ++i) {
        const size_t r = rs->AppendRow();
        rs->Set(r, 0, Variant("自营" + IntToStr(i)));
        rs->Set(r, 1, Variant(AccountName(i)));
        for (int c = 2; c < rs->FieldCount(); ++c) rs->Set(r, c, Variant(1000.25 + i));
    }
    return WriteAdoXml(*rs);
}

// The statement names in upper case, so that every match goes through the case folding.
RefPtr<TRecordset> StatementRows(int rows) {
    std::vector<TFieldDef> defs;
    for (int i = 1; i <= 12; ++i) defs.push_back({"F" + IntToStr(i), ftString});
    RefPtr<TRecordset> rs = TRecordset::Create(defs);
    rs->Reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const size_t r = rs->AppendRow();
        String name = AccountName(i);
        for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        rs->Set(r, 0, Variant(name));
        for (int c = 1; c < 12; ++c) rs->Set(r, c, Variant(IntToStr(i) + ".5"));
    }
    return rs;
}

ViewBenchHost& TheHost() {
    static ViewBenchHost* host = new ViewBenchHost("损益对账", "TAsCompTzsyFrm");   // lives for the process: the module stays loaded
    return *host;
}

void BM_ImportAndCompare(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ViewBenchHost& host = TheHost();
    if (!host.view) {
        state.SkipWithError("the profit-and-loss view did not open");
        return;
    }
    const String xml = OwnFiguresXml(n / 2);
    RegisterBusinessMethod("Query_lqxtcwdztzsyfa", [&xml](const String&, Variant& answer, String&) {
        answer = Variant(xml);
        return 0;
    });
    RefPtr<TRecordset> statement = StatementRows(n);
    ViewBenchHost::Script().readRecordset = statement.get();
    auto* query = host.C<TButton>("BtnQuery");
    auto* import = host.C<TButton>("BtnImport");
    for (auto _ : state) {
        state.PauseTiming();
        query->Click();
        host.ui.Clear();
        state.ResumeTiming();
        import->Click();
        state.PauseTiming();
        if (!host.ui.MessageBoxes().empty()) {
            state.SkipWithError(("the import failed: " + host.ui.MessageBoxes()[0].text).c_str());
            break;
        }
        state.ResumeTiming();
    }
    ViewBenchHost::Script().readRecordset = nullptr;
    state.counters["rows"] = n;
    // Statement rows imported and compared per second; the target is a million.
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["target_rows_per_s"] = 1e6;
}
BENCHMARK(BM_ImportAndCompare)
    ->Arg(8192)->Arg(16384)->Arg(32768)->Arg(65534)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
