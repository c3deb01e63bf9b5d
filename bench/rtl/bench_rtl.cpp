// Throughput of the conversions that run once per grid cell or per row.
#include <benchmark/benchmark.h>

#include <cmath>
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

// A statement's number cells: amounts in cents (0), the same off by one binary digit as a
// ledger's sums are (1), and doubles with every digit used (2).
std::vector<double> NumberCells(int64_t kind) {
    std::vector<double> v = Amounts();
    for (double& x : v) {
        if (kind == 2) continue;
        x = std::round(x * 100) / 100;
        if (kind == 1) x = std::nextafter(x, 1e300);
    }
    return v;
}

// The statement reader's number text, the 15-digit general format ...
void BM_FloatToStrGeneral(benchmark::State& state) {
    const std::vector<double> values = NumberCells(state.range(0));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(FloatToStr(values[i++ & 1023]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatToStrGeneral)->Arg(0)->Arg(1)->Arg(2);

// ... beside the shortest round-trip text on the same values.
void BM_FloatToWire(benchmark::State& state) {
    const std::vector<double> values = NumberCells(state.range(0));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(FloatToWire(values[i++ & 1023]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloatToWire)->Arg(0)->Arg(1)->Arg(2);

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
