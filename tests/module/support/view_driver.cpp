/*
 * Sets up and takes down the surroundings a view runs in, and gives tests short ways to drive it.
 * SetUp installs the settings file, UI backend, host book and host library before a test opens a
 * window, and TearDown destroys the windows before removing them. Business calls go through the
 * wrapper that Answer registers, which writes to the same log as the UI backend, so a test can
 * check the order of both. The scripted library outlives single tests, so its script is reset for
 * each one that uses it.
 */
#include "tests/module/support/view_driver.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "hostapi/qvLib.h"
#include "platform/data/adoxml.h"
#include "platform/vcl/application.h"
#include "refhost/qvfalib/host_libraries.h"
#include "tests/module/shell/module_host.h"

namespace {
LoadedModule* g_module = nullptr;
const String kScriptedDir = String(QV_BIN_DIR) + "/view-fakes/scripted";
}  // namespace

// Logged before the base class acts, as "box text | caption | flags"; the base class still records
// the box and supplies the answer.
int LoggingUiBackend::MessageBox(const String& text, const String& caption, int flags) {
    log_.push_back("box " + text + " | " + caption + " | " + IntToStr(flags));
    return RecordingUiBackend::MessageBox(text, caption, flags);
}
void LoggingUiBackend::ShowWait(const String& text) {
    log_.push_back("wait " + text);
    RecordingUiBackend::ShowWait(text);
}
void LoggingUiBackend::CloseWait() {
    log_.push_back("wait closed");
    RecordingUiBackend::CloseWait();
}
void LoggingUiBackend::CursorChanged(int cursor) {
    log_.push_back("cursor " + IntToStr(cursor));
    RecordingUiBackend::CursorChanged(cursor);
}

void ViewDriver::SetUpTestSuite() { g_module = new LoadedModule(String(QV_BIN_DIR) + "/qvZizivezidero.so"); }

void ViewDriver::TearDownTestSuite() {
    Application().DestroyComponents();   // the windows' code lives in the module
    if (g_module->lib) FreeLib(g_module->lib);
    delete g_module;
    g_module = nullptr;
}

void ViewDriver::SetUp() {
    ASSERT_NE(g_module->AsCompForm, nullptr) << g_module->error;
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qvview-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    tempDir = pattern;
    IniFilename = tempDir + "/host.ini";
    offsetIni = ChangeFileExt(ExeFileName(), ".ini");
    // This file lies beside the executable, outside the temporary folder, so a leftover from an
    // interrupted run would otherwise reach this test.
    std::remove(offsetIni.c_str());
    SetUiBackend(&ui);
    SetHostBook(&book);
    if (realHost)
        UseRealHost();
    else
        UseScriptedHost();
}

void ViewDriver::TearDown() {
    Application().DestroyComponents();
    window = nullptr;
    ClearBusinessMethods();
    SetHostBook(nullptr);
    SetUiBackend(nullptr);
    SetHostLibraryDir("");
    std::remove(offsetIni.c_str());
    std::error_code ec;
    // The overload with an error code does not throw when the folder cannot be removed.
    std::filesystem::remove_all(tempDir, ec);
}

void ViewDriver::UseScriptedHost() {
    SetHostLibraryDir(kScriptedDir);
    Script().Reset();
}

void ViewDriver::UseRealHost() { SetHostLibraryDir(QV_BIN_DIR); }

FakeHostScript& ViewDriver::Script() {
    const String path = kScriptedDir + "/qvCommon.so";
    // The handle is static and never freed, so the script stays at one address for the whole
    // process.
    static LibHandle lib = LoadLib(path);   // the same copy the module's host calls reach
    auto entry = lib ? reinterpret_cast<FakeHostScriptFn>(LibSymbol(lib, "FakeScript")) : nullptr;
    if (!entry) throw Exception("no scripted host library at " + path);
    return *entry();
}

TForm* ViewDriver::OpenWindow() {
    WideString caller("宿主");
    int32_t result = -1;
    window = g_module->AsCompForm(caller.Get(), 1, &result);
    EXPECT_NE(window, nullptr);
    // HostWindowOf accepts a null window, so a failed AsCompForm is reported by the expectation
    // above without a crash here.
    if (IHostWindow* w = HostWindowOf(window)) w->BuildTree();
    return window;
}

TTreeView* ViewDriver::Tree() const { return dynamic_cast<TTreeView*>(window->FindComponent("TreeView1")); }
TPanel* ViewDriver::Client() const { return dynamic_cast<TPanel*>(window->FindComponent("PanelClient")); }

TTreeNode* ViewDriver::Leaf(const String& text) const {
    for (TTreeNode* n = Tree()->Items().GetFirstNode(); n; n = n->GetNext())
        if (n->Text() == text) return n;
    return nullptr;
}

// An unknown text makes Leaf give nullptr, which the tree refuses with false.
bool ViewDriver::SelectLeaf(const String& text) { return Tree()->Select(Leaf(text)); }

TWinControl* ViewDriver::View(const String& className) const {
    TPanel* client = Client();
    for (int i = 0; client && i < client->ControlCount(); ++i)
        if (client->Controls(i)->ClassName() == className) return dynamic_cast<TWinControl*>(client->Controls(i));
    return nullptr;
}

void ViewDriver::Answer(const String& method, Handler handler) {
    // The method and handler are captured by value because the registration outlives this call. It
    // also holds this fixture's address, so TearDown has to clear the registry before the fixture
    // dies.
    RegisterBusinessMethod(method, [this, method, handler](const String& params, Variant& answer, String& error) {
        calls.push_back({method, params});
        log.push_back("call " + method + (params.empty() ? "" : " " + params));
        return handler(params, answer, error);
    });
}

void ViewDriver::AnswerOk(const String& method) {
    Answer(method, [](const String&, Variant&, String&) { return 0; });
}

void ViewDriver::AnswerRows(const String& method, const TRecordset& rows) {
    // The rows are turned into text once, at registration, so later changes to the recordset do
    // not alter the answer.
    const String xml = WriteAdoXml(rows);
    Answer(method, [xml](const String&, Variant& answer, String&) {
        answer = Variant(xml);
        return 0;
    });
}

void ViewDriver::AnswerFail(const String& method, const String& text) {
    Answer(method, [text](const String&, Variant&, String& error) {
        error = text;
        return -1;
    });
}

std::vector<String> ViewDriver::ParamsOf(const String& method) const {
    std::vector<String> v;
    for (const auto& c : calls)
        if (c.method == method) v.push_back(c.params);
    return v;
}

int ViewDriver::CallsOf(const String& method) const { return static_cast<int>(ParamsOf(method).size()); }

String ViewDriver::WriteFile(const String& path, const String& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

String ViewDriver::Setting(const String& section, const String& key) const {
    String v;
    return ReadIniValue(IniFilename, section, key, v) ? v : String("<none>");
}

RefPtr<TRecordset> MakeRecordset(const std::vector<TFieldDef>& defs, const std::vector<std::vector<Variant>>& rows) {
    RefPtr<TRecordset> rs = TRecordset::Create(defs);
    for (const auto& r : rows) {
        const size_t i = rs->AppendRow();
        // A row may be shorter than the columns: two values for three columns leave the third as
        // AppendRow made it. Values beyond the last column are dropped.
        for (size_t c = 0; c < r.size() && c < defs.size(); ++c) rs->Set(i, static_cast<int>(c), r[c]);
    }
    return rs;
}
