// Throughput of the conversions that run once per grid cell or per row.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/rtl/sysutils.h"

namespace {

std::vector<double> Amounts() {
    std::vector<double> v;
    double x = 0.37;
    for (int i = 0; i < 1024; ++i) {
        x = x * 7.13 + 0.011;
        if (x > 1e9) x /= 1e7;
        v.push_back(i % 3 == 0 ? -x : x);
    }
    return v;
}

void BM_FormatFloatAmount(benchmark::State& state) {
    const std::vector<double> values = Amounts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFloat("#,##0.00###", values[i++ & 1023]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatFloatAmount);

void BM_StrToFloatDef(benchmark::State& state) {
    std::vector<String> texts;
    for (double v : Amounts()) texts.push_back(FloatToWire(v));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(StrToFloatDef(texts[i++ & 1023], 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrToFloatDef);

void BM_FoldCase(benchmark::State& state) {
    const String text = state.range(0) ? "证券投资基金A类" : "EN_COST_FA_SZ000001";
    for (auto _ : state) benchmark::DoNotOptimize(FoldCase(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FoldCase)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
