// The export of a 65,534 x 35 grid against libxlsxwriter writing the same cells
// directly (a plain loop over the recordset), both in constant memory mode.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include <xlsxwriter.h>

#include "bench/grid/grid_fixture.h"
#include "hostapi/qvfaLib.h"

using namespace bench_grid;

namespace {

// Both benchmarks share this one grid, so they write the same cells. It is built on the first call
// and lives until the process ends.
GridFixture& Fixture() {
    static GridFixture fx;
    return fx;
}

// The process id keeps two runs at the same time apart, and the tag keeps the two benchmarks'
// files apart.
String OutPath(const char* tag) { return "/tmp/qv_bench_export_" + std::to_string(::getpid()) + "_" + tag + ".xlsx"; }

// Best time in seconds for each slot. A slot stays 0 when its benchmark was not run, which main
// tests before dividing.
double g_seconds[2] = {0, 0};   // export, direct

// What the export writes, cell for cell, without the grid: title, two title lines
// with their merges, then the rows with the number format and the yellow rows.
void WriteDirect(const String& path, TADODataSet* ds) {
    lxw_workbook_options options{};
    // In this mode a row is written out once a later row begins, and earlier rows then take no
    // more cells. The order of the writes below therefore matters.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "bench");
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    lxw_format* head = workbook_add_format(wb);
    format_set_bold(head);
    format_set_border(head, LXW_BORDER_THIN);
    lxw_format* num = workbook_add_format(wb);
    format_set_num_format(num, "#,##0.00###");
    format_set_align(num, LXW_ALIGN_RIGHT);
    lxw_format* numYellow = workbook_add_format(wb);
    format_set_num_format(numYellow, "#,##0.00###");
    format_set_align(numYellow, LXW_ALIGN_RIGHT);
    format_set_bg_color(numYellow, 0xFFFF00);
    lxw_format* textYellow = workbook_add_format(wb);
    format_set_bg_color(textYellow, 0xFFFF00);

    const _RecordsetPtr& rs = ds->Recordset();
    const int cols = rs->FieldCount();
    // The grid's column width of 120 becomes about 17.14 in the library's character units.
    for (int c = 0; c < cols; ++c) worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), 120 / 7.0, nullptr);
    worksheet_merge_range(ws, 0, 0, 0, static_cast<lxw_col_t>(cols - 1), "title", title);
    char buf[64];
    for (int c = 0; c < 2; ++c) worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), "账套名称", head);
    for (int m = 0; m < kMeasures; ++m) {
        std::snprintf(buf, sizeof buf, "测量%d", m);
        // Measure m heads columns 2 + 3m to 4 + 3m, so measure 10 covers 32 to 34. The caption
        // goes left, and the two blanks carry the border across the area merged later.
        worksheet_write_string(ws, 1, static_cast<lxw_col_t>(2 + m * 3), buf, head);
        worksheet_write_blank(ws, 1, static_cast<lxw_col_t>(3 + m * 3), head);
        worksheet_write_blank(ws, 1, static_cast<lxw_col_t>(4 + m * 3), head);
    }
    for (int c = 0; c < 2; ++c) worksheet_write_blank(ws, 2, static_cast<lxw_col_t>(c), head);
    const char* lower[] = {"金蝶EAS", "自营", "差额"};
    for (int c = 2; c < cols; ++c) worksheet_write_string(ws, 2, static_cast<lxw_col_t>(c), lower[(c - 2) % 3], head);
    // The merges wait until both title rows have their cells. A merge over rows 1 and 2 also
    // writes to row 2, after which row 1 could not be filled.
    for (int c = 0; c < 2; ++c) worksheet_merge_range(ws, 1, static_cast<lxw_col_t>(c), 2, static_cast<lxw_col_t>(c), "账套名称", head);
    for (int m = 0; m < kMeasures; ++m) {
        std::snprintf(buf, sizeof buf, "测量%d", m);
        worksheet_merge_range(ws, 1, static_cast<lxw_col_t>(2 + m * 3), 1, static_cast<lxw_col_t>(4 + m * 3), buf, head);
    }
    for (size_t r = 0; r < rs->RowCount(); ++r) {
        bool yellow = false;
        // Column 4 + 3m holds a measure's difference, and the first one that is not zero settles
        // the row. This is the same rule as the fixture's cell event, so both outputs colour the
        // same rows.
        for (int m = 0; m < kMeasures && !yellow; ++m) yellow = rs->Get(r, 4 + m * 3).AsDouble() != 0;
        // Rows 0 to 2 hold the title and the two title lines, so record 0 lands in row 3.
        const auto row = static_cast<lxw_row_t>(r + 3);
        for (int c = 0; c < 2; ++c)
            worksheet_write_string(ws, row, static_cast<lxw_col_t>(c), rs->Get(r, c).AsString().c_str(), yellow ? textYellow : nullptr);
        for (int c = 2; c < cols; ++c)
            worksheet_write_number(ws, row, static_cast<lxw_col_t>(c), rs->Get(r, c).AsDouble(), yellow ? numYellow : num);
    }
    // Closing finishes the file and frees the workbook, so it belongs to the time measured.
    // Neither wb nor its formats may be used afterwards.
    if (workbook_close(wb) != LXW_NO_ERROR) std::fprintf(stderr, "direct write failed\n");
}

template <class F>
void Measure(benchmark::State& state, int slot, F&& run) {
    // Higher than any real run, so the first time measured replaces it.
    double best = 1e9;
    long peakKb = 0;
    for (auto _ : state) {
        // The peak is reset first and the resident size read next, so that VmHWM after the run
        // minus that size is the growth of this run alone. The largest growth and the shortest
        // time are kept.
        ResetPeak();
        const long before = StatusKb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        run();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = std::min(best, s);
        peakKb = std::max(peakKb, StatusKb("VmHWM") - before);
    }
    g_seconds[slot] = best;
    state.counters["peak_growth_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["best_s"] = best;
}

void BM_ExportGrid(benchmark::State& state) {
    GridFixture& fx = Fixture();
    TRepExportExcel* action = new TRepExportExcel(fx.root);
    action->SetTitle("title");
    action->SetSheetTitle("bench");
    action->SetDBGrid(fx.grid);
    const String path = OutPath("grid");
    // Only the export itself is timed; the action was set up beforehand. Each round writes to the
    // same path, and the file is removed after the last.
    Measure(state, 0, [&] { action->ExportTo(path); });
    std::remove(path.c_str());
    action->Free();
}

void BM_DirectLibxlsxwriter(benchmark::State& state) {
    GridFixture& fx = Fixture();
    const String path = OutPath("direct");
    Measure(state, 1, [&] { WriteDirect(path, fx.ds); });
    std::remove(path.c_str());
}

}  // namespace

// Real time is reported, so waiting for the disk counts as well as processor time.
BENCHMARK(BM_DirectLibxlsxwriter)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ExportGrid)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Fixture();   // the dataset is built before any measurement
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark filter on the command line can leave one slot at 0, and then no ratio is
    // printed. With both present, 2.6 s against 2.0 s gives 1.30, just within the target.
    if (g_seconds[0] > 0 && g_seconds[1] > 0)
        std::printf("export %.2f s, direct libxlsxwriter %.2f s: ratio %.2f (target <= 1.30)\n", g_seconds[0], g_seconds[1],
                    g_seconds[0] / g_seconds[1]);
    return 0;
}
