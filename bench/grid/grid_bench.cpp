// Walking the snapshot of a statement-sized grid with the cell event, as the export and
// the terminal output do: every row, every column, one reused row.
#include <benchmark/benchmark.h>

#include "bench/grid/grid_fixture.h"

using namespace bench_grid;

static void BM_SnapshotWalk(benchmark::State& state) {
    static GridFixture fx;
    long growthKb = 0;
    size_t highlighted = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = StatusKb("VmRSS");
        TGridSnapshot snap = fx.grid->Snapshot();
        size_t textBytes = 0;
        snap.ReadRows(0, snap.RowCount(), [&](const TGridRow& row) {
            highlighted += row.AnyHighlighted();
            for (const TGridCell& c : row.Cells) textBytes += c.Text.size();
            return true;
        });
        benchmark::DoNotOptimize(textBytes);
        growthKb = std::max(growthKb, StatusKb("VmHWM") - before);
    }
    state.counters["rows"] = kRows;
    state.counters["cols"] = static_cast<double>(fx.grid->Columns().Count());
    state.counters["peak_growth_MB"] = static_cast<double>(growthKb) / 1024.0;
    state.counters["highlighted_rows"] = static_cast<double>(highlighted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SnapshotWalk)->Unit(benchmark::kMillisecond)->Iterations(5);

// The on-screen grid's access: 40 rows around scattered scroll positions.
static void BM_SnapshotScreenful(benchmark::State& state) {
    static GridFixture fx;
    TGridSnapshot snap = fx.grid->Snapshot();
    TGridRow row;
    int top = 0;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) snap.ReadRow(top + i, row);
        top = (top + 7919) % (kRows - 40);
    }
}
BENCHMARK(BM_SnapshotScreenful)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
