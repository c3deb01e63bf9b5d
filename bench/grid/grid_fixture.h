/*
 * Fills a recordset with computed figures and connects it through a dataset and data source to a
 * grid, all during construction, so that a benchmark only has to walk or export the result. The
 * cell event reads the dataset's current record through field pointers collected at the end of
 * that setup. The two memory helpers work as a pair: reset the peak, read VmRSS, do the work, then
 * read VmHWM and subtract.
 */
#pragma once
// A statement-sized grid for the benchmarks: 65,534 rows of 2 text and 33 numeric
// fields, eleven measures of three columns under two-line titles, and the views' row
// highlight as the cell event.
#include <cstdio>
#include <cstring>

#include "platform/grid/db_grid_eh.h"

namespace bench_grid {

constexpr int kRows = 65534;
constexpr int kMeasures = 11;

struct GridFixture {
    // Declared first because the members below are created with it as their owner, and members are
    // initialised in the order of declaration.
    TComponent* root = new TComponent(nullptr);
    TADODataSet* ds = new TADODataSet(root);
    TDataSource* src = new TDataSource(root);
    TDBGridEh* grid = new TDBGridEh(root);
    // The difference fields, looked up once so that the cell event need not search by name for
    // every cell. They belong to the dataset and exist only after SetRecordset.
    std::vector<TField*> diffs;

    GridFixture() {
        std::vector<TFieldDef> defs = {{"vc_name", ftString, true}, {"vc_eas_name", ftString, true}};
        const char* parts[] = {"eas", "fa", "ce"};
        for (int m = 0; m < kMeasures; ++m)
            for (const char* p : parts) defs.push_back({"en_m" + IntToStr(m) + "_" + p, ftFloat, true});
        _RecordsetPtr rs = TRecordset::Create(defs);
        rs->Reserve(kRows);
        for (int r = 0; r < kRows; ++r) {
            auto row = rs->Row(rs->AppendRow());
            row[0] = Variant(String("账套") + IntToStr(r));
            row[1] = Variant(String("EAS") + IntToStr(r));
            for (int m = 0; m < kMeasures; ++m) {
                // Row 7, measure 1 gives 270 * 1.25 - 5000 = -4662.5. The second column is then
                // -4662.0 and the third -0.5, which is the first minus the second. Every seventh
                // row from row 0 differs this way.
                const double v = (r * 37 + m * 11) % 100000 * 1.25 - 5000;
                row[static_cast<size_t>(2 + m * 3)] = Variant(v);
                row[static_cast<size_t>(3 + m * 3)] = Variant(v + (r % 7 == 0 ? 0.5 : 0));
                row[static_cast<size_t>(4 + m * 3)] = Variant(r % 7 == 0 ? -0.5 : 0.0);
            }
        }
        ds->SetRecordset(rs);
        for (int f = 2; f < ds->FieldCount(); ++f) ds->Fields()[f]->SetDisplayFormat("#,##0.00###");
        src->SetDataSet(ds);
        grid->SetDataSource(src);
        grid->SetUseMultiTitle(true);
        auto add = [&](const String& field, const String& title) {
            TColumnEh* c = grid->Columns().Add();
            c->SetFieldName(field);
            c->Title().SetCaption(title);
            c->SetWidth(120);
        };
        add("vc_name", "账套名称");
        add("vc_eas_name", "账套名称");
        // The bar separates the two title lines, so "测量0|金蝶EAS" puts the column under the heading
        // its measure's three columns share.
        const char* captions[] = {"|金蝶EAS", "|自营", "|差额"};
        for (int m = 0; m < kMeasures; ++m)
            for (int p = 0; p < 3; ++p)
                add("en_m" + IntToStr(m) + "_" + parts[p], "测量" + IntToStr(m) + captions[p]);
        for (int m = 0; m < kMeasures; ++m) diffs.push_back(ds->FieldByName("en_m" + IntToStr(m) + "_ce"));
        // The handler keeps a pointer to this fixture, so the fixture must not be copied or moved
        // while the grid is in use.
        grid->OnGetCellParams = [this](TObject*, TColumnEh*, TFont* font, TColor& bg, TGridDrawState) {
            for (TField* f : diffs)
                if (f->AsFloat() != 0) {
                    bg = clYellow;
                    font->Color = clBlack;
                    return;
                }
        };
    }
    ~GridFixture() { root->Free(); }
};

// Resident and peak resident memory of the process in kB, from /proc/self/status.
inline long StatusKb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    const size_t n = std::strlen(key);
    // The colon test demands the whole key, not just a line starting with it. The number is read
    // up to the " kB" behind it, and a key not found leaves -1.
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') v = std::atol(line + n + 1);
    std::fclose(f);
    return v;
}

// Starts a new peak-memory measurement (VmHWM back to the current resident size).
inline void ResetPeak() {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

}  // namespace bench_grid
