#pragma once
// What the two reconciliation views do alike besides their frame: showing the host's
// failures, the answers' recordsets, the account-set codes, the view pointer and factory,
// and the end of an import.
#include <exception>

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

// The recordset of a host answer, or nullptr when none came back or it cannot tell its
// record count. A malformed answer raises the reader's EParseError.
_RecordsetPtr AnswerRecordset(const Variant& answer);

// The account-set codes as a parameter attribute (XML's reserved characters and TAB,
// LF, CR as references). Codes holding a character XML cannot carry are refused with
// the view's message box under `caption`, and the answer is false.
bool CodesAttr(const String& codes, const String& caption, String& out);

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

// The end of an import that got under way. The view writes its steps in its own order as
// one routine of Step calls; Finish runs them on the normal path, and the destructor runs
// them when the import is left any other way (an early return, an error leaving it).
// Every step runs even when one before it failed, and the first failure is kept. Finish
// raises it again for the caller, as any failure of the import; the destructor never
// raises (a second error leaving a destructor while the import's own error unwinds would
// end the host process): it shows the kept failure in the view's message box under
// `caption`, and the import's own error stays the one that reaches the caller.
class TImportSteps {
public:
    TImportSteps(const TImportSteps&) = delete;
    TImportSteps& operator=(const TImportSteps&) = delete;

    template <class F>
    void Step(F&& step) noexcept {
        try {
            step();
        } catch (...) {
            if (!failure_) failure_ = std::current_exception();
        }
    }

protected:
    explicit TImportSteps(String caption) : caption_(std::move(caption)) {}
    ~TImportSteps() = default;
    // Raises the kept failure, if there is one.
    void RaiseKept() const;
    // Shows the kept failure, if there is one; never raises.
    void ShowKept() const noexcept;

private:
    String caption_;
    std::exception_ptr failure_;
};

template <class F>
class TImportCleanUp : public TImportSteps {
public:
    TImportCleanUp(String caption, F steps) : TImportSteps(std::move(caption)), steps_(std::move(steps)) {}
    ~TImportCleanUp() {
        if (done_) return;
        Run();
        ShowKept();
    }

    // The normal end: runs the steps, then raises the first failure among them.
    void Finish() {
        if (done_) return;
        Run();
        RaiseKept();
    }

private:
    void Run() noexcept {
        done_ = true;
        Step([this] { steps_(static_cast<TImportSteps&>(*this)); });
    }

    F steps_;
    bool done_ = false;
};
