/*
 * Wraps the host's message box and business calls, turns answers into recordsets, and reports what
 * failed while an import was ending. A query typically passes its codes through CodesAttr, runs
 * CallHost, and on a negative result hands the error to ShowHostError, otherwise the answer to
 * AnswerRecordset.
 */
#include "module/common/view_support.h"

#include "hostapi/qvLib.h"
#include "platform/data/adoxml.h"
#include "platform/vcl/application.h"

void ViewMessage(const String& text, const String& caption) { (void)qvMsgBox(text, caption, kViewMsgFlags); }

void ShowHostError(const WideString& error, const String& caption) {
    if (!error.IsEmpty()) ViewMessage(error.ToUtf8(), caption);
}

int CallHost(const String& method, const String& params, Variant& answer, WideString& error) {
    // Cleared first, so a call that sets neither output cannot leave an earlier answer or error to
    // be taken for its own.
    answer = Variant();
    error.Clear();
    return BussinessMethod(method, params, answer, error);
}

_RecordsetPtr AnswerRecordset(const Variant& answer) {
    _RecordsetPtr rs;
    // A text answer is read where it is kept: it may be megabytes.
    String scratch;
    // Only a pointer is passed on, so scratch must outlive this call.
    XmlToRecordSet(answer.VarType() == TVarType::String ? answer.StrZ(scratch) : (scratch = answer.AsString()).c_str(),
                   rs);
    // A count of 0 passes: an empty result is still a recordset.
    if (rs && rs->RecordCount() < 0) rs.reset();
    return rs;
}

bool CodesAttr(const String& codes, const String& caption, String& out) {
    out.clear();
    if (XmlEscapeAttr(codes, out)) return true;
    ViewMessage("账套代码含有不能传送给主机的字符", caption);
    return false;
}

bool HoldsRows(const TADODataSet* dataset) {
    return dataset && dataset->Active() && dataset->Recordset() && dataset->Recordset()->RowCount() > 0;
}

void TImportSteps::RaiseKept() const {
    if (failure_) std::rethrow_exception(failure_);
}

void TImportSteps::ShowKept() const noexcept {
    if (!failure_) return;
    try {
        String text = "导入结束时出错";
        try {
            // A kept exception shows its type only when thrown again; other types keep the general
            // text.
            std::rethrow_exception(failure_);
        } catch (const Exception& e) {
            text = e.Message();
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
        }
        ViewMessage(text, caption_);
    } catch (...) {
        // The message box itself failed: nothing is left to tell the user with.
    }
}
