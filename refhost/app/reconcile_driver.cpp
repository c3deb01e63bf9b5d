/*
 * Plays a user's part in the module's window to run one reconciliation. Controls are found by name
 * and type, and each input goes through a user-like call that answers whether the control took it.
 * The order is that of the screen: select the tree leaf, take the view it brings up, set the
 * filter, accounts, dates and statement, query, import, and export if asked. A refusal or a
 * missing control ends the sequence as an exception, which becomes the outcome's stop text. The
 * grid is read after that, so an interrupted run still shows what it had.
 */
#include "refhost/app/reconcile_driver.h"

#include <filesystem>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/application.h"
#include "platform/vcl/std_ctrls.h"
#include "platform/vcl/tree_view.h"

namespace {

// The driver stops: a control is missing or refuses the user.
struct Stop {
    // Copied into the outcome's stopped text, so it is worded for the user.
    String why;
};

template <class T>
T* Control(TComponent* owner, const char* name) {
    // The cast gives null both for an unknown name and for a control of another type, so the two
    // end in the same message.
    auto* c = dynamic_cast<T*>(owner->FindComponent(name));
    if (!c) throw Stop{String("the view has no control ") + name};
    return c;
}

// A step by the user; the screen runs the action-update pass after every event, also
// after one that raised no handler of the application (a picker without OnChange).
template <class F>
void UserStep(F&& step) {
    // If the step throws, the update pass is skipped and the exception goes on to the caller.
    step();
    Application().UpdateActions();
}

// Never returns: callers go on after it as if the control had accepted.
void Refused(const TControl* c, const char* what) {
    throw Stop{String("\"") + c->Caption() + "\" (" + c->Name() + ") is disabled: cannot " + what};
}

void Press(TButton* b) {
    bool pressed = false;
    UserStep([&] { pressed = b->Click(); });
    if (!pressed) Refused(b, "press it");
}

TFrame* ViewInFront(TForm* window) {
    auto* client = dynamic_cast<TWinControl*>(window->FindComponent("PanelClient"));
    if (!client) throw Stop{"the window has no PanelClient"};
    // Searched from the highest index down, so that of several frames in the panel the one added
    // or raised last is found first.
    for (int i = client->ControlCount() - 1; i >= 0; --i)
        if (auto* f = dynamic_cast<TFrame*>(client->Controls(i))) return f;
    return nullptr;
}

TTreeNode* FindLeaf(TTreeView* tree, const String& text) {
    // Nodes with children are passed over, so a group that carries the same text as its leaf is
    // not selected by mistake.
    for (int i = 0; i < tree->Items().Count(); ++i)
        if (TTreeNode* n = tree->Items().Item(i); n->Text() == text && !n->HasChildren()) return n;
    return nullptr;
}

bool ShowsField(const TGridSnapshot& s, const char* field) {
    for (const auto& c : s.Columns())
        if (SameText(c.FieldName, field)) return true;
    return false;
}

void SelectAccounts(TqvComboBook* box, const String& accounts) {
    // Tested before the codes are looked up: a disabled box stops the run as a refusal, not as a
    // complaint about the accounts.
    if (!box->AcceptsInput()) Refused(box, "select account sets");
    if (accounts == "all") {
        UserStep([&] { box->SelectAll(); });
        return;
    }
    // Every code is checked first, so that a wrong one changes nothing. The first few
    // unknown ones are named: a list of thousands would bury the mistake.
    constexpr size_t kNamed = 10;
    std::vector<String> unknown;
    for (const String& code : SplitCodeList(accounts))
        if (box->IndexOfCode(code) < 0) unknown.push_back(code);
    if (!unknown.empty()) {
        String named;
        // With 12 unknown codes the first ten are quoted, separated by commas, and " and 2 more"
        // follows.
        for (size_t i = 0; i < unknown.size() && i < kNamed; ++i) named += (i ? ", \"" : "\"") + unknown[i] + "\"";
        if (unknown.size() > kNamed) named += " and " + std::to_string(unknown.size() - kNamed) + " more";
        throw EBadAccounts("--accounts: the book has no account set " + named + " (it has " +
                           std::to_string(box->ItemCount()) + "; qvhost book list shows them)");
    }
    UserStep([&] { box->SelectCodes(accounts); });
}

void PickDate(TComponent* view, const char* name, TDateTime date) {
    auto* picker = Control<TqvfDateTimePicker>(view, name);
    // Set inside the step but judged after it, so the update pass has run even when the picker
    // refuses.
    bool taken = false;
    UserStep([&] { taken = picker->UserSetDateTime(date); });
    if (!taken) Refused(picker, "pick a date");
}

}  // namespace

