#pragma once
// The host of the view benchmarks: loads the module, opens one view through the tree as a
// user does, and answers the statement reader with a scripted host library file, so that
// what is timed is the module's own work.
#include <cstdlib>
#include <fstream>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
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

class ViewBenchHost {
public:
    // Selects the leaf `leafText` and takes its view, of class `viewClass`, from PanelClient;
    // one account set "001" is chosen and the file box names an existing file.
    ViewBenchHost(const char* leafText, const char* viewClass) {
        char pattern[] = "/tmp/qvbench-XXXXXX";
        dir = mkdtemp(pattern);
        IniFilename = dir + "/host.ini";
        std::ofstream(dir + "/statement.xls") << "statement";
        SetHostLibraryDir(FakeDir());
        book.entries = {{"基金账套", {"001", "甲基金"}}};
        SetHostBook(&book);
        SetUiBackend(&ui);
        window = module.AsCompForm(nullptr, 0, nullptr);
        if (!window) return;
        HostWindowOf(window)->BuildTree();
        auto* tree = dynamic_cast<TTreeView*>(window->FindComponent("TreeView1"));
        for (TTreeNode* n = tree ? tree->Items().GetFirstNode() : nullptr; n; n = n->GetNext())
            if (n->Text() == leafText) tree->Select(n);
        auto* client = dynamic_cast<TPanel*>(window->FindComponent("PanelClient"));
        for (int i = 0; client && i < client->ControlCount(); ++i)
            if (client->Controls(i)->ClassName() == viewClass) view = dynamic_cast<TWinControl*>(client->Controls(i));
        if (!view) return;
        C<TqvComboBook>("cbZT")->SelectCodes("001");
        C<TFilenameEdit>("FileDirName")->UserSetText(dir + "/statement.xls");
    }
    ~ViewBenchHost() {
        Application().DestroyComponents();
        SetUiBackend(nullptr);
        SetHostBook(nullptr);
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    template <class T>
    T* C(const char* name) const { return dynamic_cast<T*>(view->FindComponent(name)); }

    // The scripted host library's script: what its ReadExcelFile hands back.
    static FakeHostScript& Script() {
        static LibHandle lib = LoadLib(FakeDir() + "/qvCommon.so");
        return *reinterpret_cast<FakeHostScriptFn>(LibSymbol(lib, "FakeScript"))();
    }

    LoadedModule module{String(QV_BIN_DIR) + "/qvZizivezidero.so"};
    MemoryHostBook book;
    RecordingUiBackend ui;
    String dir;
    TForm* window = nullptr;
    TWinControl* view = nullptr;   // null when the view did not open

private:
    static String FakeDir() { return String(QV_BIN_DIR) + "/bench-fakes/view"; }
};
