#pragma once
// The host's gateway library (libqvfaLib.so): what the module calls, in the host's own
// names. The module links to this library and to nothing else of the host.
#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"
#include "platform/rtl/variant.h"

// Runs the named business method of the host. 0 or more is success; the answer then
// holds, for the methods that return data, an ADO XML text. A negative result is a
// failure with the host's message in `error` (empty when the host has nothing to say).
// Never throws: the host's own failures come back as a negative result and a text.
QV_API int BussinessMethod(const String& method, const String& params, Variant& answer, WideString& error);

// Turns an answer text into a recordset; EParseError with the reader's message (what
// and where) on a malformed text, the reference then left empty.
QV_API void XmlToRecordSet(const char* xml, _RecordsetPtr& recordset);

// Address of an exported entry of a host library file ("qvCommon.dll"), or nullptr when
// the file or the entry is not there; never an error.
QV_API void* GetLibProcAddress(const String& libName, const char* entry);

// The host's wait window: a second ShowWaitForm while it is open replaces the text.
QV_API void ShowWaitForm(const String& text);
QV_API void CloseWaitForm();

// ---------------------------------------------------------------------------
// The host's account-set selector and its export action.
#include <functional>
#include <vector>

#include "platform/grid/db_grid_eh.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/controls.h"

constexpr TPropId piBookItems = static_cast<TPropId>(piUser + 400);       // the list was (re)loaded
constexpr TPropId piBookSelection = static_cast<TPropId>(piUser + 401);   // checked items changed
constexpr TPropId piBookStyle = static_cast<TPropId>(piUser + 402);       // MultiSelect, ShowEditButton, ItemHeight, AutoSize

// Lists the account sets of its BookType from the host's book and lets the user check
// some of them. BookCodes() is the one text the module reads.
class QV_API TqvComboBook : public TWinControl {
public:
    struct Item {
        String Code;
        String Name;
        bool Checked = false;
    };

    explicit TqvComboBook(TComponent* owner);   // 145 x 21
    ~TqvComboBook() override;

    // The account sets of that kind are listed from then on. With nothing checked the
    // list is read from the book when it is first used (a box nobody opens never asks
    // the book); with items checked it is read at once, as Reload reads it.
    const String& BookType() const { return bookType_; }
    void SetBookType(const String& kind);
    // Reads the list again from the host's book (empty when the host has none); codes
    // that are still listed stay checked.
    void Reload();

    // Off: at most one item is checked; checking one unchecks the others.
    bool MultiSelect() const { return multiSelect_; }
    void SetMultiSelect(bool v);   // turning it off keeps only the first checked item
    bool ShowEditButton() const { return showEditButton_; }
    void SetShowEditButton(bool v);
    int EntryID() const { return entryId_; }
    void SetEntryID(int v) { entryId_ = v; }
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);

    int ItemCount() const;
    const Item& Items(int i) const;   // Exception when out of range
    int IndexOfCode(const String& code) const;   // exact code; -1 when absent

    // The codes of the checked items joined by "," in list order; "" when none.
    String BookCodes() const;
    // The names of the checked items joined by ",", as the box shows them.
    String Text() const;

    // Selecting, by the user (the peer, the batch driver) or by code. Each raises
    // OnChange (inside the application's handling of errors) when the checked set
    // changed. An index out of range or a code not in the list raises Exception naming
    // it, and nothing changes.
    void SetChecked(int index, bool checked);
    void CheckCode(const String& code, bool checked);
    // Checks every item; Exception when MultiSelect is off and more than one is listed.
    void SelectAll();
    void ClearSelection();
    // Checks exactly the listed codes ("a,b", blanks around codes ignored, "" checks
    // none); Exception for an unknown code, or for more than one without MultiSelect.
    void SelectCodes(const String& commaList);
    TNotifyEvent OnChange;

private:
    void SelectionChanged(const std::vector<bool>& before);
    std::vector<Item>& Listed() const;   // the list, read first when it is due
    String bookType_;
    mutable bool due_ = false;   // the list of bookType_ is still to be read
    bool multiSelect_ = false;
    bool showEditButton_ = false;
    int entryId_ = 0;
    int itemHeight_ = 16;
    bool autoSize_ = true;
    mutable std::vector<Item> items_;
};

