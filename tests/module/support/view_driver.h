#pragma once
// Works a view through the built module as a host does: loads qvZizivezidero.so, makes
// the window with AsCompForm, builds the tree through the host window interface and
// selects leaves; the view and its components are found by name and reached through the
// shared class library's classes. The host side is scripted: business methods in the
// gateway's registry (every call logged), the account sets and date in a MemoryHostBook,
// the settings file in a fresh folder, and the UI backend logging message boxes, wait
// texts and cursor changes in one ordered list with the host calls.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/data/recordset.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/tree_view.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/qvfalib/gateway.h"
#include "refhost/qvfalib/host_book.h"
#include "tests/module/support/fake_qvcommon.h"

// The recording backend, also writing each event into a shared text log.
class LoggingUiBackend : public RecordingUiBackend {
public:
    explicit LoggingUiBackend(std::vector<String>& log) : log_(log) {}
    int MessageBox(const String& text, const String& caption, int flags) override;
    void ShowWait(const String& text) override;
    void CloseWait() override;
    void CursorChanged(int cursor) override;

private:
    std::vector<String>& log_;
};

class ViewDriver : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Where "qvCommon.dll" is found: the scripted stand-in (reset for each test) or the
    // reference host's own library next to the test. SetUp takes the one that
    // `realHost` names; set it in a fixture's constructor so that one process never
    // loads both.
    void UseScriptedHost();
    void UseRealHost();
    bool realHost = false;
    static FakeHostScript& Script();

    // Makes a window and builds its tree (which selects the first leaf).
    TForm* OpenWindow();
    TTreeView* Tree() const;
    TPanel* Client() const;
    TTreeNode* Leaf(const String& text) const;
    bool SelectLeaf(const String& text);
    // The child of PanelClient of that class; nullptr when there is none.
    TWinControl* View(const String& className) const;
    // A component of the view by name, as T; fails the test when absent or of another kind.
    template <class T>
    T* Find(const String& className, const String& name) const {
        TWinControl* view = View(className);
        EXPECT_NE(view, nullptr) << className;
        if (!view) return nullptr;
        T* c = dynamic_cast<T*>(view->FindComponent(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // Registers a business method that logs "call <method> <params>" and then answers.
    using Handler = std::function<int(const String& params, Variant& answer, String& error)>;
    void Answer(const String& method, Handler handler);
    void AnswerOk(const String& method);                     // 0, no answer
    void AnswerRows(const String& method, const TRecordset& rows);   // 0 and the rows as ADO XML
    void AnswerFail(const String& method, const String& error);      // -1 and the text
    // The parameter texts of every call of `method`, in order.
    std::vector<String> ParamsOf(const String& method) const;
    int CallsOf(const String& method) const;

    // Writes a file (folders must exist); answers its path.
    static String WriteFile(const String& path, const String& bytes);
    // A text value of the host's settings file, or "<none>".
    String Setting(const String& section, const String& key) const;

    MemoryHostBook book;
    std::vector<String> log;      // host calls and UI events, in order
    LoggingUiBackend ui{log};
    struct HostCall { String method, params; };
    std::vector<HostCall> calls;
    String tempDir;               // removed after the test
    String offsetIni;             // the day-offset settings file beside the executable
    TForm* window = nullptr;
};

// A recordset of the given columns and rows (Variant::Null() for a null).
RefPtr<TRecordset> MakeRecordset(const std::vector<TFieldDef>& defs, const std::vector<std::vector<Variant>>& rows);
