#pragma once
// What the two reconciliation views do alike: showing the host's failures, finding grid
// columns, the remembered statement folder, the export action and the answers' recordsets.
#include <initializer_list>

#include "hostapi/qvfaLib.h"
#include "platform/data/ado_dataset.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"

// Every message box of the views: warning icon, one OK button.
constexpr int kViewMsgFlags = 48;
// The display format of every amount.
inline constexpr const char* kAmountFormat = "#,##0.00###";
// The section of the host's settings file that holds the remembered folders.
inline constexpr const char* kViewIniSection = "qvZizivezidero";

// A message box with `caption` and the flags 48.
void ViewMessage(const String& text, const String& caption);
// Shows the host's error text with `caption` when it is not empty; nothing otherwise.
void ShowHostError(const WideString& error, const String& caption);

// Clears the answer and the error text, then runs the business method.
int CallHost(const String& method, const String& params, Variant& answer, WideString& error);

// The first column of `grid`, in column order, whose field name equals `fieldName`
// ignoring letter case; nullptr when there is none.
TColumnEh* FindGridColumn(const TDBGridEh* grid, const String& fieldName);

// The recordset of a host answer, or nullptr when none came back or it cannot tell its
// record count. A malformed answer raises the reader's EParseError.
_RecordsetPtr AnswerRecordset(const Variant& answer);

// Gives every named field of the open dataset the amount format (EDatabaseError for a
// field that is not there).
void SetAmountFormats(const TADODataSet* dataset, std::initializer_list<const char*> fields);

// The account-set codes as a parameter attribute (XML's reserved characters and TAB,
// LF, CR as references). Codes holding a character XML cannot carry are refused with
// the view's message box under `caption`, and the answer is false.
bool CodesAttr(const String& codes, const String& caption, String& out);

// The statement picker's remembered folder: read into its initial folder when the key
// holds one (construction), and written on every change of its text (quotes removed
// first; an empty text writes nothing).
void LoadStatementFolder(TFilenameEdit* edit, const String& key);
void RememberStatementFolder(TFilenameEdit* edit, const String& key);

// The view's export action: owned by `owner`, named "actExportExcel", with the caption,
// hint and image of the host's export, both titles `title`, the grid and both options on.
TRepExportExcel* CreateExportAction(TComponent* owner, TDBGridEh* grid, const String& title);
// actExcelUpdate: an action sender is enabled exactly when the dataset is open and shows
// at least one row under its filter.
void UpdateExportAction(TObject* sender, const TADODataSet* dataset);
// Whether the dataset is open and holds at least one row, the filter not counted.
bool HoldsRows(const TADODataSet* dataset);
