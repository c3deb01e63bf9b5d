#pragma once
#include <exception>
// What the two reconciliation views do alike: showing the host's failures, finding grid
// columns, the remembered statement folder, the export action, the answers' recordsets,
// the view pointer and factory, and the end of an import.
#include "module/common/measure.h"
#include "hostapi/qvfaLib.h"
#include "platform/data/ado_connection.h"
#include "platform/data/ado_dataset.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"

// Every message box of the views: warning icon, one OK button.
constexpr int kViewMsgFlags = 48;
// The section of the host's settings file that holds the remembered folders.
inline constexpr const char* kViewIniSection = "qvZizivezidero";

// A message box with `caption` and the flags 48.
void ViewMessage(const String& text, const String& caption);
// Shows the host's error text with `caption` when it is not empty; nothing otherwise.
void ShowHostError(const WideString& error, const String& caption);

// Clears the answer and the error text, then runs the business method.
int CallHost(const String& method, const String& params, Variant& answer, WideString& error);

// The first column of `grid`, in column order, whose field name equals `fieldName`
// ignoring letter case; nullptr when there is none.
TColumnEh* FindGridColumn(const TDBGridEh* grid, const String& fieldName);

// The recordset of a host answer, or nullptr when none came back or it cannot tell its
// record count. A malformed answer raises the reader's EParseError.
_RecordsetPtr AnswerRecordset(const Variant& answer);

// The account-set codes as a parameter attribute (XML's reserved characters and TAB,
// LF, CR as references). Codes holding a character XML cannot carry are refused with
// the view's message box under `caption`, and the answer is false.
bool CodesAttr(const String& codes, const String& caption, String& out);

// The statement picker's remembered folder: read into its initial folder when the key
// holds one (construction), and written on every change of its text (quotes removed
// first; an empty text writes nothing).
void LoadStatementFolder(TFilenameEdit* edit, const String& key);
void RememberStatementFolder(TFilenameEdit* edit, const String& key);

// The view's export action: owned by `owner`, named "actExportExcel", with the caption,
// hint and image of the host's export, both titles `title`, the grid and both options on.
TRepExportExcel* CreateExportAction(TComponent* owner, TDBGridEh* grid, const String& title);
// actExcelUpdate: an action sender is enabled exactly when the dataset is open and shows
// at least one row under its filter.
void UpdateExportAction(TObject* sender, const TADODataSet* dataset);
// Whether the dataset is open and holds at least one row, the filter not counted.
bool HoldsRows(const TADODataSet* dataset);

// A view's constructor keeps its module-wide view pointer through this: set once the
// frame is built, and null again when the constructor throws on the way (no destructor
// runs then), so that the next selection of the leaf tries again.
template <class V>
class TViewPointerGuard {
public:
    explicit TViewPointerGuard(V*& pointer) : pointer_(pointer) {}
    ~TViewPointerGuard() {
        if (!built_) pointer_ = nullptr;
    }
    TViewPointerGuard(const TViewPointerGuard&) = delete;
    TViewPointerGuard& operator=(const TViewPointerGuard&) = delete;

    void Set(V* view) { pointer_ = view; }
    // The constructor got to its end.
    void Built() { built_ = true; }

private:
    V*& pointer_;
    bool built_ = false;
};

// A view factory: creates the view in `parent` (owned by it, filling it, in the parent's
// font), or brings the existing one to the front. The constructor sets `pointer`.
template <class V>
void ShowView(V*& pointer, TWinControl* parent) {
    if (pointer) {
        pointer->BringToFront();
        return;
    }
    new V(parent);
    V* view = pointer;
    view->SetParentFont(false);
    view->SetParent(parent);
    view->SetAlign(alClient);
    view->SetParentFont(true);
}

// The end of every import that got under way, run when its scope ends on every path: the
// default cursor; the wait window closed and the own figures marked as not queried, in
// the order the view gives; then the statement dataset and the connection closed. A step
// that raises on the way out of a finished import reaches the caller, as any step does;
// while another error is already leaving the import, every step still runs and that
// error stays the one the user is shown (a second one would end the host process).
class TImportCleanUp {
public:
    enum class TOrder { WaitWindowThenFlag, FlagThenWaitWindow };

    TImportCleanUp(TOrder order, bool& ownDataQueried, TADODataSet* statement, TADOConnection* connection)
        : order_(order), ownDataQueried_(ownDataQueried), statement_(statement), connection_(connection),
          errorsOnEntry_(std::uncaught_exceptions()) {}
    ~TImportCleanUp() noexcept(false);
    TImportCleanUp(const TImportCleanUp&) = delete;
    TImportCleanUp& operator=(const TImportCleanUp&) = delete;

private:
    TOrder order_;
    bool& ownDataQueried_;
    TADODataSet* statement_;
    TADOConnection* connection_;
    int errorsOnEntry_;
};
