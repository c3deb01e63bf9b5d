#include "module/common/view_support.h"

#include <algorithm>
#include <functional>

#include "hostapi/qvLib.h"
#include "platform/data/adoxml.h"
#include "platform/vcl/application.h"

void ViewMessage(const String& text, const String& caption) { (void)qvMsgBox(text, caption, kViewMsgFlags); }

void ShowHostError(const WideString& error, const String& caption) {
    if (!error.IsEmpty()) ViewMessage(error.ToUtf8(), caption);
}

int CallHost(const String& method, const String& params, Variant& answer, WideString& error) {
    answer = Variant();
    error.Clear();
    return BussinessMethod(method, params, answer, error);
}

TColumnEh* FindGridColumn(const TDBGridEh* grid, const String& fieldName) {
    const TDBGridColumnsEh& columns = grid->Columns();
    for (int i = 0; i < columns.Count(); ++i)
        if (SameText(columns[i]->FieldName(), fieldName)) return columns[i];
    return nullptr;
}

_RecordsetPtr AnswerRecordset(const Variant& answer) {
    _RecordsetPtr rs;
    const String xml = answer.AsString();
    XmlToRecordSet(xml.c_str(), rs);
    if (rs && rs->RecordCount() < 0) rs.reset();
    return rs;
}

bool CodesAttr(const String& codes, const String& caption, String& out) {
    out.clear();
    if (XmlEscapeAttr(codes, out)) return true;
    ViewMessage("账套代码含有不能传送给主机的字符", caption);
    return false;
}

void LoadStatementFolder(TFilenameEdit* edit, const String& key) {
    String folder;
    if (ReadIniValue(IniFilename, kViewIniSection, key, folder)) edit->SetInitialDir(folder);
}

void RememberStatementFolder(TFilenameEdit* edit, const String& key) {
    String text = edit->Text();
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    // Writing back a changed text runs this handler once more, which then finds no quote.
    edit->SetText(text);
    if (!text.empty()) WriteIniValue(IniFilename, kViewIniSection, key, Variant(ExtractFileDir(text)));
}

TRepExportExcel* CreateExportAction(TComponent* owner, TDBGridEh* grid, const String& title) {
    auto* action = new TRepExportExcel(owner);
    action->SetName("actExportExcel");
    action->SetCaption("导出Excel");
    action->SetHint("导出到Excel");
    action->SetImageIndex(2);
    action->SetTitle(title);
    action->SetSheetTitle(title);
    action->SetDBGrid(grid);
    action->SetVisibleColumnsOnly(true);
    action->SetUseDisplayFormats(true);
    return action;
}

void UpdateExportAction(TObject* sender, const TADODataSet* dataset) {
    if (auto* action = dynamic_cast<TAction*>(sender))
        action->SetEnabled(dataset && dataset->Active() && !dataset->IsEmpty());
}

bool HoldsRows(const TADODataSet* dataset) {
    return dataset && dataset->Active() && dataset->Recordset() && dataset->Recordset()->RowCount() > 0;
}

TImportCleanUp::~TImportCleanUp() noexcept(false) {
    auto cursor = [] { Screen().SetCursor(crDefault); };
    auto wait = [] { CloseWaitForm(); };
    auto flag = [this] { ownDataQueried_ = false; };
    auto statement = [this] { statement_->Close(); };
    auto connection = [this] { connection_->Close(); };
    const std::function<void()> steps[] = {cursor, order_ == TOrder::WaitWindowThenFlag ? std::function<void()>(wait) : flag,
                                           order_ == TOrder::WaitWindowThenFlag ? std::function<void()>(flag) : wait,
                                           statement, connection};
    if (std::uncaught_exceptions() > errorsOnEntry_) {
        for (const auto& step : steps) {
            try {
                step();
            } catch (...) {
            }
        }
        return;
    }
    for (const auto& step : steps) step();
}