class TRepExportExcel;

// Answers the path to write, or "" to cancel. `defaultName` is SheetTitle + ".xlsx", in
// the folder of the last export made through a chooser when the host remembers one.
using TExportFileChooser = std::function<String(const TRepExportExcel& action, const String& defaultName)>;

// Exports its grid's snapshot to an .xlsx workbook, streaming (libxlsxwriter's constant
// memory mode). Layout: row 1 holds Title, bold, merged across the exported columns;
// then the grid's header rows as the grid shows them (merged upper captions); then the
// rows the dataset's filter leaves. Numeric values are written as numbers, texts as
// texts, and a cell the grid highlights gets its background colour. The sheet is named
// after SheetTitle (at most 31 characters, none of []:*?/\). It prints landscape on A4,
// one page wide, with the title and header lines on every page; the panes are frozen
// below the header and right of the first column.
//
// Where the file goes: FileName when set; otherwise FileChooser, else the process-wide
// ExportFileChooser() (batch mode answers its path, window mode asks with a file
// dialog); after an export through a chooser the host's settings file (IniFilename,
// section "qvhost", key "ExportDir") keeps its folder. Execute runs the export inside
// the application's handling of errors, so a failure is shown there; Export raises it.
class QV_API TRepExportExcel : public TAction {
public:
    explicit TRepExportExcel(TComponent* owner);   // OnExecute runs Export()
    ~TRepExportExcel() override;

    // The report title written in the first row.
    const String& Title() const { return title_; }
    void SetTitle(const String& s) { title_ = s; }
    // The sheet's name and the default file name.
    const String& SheetTitle() const { return sheetTitle_; }
    void SetSheetTitle(const String& s) { sheetTitle_ = s; }

    TDBGridEh* DBGrid() const { return grid_; }
    void SetDBGrid(TDBGridEh* grid);   // forgotten when the grid is freed

    // Yes (default): only the columns the grid shows; no: the hidden columns as well.
    bool VisibleColumnsOnly() const { return visibleOnly_; }
    void SetVisibleColumnsOnly(bool v) { visibleOnly_ = v; }
    // Yes (default): numbers carry the Excel number format of their field's display
    // format ("#,##0.00###"); no: numbers in the general format.
    bool UseDisplayFormats() const { return useFormats_; }
    void SetUseDisplayFormats(bool v) { useFormats_ = v; }

    const String& FileName() const { return fileName_; }
    void SetFileName(const String& path) { fileName_ = path; }
    TExportFileChooser FileChooser;

    // SheetTitle cut to a valid sheet name ("Sheet1" when nothing is left).
    String SheetName() const;

    // Chooses the file and writes it; answers the path written, "" when cancelled.
    // Exception without a grid, without a way to choose the file, or when writing fails
    // (in the user's words, from libxlsxwriter's error code); an exception of the grid's
    // cell event also ends the export.
    //
    // The workbook is written into a new file in the target's folder
    // (".<name>.unfinished-export-XXXXXX"), flushed to disk and renamed over the target,
    // which keeps its mode; until then an existing target is untouched, and on any
    // failure only that new file is removed. Refused, the target left as it is: a folder
    // or other non-regular file, a file this user may not write, and the files
    // ProtectFromExport names and the settings file, by device and inode. Unfinished
    // exports of this user older than a day in that folder are removed.
    String Export();
    // Writes the workbook to `path` (no chooser asked).
    void ExportTo(const String& path);

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    String title_, sheetTitle_, fileName_;
    TDBGridEh* grid_ = nullptr;
    bool visibleOnly_ = true;
    bool useFormats_ = true;
};

// A file no export may replace, whatever path names it: the book in use, the statements
// read. `what` names it in the refusal ("正在使用的账簿"). The settings file IniFilename
// is always one.
QV_API void ProtectFromExport(const String& path, const String& what);

QV_API const TExportFileChooser& ExportFileChooser();
QV_API void SetExportFileChooser(TExportFileChooser chooser);
