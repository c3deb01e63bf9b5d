// The securities import through the view: n statement rows, each escaped into its insert
// parameter text and sent to a gateway method that does nothing, so that the time is the
// module's own. The query that marks the own figures before each import is not timed.
#include <benchmark/benchmark.h>

#include <cctype>

#include "bench/support/view_bench_host.h"
#include "platform/data/adoxml.h"

namespace {

// Statement texts as the reader gives them: blanks to trim and characters to escape.
RefPtr<TRecordset> StatementRows(int rows) {
    std::vector<TFieldDef> defs;
    for (int i = 1; i <= 8; ++i) defs.push_back({"F" + IntToStr(i), ftString});
    RefPtr<TRecordset> rs = TRecordset::Create(defs);
    rs->Reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        const size_t r = rs->AppendRow();
        rs->Set(r, 0, Variant(" 股票投资 "));
        rs->Set(r, 1, Variant(i % 50 == 0 ? String("小计") : "上海A股&深圳<" + IntToStr(i % 97) + ">"));
        rs->Set(r, 2, Variant(IntToStr(i) + ",234.56"));
        rs->Set(r, 3, Variant("-" + IntToStr(i % 1000) + ".5"));
        rs->Set(r, 4, Variant("'" + IntToStr(i) + "'"));
        for (int c = 5; c < 8; ++c) rs->Set(r, c, Variant("not sent"));
    }
    return rs;
}

String ComparisonXml() {
    std::vector<TFieldDef> defs{{"vc_zcfl", ftString}, {"vc_ywlb", ftString}};
    for (const char* m : {"cb", "gzzz", "lxgx"})
        for (const char* s : {"_eas", "_fa", "_ce"}) defs.push_back({String("en_") + m + s, ftFloat});
    RefPtr<TRecordset> rs = TRecordset::Create(defs);
    const size_t r = rs->AppendRow();
    rs->Set(r, 0, Variant("股票"));
    rs->Set(r, 1, Variant("小计"));
    for (int c = 2; c < rs->FieldCount(); ++c) rs->Set(r, c, Variant(1.0));
    return WriteAdoXml(*rs);
}

ViewBenchHost& TheHost() {
    static ViewBenchHost* host = new ViewBenchHost("证券对账", "TAsCompZqFrm");   // lives for the process: the module stays loaded
    return *host;
}

void BM_StatementImport(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    ViewBenchHost& host = TheHost();
    if (!host.view) {
        state.SkipWithError("the securities view did not open");
        return;
    }
    const String comparison = ComparisonXml();
    auto answer = [&comparison](const String&, Variant& a, String&) {
        a = Variant(comparison);
        return 0;
    };
    RegisterBusinessMethod("Rpt_lqxtcwdzzq", answer);
    RegisterBusinessMethod("Compare_lqxtcwdz", answer);
    RegisterBusinessMethod("Delete_lqxtcwdzzqeas", [](const String&, Variant&, String&) { return 0; });
    size_t bytes = 0;
    RegisterBusinessMethod("Insert_lqxtcwdzzqeas", [&bytes](const String& p, Variant&, String&) {
        bytes += p.size();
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
        bytes = 0;
        state.ResumeTiming();
        import->Click();
        state.PauseTiming();
        if (!host.ui.MessageBoxes().empty() || import->Enabled()) {
            state.SkipWithError(("the import failed: " +
                                 (host.ui.MessageBoxes().empty() ? String("still enabled") : host.ui.MessageBoxes()[0].text))
                                    .c_str());
            break;
        }
        state.ResumeTiming();
    }
    ViewBenchHost::Script().readRecordset = nullptr;
    state.counters["rows"] = n;
    state.counters["param_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StatementImport)
    ->Arg(8192)->Arg(65534)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
