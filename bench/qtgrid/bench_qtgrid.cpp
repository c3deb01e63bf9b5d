// Painting one screen of a 65,534-row grid (the largest statement) on Qt's offscreen
// platform: the model reads only the rows in view. Budget: one frame, 16 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "platform/data/ado_dataset.h"
#include "platform/data/data_source.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_grid.h"
#include "platform/vcl/forms.h"

namespace {

constexpr int kRows = 65534;
const char* const kCodes[] = {"cb", "gzzz", "lxgx"};

// The components are created with the form as owner, and the form is a member, so they last as
// long as this object. The cell event holds its address, so it must stay in place.
struct BigGrid {
    BigGrid() : form(nullptr) {
        form.SetBounds(0, 0, 1100, 760);
        ds = new TADODataSet(&form);
        auto* source = new TDataSource(&form);
        source->SetDataSet(ds);
        std::vector<TFieldDef> defs{{"vc_ywlb", ftString, true}};
        for (const char* c : kCodes)
            for (const char* side : {"_eas", "_fa", "_ce"}) defs.push_back({String("en_") + c + side, ftFloat, true});
        _RecordsetPtr rs = TRecordset::Create(defs);
        for (int i = 0; i < kRows; ++i) {
            auto row = rs->Row(rs->AppendRow());
            row[0] = Variant(String(i % 10 == 9 ? "小计" : "股票"));
            // No figure is ever zero, so the cell event's difference test always passes and the
            // row's kind decides the colour. Row 0 has 1234567.891 / 3, about 411,522.63, in
            // en_cb_ce.
            for (size_t f = 1; f < defs.size(); ++f) row[f] = Variant(1234567.891 * (i + 1) / static_cast<double>(f));
        }
        grid = new TDBGridEh(&form);
        grid->SetParent(&form);
        grid->SetAlign(alClient);
        grid->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect});
        for (const TFieldDef& d : defs) {
            TColumnEh* c = grid->Columns().Add();
            c->SetFieldName(d.Name);
            // The nine number columns share the part before the bar, which gives them one common
            // upper heading.
            c->Title().SetCaption(d.Name == "vc_ywlb" ? "类别" : "成本|" + d.Name);
            c->SetWidth(120);
        }
        grid->SetUseMultiTitle(true);
        grid->OnGetCellParams = [this](TObject*, TColumnEh*, TFont* font, TColor& bg, TGridDrawState) {
            // Both fields are looked up by name on each call, and that cost is part of the paint
            // time. Rows 9, 19, 29 and so on turn yellow.
            if (ds->FieldByName("en_cb_ce")->AsFloat() != 0 && ds->FieldByName("vc_ywlb")->AsString() == "小计") {
                bg = clYellow;
                font->Color = clBlack;
            }
        };
        grid->SetDataSource(source);
        ds->SetRecordset(rs);
        ds->Open();
        // Formats are set once the dataset is open and has its fields. Counting from 1 passes over
        // the text field.
        for (size_t f = 1; f < defs.size(); ++f) ds->FieldByName(defs[f].Name)->SetDisplayFormat("#,##0.00###");
        form.Show();
        // Null when the grid has no peer widget or one of another type, which the benchmark checks
        // before using it.
        view = dynamic_cast<QtGridView*>(PeerWidget(*grid));
    }
    TForm form;
    TADODataSet* ds = nullptr;
    TDBGridEh* grid = nullptr;
    QtGridView* view = nullptr;
};

void BM_PaintOneScreen(benchmark::State& state) {
    BigGrid g;
    if (!g.view) {
        state.SkipWithError("no grid peer");
        return;
    }
    QImage target(g.view->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = g.view->verticalScrollBar();
    // Scroll positions run 0, 997, 1994 and so on, wrapping at the bar's maximum. That maximum
    // must be above 0, so the grid needs more rows than fit on the screen.
    int step = 0;
    for (auto _ : state) {
        // A different screen each time, so no row is read from an earlier paint.
        bar->setValue((step++ * 997) % bar->maximum());
        // The painter ends with each round, before the next one opens on the same image, as an
        // image takes one painter at a time.
        QPainter p(&target);
        g.view->render(&p);
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["rows"] = g.view->model()->rowCount();
}
BENCHMARK(BM_PaintOneScreen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // QApplication picks its platform while being constructed, so the variable has to be set
    // before. A value already given by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Created after the application and so destroyed before it; it is in place before a benchmark
    // builds its form.
    QtBackends backends;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
