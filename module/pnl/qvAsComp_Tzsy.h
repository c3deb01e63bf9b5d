#pragma once
// The profit-and-loss view, hosted in the reconciliation window's client panel: the own
// figures per account set over a date range, matched in memory against the statement.
#include "module/common/measure.h"
#include "module/common/view_frame.h"
#include "module/pnl/tzsy_measures.h"

class TAsCompTzsyFrm : public TAsCompViewFrm {
public:
    // Builds the view, sets AsCompTzsyFrm to it, creates the export action, takes the
    // remembered statement folder and sets both dates to the working date.
    explicit TAsCompTzsyFrm(TComponent* owner);
    // Frees the components first, then clears AsCompTzsyFrm.
    ~TAsCompTzsyFrm() override;

    // The view's own components, made after the common ones.
    TLabel* Label4 = nullptr;
    TqvfDateTimePicker* dtpDate2 = nullptr;

    // Queries the own figures for the selected account sets and the date range.
    void BtnQueryClick(TObject* Sender) override;
    // Imports the statement; on success shows the comparison, filtered.
    void BtnImportClick(TObject* Sender) override;
    // 1: own-figures layout; any other value: the comparison layout.
    void SetDbField(int mode);
    // Applies or removes the difference filter, once own figures were imported.
    void DiffCheckClick(TObject* Sender) override;
    // Yellow rows for a non-zero difference.
    void DBGridEh1GetCellParams(TObject* Sender, TColumnEh* Column, TFont* AFont, TColor& Background,
                                TGridDrawState State) override;
    // Exports the grid titled with the date range of the figures it holds.
    void actExcelExecute(TObject* Sender) override;
    // Reads, matches and compares the statement; true once the comparison step was reached.
    bool ImportDzd();

private:
    void CreateComponents();   // qvAsComp_Tzsy_layout.cpp
    // The import's first step: the statement's amounts written into the rows of their
    // account sets, rows added for the others. False when the reader failed with a text,
    // which was shown; a failure on the way is shown and the step ends there.
    bool MatchStatement();
    // The second step: every row's differences, statement minus own.
    void ComputeDifferences();
    // A row that failed half-way is dropped, so that it keeps what it had rather than a
    // mix of old and new amounts.
    void DropPendingRow();

    // The difference fields the cell event reads, kept while the result dataset's fields
    // stand: the event runs for every cell of every row.
    TDifferenceFields ceFields_{kTzsyMeasures};
    // The date range of the last query whose figures the grid took.
    TDateTime queriedFrom_, queriedTo_;
};

// The profit-and-loss view pointer: the one view of this kind in the process, or nullptr.
extern TAsCompTzsyFrm* AsCompTzsyFrm;

// Creates the view in `parent` (owned by it, filling it, in the parent's font), or
// brings the existing one to the front.
void ShowAsCompTzsyFrm(TWinControl* parent);
