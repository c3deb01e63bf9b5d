#pragma once
// Drives one reconciliation view of the module's window as a person would: selects
// its leaf, then works its controls in the order the screen offers them, with the
// application's action-update pass after every step.
#include <optional>

#include "platform/grid/grid_snapshot.h"
#include "platform/rtl/datetime.h"
#include "refhost/app/host_session.h"

enum class ReconcileKind { Securities, Pnl };

struct ReconcileRequest {
    ReconcileKind kind = ReconcileKind::Securities;
    String accounts;          // "all", or account-set codes separated by ","
    TDateTime date;           // securities: the reconciliation date
    TDateTime from, to;       // profit and loss: the range
    String statement;         // the statement workbook
    String exportPath;        // "" for no export
    bool allRows = false;     // uncheck "只显示有差异项"
};

struct ReconcileOutcome {
    std::optional<TGridSnapshot> grid;   // none when the view never appeared
    bool comparisonShown = false;        // the view reached its comparison layout
    String stopped;                      // why the driver had to stop ("" when it did not)
    TComponent* view = nullptr;          // the view in front, while the session lives
};

// An account-set code that the view's selector does not list: a bad argument, raised
// before any control is touched.
class EBadAccounts : public Exception {
    using Exception::Exception;
};

// The leaf of each view in the navigation tree.
const char* LeafText(ReconcileKind kind);

QV_API ReconcileOutcome RunReconciliation(HostSession& session, const ReconcileRequest& request);
