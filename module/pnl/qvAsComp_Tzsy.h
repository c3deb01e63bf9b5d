#pragma once
// The profit-and-loss view, hosted in the reconciliation window's client panel: the own
// figures per account set over a date range, matched in memory against the statement.
#include "module/common/measure.h"
#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "module/pnl/tzsy_measures.h"
#include "platform/data/ado_connection.h"
#include "platform/data/ado_dataset.h"
#include "platform/data/data_source.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"

class TAsCompTzsyFrm : public TFrame {
public:
    // Builds the view, sets AsCompTzsyFrm to it, creates the export action, takes the
    // remembered statement folder and sets both dates to the working date.
    explicit TAsCompTzsyFrm(TComponent* owner);
    // Frees the components first, then clears AsCompTzsyFrm.
    ~TAsCompTzsyFrm() override;

    // Components, in the order the layout makes them.
    TPanel* Panel1 = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TCheckBox* DiffCheck = nullptr;
    TPanel* Panel2 = nullptr;
    TqvComboBook* cbZT = nullptr;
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
    TButton* BtnQuery = nullptr;
    TLabel* Label4 = nullptr;
    TqvfDateTimePicker* dtpDate2 = nullptr;

    // Queries the own figures for the selected account sets and the date range.
    void BtnQueryClick(TObject* Sender);
    // Imports the statement; on success shows the comparison, filtered.
    void BtnImportClick(TObject* Sender);
    // 1: own-figures layout; any other value: the comparison layout.
    void SetDbField(int mode);
    // Applies or removes the difference filter, once own figures were imported.
    void DiffCheckClick(TObject* Sender);
    // Yellow rows for a non-zero difference.
    void DBGridEh1GetCellParams(TObject* Sender, TColumnEh* Column, TFont* AFont, TColor& Background,
                                TGridDrawState State);
    void actExcelExecute(TObject* Sender);
    void actExcelUpdate(TObject* Sender);
    // Strips double quotes from the path and remembers its folder.
    void FileDirNameChange(TObject* Sender);
    void btnCloseClick(TObject* Sender);
    // The first column bound to `fieldName` (letter case ignored), or nullptr.
    TColumnEh* FindColumn(const String& fieldName);
    // Reads, matches and compares the statement; true once the comparison step was reached.
    bool ImportDzd();

private:
    void CreateComponents();   // qvAsComp_Tzsy_layout.cpp

    TRepExportExcel* actExportExcel_ = nullptr;
    bool OwnDataQueried = false;
    // The difference fields the cell event reads, looked up again only when the result
    // dataset's fields were made anew: the event runs for every cell of every row.
    TDifferenceFields ceFields_{kTzsyMeasures, TDifferenceFields::TLookup::AllAtOnce};
};

// The profit-and-loss view pointer: the one view of this kind in the process, or nullptr.
extern TAsCompTzsyFrm* AsCompTzsyFrm;

// Creates the view in `parent` (owned by it, filling it, in the parent's font), or
// brings the existing one to the front.
void ShowAsCompTzsyFrm(TWinControl* parent);
