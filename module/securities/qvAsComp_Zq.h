#pragma once
// The securities view: the host's own securities figures for the chosen account sets and
// date, the statement import and the host's comparison, in the reconciliation window's
// client panel.
#include "module/common/measure.h"
#include "module/common/view_frame.h"

// The three securities measures, in the order of the grid's columns, the formats and the
// highlight.
inline constexpr TMeasure kZqMeasures[] = {{"cb", "成本"}, {"gzzz", "估值增值"}, {"lxgx", "利息/股息"}};

class TAsCompZqFrm : public TAsCompViewFrm {
public:
    // Builds the view and sets AsCompZqFrm to it; a failure on the way leaves it null.
    explicit TAsCompZqFrm(TComponent* owner);
    // Frees the components first, then clears AsCompZqFrm.
    ~TAsCompZqFrm() override;

    void BtnQueryClick(TObject* Sender) override;
    // 1: the own-figures layout; any other value: the comparison layout.
    void SetDbField(int mode);
    void DiffCheckClick(TObject* Sender) override;
    void DBGridEh1GetCellParams(TObject* Sender, TColumnEh* Column, TFont* AFont, TColor& Background,
                                TGridDrawState State) override;
    // Exports the grid titled with the date of the figures it holds.
    void actExcelExecute(TObject* Sender) override;
    // Checks, has the host delete earlier statement rows, reads the statement and sends
    // it row by row; true exactly when the host accepted every row.
    bool ImportDzd();
    void BtnImportClick(TObject* Sender) override;

private:
    void CreateComponents();   // qvAsComp_Zq_layout.cpp
    // The difference fields of the cell event, each looked up when the test first needs it.
    TDifferenceFields FDiffFields{kZqMeasures};
    // The date of the last query whose figures the grid took.
    TDateTime FQueriedDate;
};

// The securities view pointer: the one view of this kind in the process, or nullptr.
extern TAsCompZqFrm* AsCompZqFrm;

// Creates the view in `parent` (owned by it, filling it, in the parent's font), or
// brings the existing one to the front.
void ShowAsCompZqFrm(TWinControl* parent);