const char* LeafText(ReconcileKind kind) { return kind == ReconcileKind::Securities ? "证券对账" : "损益对账"; }

ReconcileOutcome RunReconciliation(HostSession& session, const ReconcileRequest& request) {
    ReconcileOutcome outcome;
    // These three are declared outside the try because the evaluation after the handlers needs
    // them, however far the steps got.
    TDBGridEh* grid = nullptr;
    TButton* importButton = nullptr;
    bool importPressed = false;
    try {
        auto* tree = Control<TTreeView>(session.Window(), "TreeView1");
        TTreeNode* leaf = FindLeaf(tree, LeafText(request.kind));
        if (!leaf) throw Stop{String("the navigation tree has no leaf ") + LeafText(request.kind)};
        bool selected = false;
        UserStep([&] { selected = tree->Select(leaf); });
        if (!selected) throw Stop{String("the leaf ") + LeafText(request.kind) + " could not be selected"};
        // Looked up only after the selection, which is what brings the view to the front; the
        // controls below are searched in this view and not in the window.
        TFrame* view = ViewInFront(session.Window());
        if (!view) throw Stop{String("selecting ") + LeafText(request.kind) + " showed no view"};
        outcome.view = view;
        grid = Control<TDBGridEh>(view, "DBGridEh1");
        importButton = Control<TButton>(view, "BtnImport");

        auto* diffCheck = Control<TCheckBox>(view, "DiffCheck");
        // A click toggles the box, so it is made only while the box is checked; otherwise it would
        // switch the filter on.
        if (request.allRows && diffCheck->Checked()) {
            bool clicked = false;
            UserStep([&] { clicked = diffCheck->Click(); });
            if (!clicked) Refused(diffCheck, "uncheck it");
        }
        SelectAccounts(Control<TqvComboBook>(view, "cbZT"), request.accounts);
        if (request.kind == ReconcileKind::Securities) {
            PickDate(view, "dtpDate", request.date);
        } else {
            PickDate(view, "dtpDate", request.from);
            PickDate(view, "dtpDate2", request.to);
        }
        auto* fileBox = Control<TFilenameEdit>(view, "FileDirName");
        std::error_code ec;
        // Made absolute so that the path does not depend on the working directory. The error_code
        // form does not throw; on failure the path is typed as it was given.
        const std::filesystem::path statement = std::filesystem::absolute(request.statement, ec);
        bool typed = false;
        UserStep([&] { typed = fileBox->UserSetText(ec ? request.statement : statement.string()); });
        if (!typed) Refused(fileBox, "enter the statement");

        Press(Control<TButton>(view, "BtnQuery"));
        Press(importButton);
        // Reached only if the button took the press, since Press throws otherwise. An exception in
        // the export further down leaves it true.
        importPressed = true;
        if (!request.exportPath.empty()) {
            const String path = request.exportPath;
            // Answers the export's question for a file name with the requested path. The guard
            // removes the chooser even when the press throws, so it cannot serve a later export.
            SetExportFileChooser([path](const TRepExportExcel&, const String&) { return path; });
            ScopeGuard restore([] { SetExportFileChooser(nullptr); });
            Press(Control<TButton>(view, "BtnExport"));
        }
    } catch (const Stop& s) {
        outcome.stopped = s.why;
    } catch (const EBadAccounts&) {
        // Passed on instead of being turned into stop text: the caller gives wrong accounts the
        // usage exit status. It has to stand before the general handler to be reached.
        throw;
    } catch (const std::exception& e) {
        // What a control raised outside an event of the application (a selector refusing
        // a selection): the run ends there, the grid is still shown.
        outcome.stopped = e.what();
    }
    if (grid) {
        // Null if the run stopped before the grid was found. A run stopped by its export can have
        // both a comparison shown and a stop text.
        outcome.grid = grid->Snapshot();
        const char* statementField = request.kind == ReconcileKind::Securities ? "en_cb_eas" : "en_jtzsy_eas";
        // The query leaves the own-figures layout; only the import's switch brings the
        // statement columns and the two-line titles back, and disables the import.
        outcome.comparisonShown = importPressed && grid->UseMultiTitle() && ShowsField(*outcome.grid, statementField) &&
                                  importButton && !importButton->Enabled();
    }
    return outcome;
}
