#pragma once
// The securities view: the host's own securities figures for the chosen account sets and
// date, the statement import and the host's comparison, in the reconciliation window's
// client panel.
#include "module/common/measure.h"
#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/data/ado_connection.h"
#include "platform/data/ado_dataset.h"
#include "platform/data/data_source.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"

// The three securities measures, in the order of the grid's columns, the formats, the
// highlight and the filter's terms.
inline constexpr TMeasure kZqMeasures[] = {{"cb", "成本"}, {"gzzz", "估值增值"}, {"lxgx", "利息/股息"}};

class TAsCompZqFrm : public TFrame {
public:
    // Builds the view and sets AsCompZqFrm to it; a failure on the way leaves it null.
    explicit TAsCompZqFrm(TComponent* owner);
    // Frees the components first, then clears AsCompZqFrm.
    ~TAsCompZqFrm() override;

    TPanel* Panel1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TCheckBox* DiffCheck = nullptr;
    TPanel* Panel2 = nullptr;
    TqvComboBook* cbZT = nullptr;
    TButton* BtnQuery = nullptr;
    TFilenameEdit* FileDirName = nullptr;
    TqvfDateTimePicker* dtpDate = nullptr;
    TLabel* Label3 = nullptr;
    TButton* BtnImport = nullptr;
    TButton* BtnExport = nullptr;
    TButton* btnClose = nullptr;
    TADOConnection* ADOConnection1 = nullptr;
    TADODataSet* ADOExcel = nullptr;
    TADODataSet* ADODataSet1 = nullptr;
    TDataSource* dsData = nullptr;
    TActionList* ActionList1 = nullptr;
    TAction* actExcel = nullptr;
    TDBGridEh* DBGridEh1 = nullptr;

    // Own figures were queried since the view was made and since the last import that
    // got past the host's deletion of earlier statement rows.
    bool OwnDataQueried = false;

    void BtnQueryClick(TObject* Sender);
    // 1: the own-figures layout; any other value: the comparison layout.
    void SetDbField(int mode);
    void DiffCheckClick(TObject* Sender);
    void DBGridEh1GetCellParams(TObject* Sender, TColumnEh* Column, TFont* AFont, TColor& Background,
                                TGridDrawState State);
    void actExcelExecute(TObject* Sender);
    void actExcelUpdate(TObject* Sender);
    void FileDirNameChange(TObject* Sender);
    void btnCloseClick(TObject* Sender);
    // The first column of DBGridEh1 whose field name equals `fieldName` ignoring case.
    TColumnEh* FindColumn(const String& fieldName) const;
    // Checks, has the host delete earlier statement rows, reads the statement and sends
    // it row by row; true exactly when the host accepted every row.
    bool ImportDzd();
    void BtnImportClick(TObject* Sender);

private:
    void CreateComponents();   // qvAsComp_Zq_layout.cpp
    TRepExportExcel* FExportExcel = nullptr;   // owned by the view
    // The difference fields of the cell event, each looked up when the test first needs it.
    TDifferenceFields FDiffFields{kZqMeasures, TDifferenceFields::TLookup::AsNeeded};
};

// The securities view pointer: the one view of this kind in the process, or nullptr.
extern TAsCompZqFrm* AsCompZqFrm;

// Creates the view in `parent` (owned by it, filling it, in the parent's font), or
// brings the existing one to the front.
void ShowAsCompZqFrm(TWinControl* parent);
