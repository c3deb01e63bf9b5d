// Import and compare through the profit-and-loss view: a statement of n rows against a
// result dataset of n/2 rows, half the statement matched and half added. The query that
// refills the result dataset before each import is not timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "module/host/qvLib.h"
#include "module/host/qvfaLib.h"
#include "platform/data/adoxml.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/application.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"
#include "platform/vcl/tree_view.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/qvfalib/gateway.h"
#include "refhost/qvfalib/host_book.h"
#include "refhost/qvfalib/host_libraries.h"
#include "tests/module/shell/module_host.h"
#include "tests/module/support/fake_qvcommon.h"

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

struct Host {
    LoadedModule module{String(QV_BIN_DIR) + "/qvZizivezidero.so"};
    MemoryHostBook book;
    RecordingUiBackend ui;
    String dir;
    TForm* window = nullptr;
    TWinControl* view = nullptr;

    Host() {
        char pattern[] = "/tmp/qvbench-XXXXXX";
        dir = mkdtemp(pattern);
        IniFilename = dir + "/host.ini";
        std::ofstream(dir + "/statement.xls") << "statement";
        SetHostLibraryDir(String(QV_BIN_DIR) + "/bench-fakes/pnl");
        book.entries = {{"基金账套", {"001", "甲基金"}}};
        SetHostBook(&book);
        SetUiBackend(&ui);
        window = module.AsCompForm(nullptr, 0, nullptr);
        HostWindowOf(window)->BuildTree();
        auto* tree = dynamic_cast<TTreeView*>(window->FindComponent("TreeView1"));
        for (TTreeNode* n = tree->Items().GetFirstNode(); n; n = n->GetNext())
            if (n->Text() == "损益对账") tree->Select(n);
        auto* client = dynamic_cast<TPanel*>(window->FindComponent("PanelClient"));
        for (int i = 0; i < client->ControlCount(); ++i)
            if (client->Controls(i)->ClassName() == "TAsCompTzsyFrm") view = dynamic_cast<TWinControl*>(client->Controls(i));
        dynamic_cast<TqvComboBook*>(view->FindComponent("cbZT"))->SelectCodes("001");
        dynamic_cast<TFilenameEdit*>(view->FindComponent("FileDirName"))->UserSetText(dir + "/statement.xls");
    }
    ~Host() {
        Application().DestroyComponents();
        SetUiBackend(nullptr);
        SetHostBook(nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    template <class T>
    T* C(const char* name) const { return dynamic_cast<T*>(view->FindComponent(name)); }
    FakeHostScript& Script() const {
        static LibHandle lib = LoadLib(String(QV_BIN_DIR) + "/bench-fakes/pnl/qvCommon.so");
        return *reinterpret_cast<FakeHostScriptFn>(LibSymbol(lib, "FakeScript"))();
    }
};

Host& TheHost() {
    static Host* host = new Host;   // lives for the process: the module stays loaded
    return *host;
}

void BM_ImportAndCompare(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Host& host = TheHost();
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
    host.Script().readRecordset = statement.get();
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
    host.Script().readRecordset = nullptr;
    state.counters["rows"] = n;
}
BENCHMARK(BM_ImportAndCompare)
    ->Arg(8192)->Arg(16384)->Arg(32768)->Arg(65534)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
