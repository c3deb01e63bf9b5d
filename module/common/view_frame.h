#pragma once
// The frame both reconciliation views derive from: the components every view has, the
// export action, the remembered statement folder, OwnDataQueried and the grid's column
// lookup, all made by one layout routine. A view adds its own components and writes its
// own query, layouts, highlight, filter, export title and import.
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

// What the views' common parts differ in.
struct TViewDesign {
    const char* Name;          // the frame's component name
    int Width, Height;         // the design size
    const char* DateCaption;   // Label1, beside dtpDate
    int QueryLeft;             // BtnQuery's left, where the view's pickers leave room
    const char* ReportName;    // both titles of the export action
    const char* FolderKey;     // the settings key of the remembered statement folder
};

class TAsCompViewFrm : public TFrame {
public:
    ~TAsCompViewFrm() override;

    // Components, in the order the layout makes them.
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

    // The view's own handlers, bound by the layout.
    virtual void BtnQueryClick(TObject* Sender) = 0;
    virtual void BtnImportClick(TObject* Sender) = 0;
    virtual void DiffCheckClick(TObject* Sender) = 0;
    virtual void DBGridEh1GetCellParams(TObject* Sender, TColumnEh* Column, TFont* AFont, TColor& Background,
                                        TGridDrawState State) = 0;
    virtual void actExcelExecute(TObject* Sender) = 0;

    // Enabled exactly when the result dataset is open and shows a row under its filter.
    void actExcelUpdate(TObject* Sender);
    // Strips double quotes from the path and remembers its folder, for this view's
    // browse dialog and in the settings file for the next view of this kind.
    void FileDirNameChange(TObject* Sender);
    // Asks the reconciliation window to close.
    void btnCloseClick(TObject* Sender);
    // The first column of DBGridEh1 whose field name equals `fieldName` ignoring case, or
    // nullptr.
    TColumnEh* FindColumn(const String& fieldName) const;

protected:
    // Makes the common components (the layout routine, view_frame_layout.cpp); the view
    // then makes its own and calls TakeStart.
    TAsCompViewFrm(TComponent* owner, const TViewDesign& design);
    // The export action, the remembered statement folder and the working date in
    // dtpDate: the start of a view once its view pointer is set.
    void TakeStart();
    // The export action, titled `title` for this run.
    void Export(const String& title);

    // Own figures were queried since the view was made and since the last import that
    // got under way.
    bool OwnDataQueried = false;

private:
    void CreateCommonComponents();   // view_frame_layout.cpp

    const TViewDesign& design_;
    TRepExportExcel* exportAction_ = nullptr;   // owned by the view
};
