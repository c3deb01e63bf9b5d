// Data layer figures: loading a large XML answer, the difference filter, Locate scaling.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include <pugixml.hpp>

#include "platform/data/ado_dataset.h"
#include "platform/data/adoxml.h"

// ---------------------------------------------------------------------------
// Counting every heap byte of the process: operator new and pugixml's allocations.

namespace {
// Bytes now allocated, and the highest that figure has been since g_peak was last stored. A
// measurement stores the live figure into g_peak, runs, and takes peak minus start as the memory
// added.
std::atomic<long long> g_live{0}, g_peak{0};

// fetch_add returns the old total, so delta is added again to get the new one. A failed exchange
// reloads peak, and the loop ends once the stored peak is at least now. From live 100 and peak
// 120, a delta of 50 makes both 150; freeing 50 then leaves the peak at 150.
void Account(long long delta) {
    const long long now = g_live.fetch_add(delta, std::memory_order_relaxed) + delta;
    long long peak = g_peak.load(std::memory_order_relaxed);
    while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

void* CountedAlloc(size_t n) {
    // malloc(0) may return null, which operator new would report as out of memory, so an empty
    // request asks for one byte.
    void* p = std::malloc(n ? n : 1);
    // The block's usable size is counted, which may exceed n. CountedFree can ask for the same
    // figure again, so each block adds and subtracts equally without a stored header.
    if (p) Account(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
void CountedFree(void* p) {
    if (!p) return;
    // The size has to be read before the block is released.
    Account(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
}  // namespace

// Replaces the global operator for the whole program. It must throw on failure, since callers of
// this form do not test for null.
void* operator new(size_t n) {
    if (void* p = CountedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) {
    if (void* p = CountedAlloc(n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
// The size passed in is ignored, as CountedFree takes the figure from the block itself and so
// matches what was added.
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace {

const char* kMeasures[] = {"jtzsy", "jgyjzbd", "ktzsy", "kgyjzbd", "ctzsy", "ftzsy", "fgyjzbd", "ytzsy", "ygyjzbd", "mrfslxsr", "mchglxzc"};
// One term for each entry of kMeasures, spelled as PnlRecordset names its "_ce" fields. A row is
// hidden only when all eleven terms are false, so changing the measures means changing this text
// too.
const char* kDiffFilter =
    "en_jtzsy_ce<>0 or en_jgyjzbd_ce<>0 or en_ktzsy_ce<>0 or en_kgyjzbd_ce<>0 or en_ctzsy_ce<>0 or en_ftzsy_ce<>0 or "
    "en_fgyjzbd_ce<>0 or en_ytzsy_ce<>0 or en_ygyjzbd_ce<>0 or en_mrfslxsr_ce<>0 or en_mchglxzc_ce<>0";

// The same index gives the same name each time, which lets LocateKeys rebuild the names stored in
// the rows. Six padded digits keep them equally long up to 999,999.
String AccountName(size_t i) {
    char b[32];
    std::snprintf(b, sizeof b, "EAS账套%06zu", i);
    return b;
}

// The profit-and-loss answer's shape: 2 text fields and 33 amounts, about one row
// in ten with a difference.
_RecordsetPtr PnlRecordset(size_t rows) {
    std::vector<TFieldDef> defs{{"vc_name", ftString, true}, {"vc_eas_name", ftString, true}};
    for (const char* m : kMeasures)
        for (const char* suffix : {"_eas", "_fa", "_ce"}) defs.push_back({"en_" + String(m) + suffix, ftFloat, true});
    _RecordsetPtr rs = TRecordset::Create(defs);
    rs->Reserve(rows);
    // The fixed seed makes every call with the same row count produce the same data, so runs can
    // be compared.
    std::mt19937 rng(7);
    for (size_t r = 0; r < rows; ++r) {
        auto row = rs->Row(rs->AppendRow());
        row[0] = "账套" + std::to_string(r);
        row[1] = AccountName(r);
        const bool differs = rng() % 10 == 0;
        for (size_t m = 0; m < 11; ++m) {
            const double own = static_cast<double>(rng() % 100000000) / 100.0;
            // A differing row is off by one cent in a single measure, chosen by row number. Row 25
            // would carry it in measure 3, because 25 % 11 is 3, so the matching filter term moves
            // from row to row.
            const double diff = differs && m == r % 11 ? 0.01 : 0.0;
            // Measure m fills columns 2 + 3m to 4 + 3m: own figure plus difference, own figure,
            // difference. Measure 10 ends at column 34, the last of the 35.
            row[2 + 3 * m] = own + diff;
            row[3 + 3 * m] = own;
            row[4 + 3 * m] = diff;
        }
    }
    return rs;
}

// The text is built on the first call and kept for the process. Callers fetch it before starting a
// clock, so building it is not timed.
const String& AnswerXml() {
    static const String xml = WriteAdoXml(*PnlRecordset(100000));
    return xml;
}

void BM_LoadXmlAnswer(benchmark::State& state) {
    const String& xml = AnswerXml();
    for (auto _ : state) {
        _RecordsetPtr rs = ReadAdoXml(xml);
        benchmark::DoNotOptimize(rs.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
    // Memory added while reading, at its peak, over the text's own size.
    const long long before = g_live.load();
    // Brings the peak down to the present level, so highs from the timed loop do not count. The
    // XML text is already part of that level and is not counted as added.
    g_peak.store(before);
    { _RecordsetPtr rs = ReadAdoXml(xml); }
    state.counters["text_MB"] = static_cast<double>(xml.size()) / 1e6;
    state.counters["peak_added_x_text"] = static_cast<double>(g_peak.load() - before) / static_cast<double>(xml.size());
}
BENCHMARK(BM_LoadXmlAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DifferenceFilter100k(benchmark::State& state) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(PnlRecordset(100000));
    ds.SetFilter(kDiffFilter);
    for (auto _ : state) {
        // Only switching on is timed. The filter goes off again with the clock paused, so that
        // each round starts from the unfiltered dataset, and the count is read within the timed
        // part.
        ds.SetFiltered(true);
        benchmark::DoNotOptimize(ds.RecordCount());
        state.PauseTiming();
        ds.SetFiltered(false);
        state.ResumeTiming();
    }
    ds.SetFiltered(true);
    state.counters["visible_rows"] = ds.RecordCount();
}
BENCHMARK(BM_DifferenceFilter100k)->Unit(benchmark::kMillisecond);

// N Locate calls, in shuffled order and another letter case, on a fresh N-row dataset
// (the first call builds the index).
double LocateAll(const _RecordsetPtr& rs, const std::vector<String>& keys, double* firstCall = nullptr) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(rs);
    const auto t0 = std::chrono::steady_clock::now();
    size_t found = ds.Locate("vc_eas_name", Variant(keys[0]), loCaseInsensitive);
    const auto t1 = std::chrono::steady_clock::now();
    for (size_t i = 1; i < keys.size(); ++i) found += ds.Locate("vc_eas_name", Variant(keys[i]), loCaseInsensitive);
    const auto t2 = std::chrono::steady_clock::now();
    // Each key was made from a row's name, so every call has to succeed. A miss would make the
    // time meaningless, and the program stops.
    if (found != keys.size()) std::abort();
    if (firstCall) *firstCall = std::chrono::duration<double, std::milli>(t1 - t0).count();
    return std::chrono::duration<double, std::milli>(t2 - t0).count();
}

std::vector<String> LocateKeys(size_t n) {
    std::vector<String> keys;
    for (size_t i = 0; i < n; ++i) {
        String k = AccountName(i);
        // Only the bytes A to Z change, so "EAS" becomes "eas" while the bytes of the Chinese
        // characters fall outside the range and stay whole.
        for (char& c : k) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        keys.push_back(k);
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(3));
    return keys;
}

void BM_LocateAll(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    _RecordsetPtr rs = PnlRecordset(n);
    const std::vector<String> keys = LocateKeys(n);
    // LocateAll returns milliseconds and the framework expects seconds. Manual time leaves out
    // creating and destroying the dataset.
    for (auto _ : state) state.SetIterationTime(LocateAll(rs, keys) / 1000.0);
    state.counters["locates"] = static_cast<double>(n);
}
// The sizes double, the last one nearly, so steady cost per call shows as about twice the time per
// step and a scan per call as about four times.
BENCHMARK(BM_LocateAll)->Arg(8192)->Arg(16384)->Arg(32768)->Arg(65534)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Sorts its own copy, so the caller's order stays. The list must not be empty; the callers pass 5
// or 9 values, and for 9 the middle is index 4.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The figures beside their targets, measured once more outside the framework.
void PrintFigures() {
    std::printf("\nFigures (target in brackets)\n");
    const String& xml = AnswerXml();
    std::vector<double> loads;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        _RecordsetPtr rs = ReadAdoXml(xml);
        loads.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const long long before = g_live.load();
    g_peak.store(before);
    { _RecordsetPtr rs = ReadAdoXml(xml); }
    const double added = static_cast<double>(g_peak.load() - before) / static_cast<double>(xml.size());
    const double mbs = static_cast<double>(xml.size()) / 1e6 / Median(loads);
    std::printf("  load 100,000 x 35 XML (%.1f MB): %.0f MB/s [>= 100]  memory added %.2f x text [<= 4]\n",
                static_cast<double>(xml.size()) / 1e6, mbs, added);

    TADODataSet ds(nullptr);
    ds.SetRecordset(PnlRecordset(100000));
    ds.SetFilter(kDiffFilter);
    std::vector<double> filters;
    for (int i = 0; i < 9; ++i) {
        // Switched off before the clock starts, so each round times switching on. The last round
        // leaves the filter on, which makes the RecordCount printed below the visible rows.
        ds.SetFiltered(false);
        const auto t0 = std::chrono::steady_clock::now();
        ds.SetFiltered(true);
        filters.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("  eleven-term filter on 100,000 rows: %.2f ms [< 50], %d rows visible\n", Median(filters), ds.RecordCount());

    double previous = 0;
    for (size_t n : {8192u, 16384u, 32768u, 65534u}) {
        _RecordsetPtr rs = PnlRecordset(n);
        const std::vector<String> keys = LocateKeys(n);
        std::vector<double> t, first;
        for (int i = 0; i < 9; ++i) {
            double f = 0;
            t.push_back(LocateAll(rs, keys, &f));
            first.push_back(f);
        }
        const double m = Median(t);
        std::printf("  %zu Locate calls on %zu rows: %.2f ms, of which the first (index build) %.2f ms", n, n, m, Median(first));
        // The first size has nothing to compare with, so previous is still 0 and no ratio is
        // printed. After 20 ms, a median of 40 ms prints x2.00.
        if (previous > 0) std::printf(" (x%.2f of the half) [< 100 at 65,534; x <= 2.2]", m / previous);
        std::printf("\n");
        previous = m;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before pugixml allocates anything, because a block taken from one allocator must
    // not be released through another.
    pugi::set_memory_management_functions(CountedAlloc, CountedFree);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintFigures();
    return 0;
}
