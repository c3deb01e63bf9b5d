/*
 * Gives statement views their common behaviour around one grid, dataset and file box. The
 * constructor creates the components, then TakeStart makes the export action and sets the starting
 * folder and date. Export uses that action, so TakeStart has to run first. The folder of the
 * chosen statement goes to the settings file, where the next TakeStart finds it.
 */
#include "module/common/view_frame.h"

#include <algorithm>

#include "module/common/view_support.h"
#include "module/host/qvPubUtils.h"

TAsCompViewFrm::TAsCompViewFrm(TComponent* owner, const TViewDesign& design) : TFrame(owner), design_(design) {
    CreateCommonComponents();
}

// Runs while this class's members still exist.
TAsCompViewFrm::~TAsCompViewFrm() { DestroyComponents(); }

void TAsCompViewFrm::TakeStart() {
    auto* action = exportAction_ = new TRepExportExcel(this);
    action->SetName("actExportExcel");
    action->SetCaption("导出Excel");
    action->SetHint("导出到Excel");
    action->SetImageIndex(2);
    action->SetTitle(design_.ReportName);
    action->SetSheetTitle(design_.ReportName);
    action->SetDBGrid(DBGridEh1);
    action->SetVisibleColumnsOnly(true);
    action->SetUseDisplayFormats(true);

    String folder;
    if (ReadIniValue(IniFilename, kViewIniSection, design_.FolderKey, folder)) FileDirName->SetInitialDir(folder);
    OwnDataQueried = false;
    dtpDate->SetDateTime(GetWorkingDate());
}

void TAsCompViewFrm::Export(const String& title) {
    // Changes only the heading inside the sheet; its name and the default file name still come
    // from ReportName.
    exportAction_->SetTitle(title);
    exportAction_->Execute();
}

void TAsCompViewFrm::actExcelUpdate(TObject* Sender) {
    // The order matters: IsEmpty is asked only of an existing, open dataset.
    if (auto* action = dynamic_cast<TAction*>(Sender))
        action->SetEnabled(ADODataSet1 && ADODataSet1->Active() && !ADODataSet1->IsEmpty());
}

void TAsCompViewFrm::FileDirNameChange(TObject*) {
    String text = FileDirName->Text();
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    // Writing back a changed text runs this handler once more, which then finds no quote.
    FileDirName->SetText(text);
    // Clearing the box keeps the remembered folder.
    if (text.empty()) return;
    const String folder = ExtractFileDir(text);
    // If this raises, the dialog's folder stays as it was.
    WriteIniValue(IniFilename, kViewIniSection, design_.FolderKey, Variant(folder));
    // The browse dialog opens where the statement was last taken from, not wherever the
    // last file dialog of the process was.
    FileDirName->SetInitialDir(folder);
}

void TAsCompViewFrm::btnCloseClick(TObject*) {
    if (TForm* form = GetParentForm(this)) form->Close();
}

TColumnEh* TAsCompViewFrm::FindColumn(const String& fieldName) const {
    const TDBGridColumnsEh& columns = DBGridEh1->Columns();
    // Ignores case; the first match wins, and callers must expect null.
    for (int i = 0; i < columns.Count(); ++i)
        if (SameText(columns[i]->FieldName(), fieldName)) return columns[i];
    return nullptr;
}
