#pragma once
// TFilenameEdit: an edit box holding a file path, with a browse button that opens a file
// dialog in InitialDir with Filter.
#include <functional>

#include "platform/vcl/controls.h"

constexpr TPropId piFilenameText = static_cast<TPropId>(piUser + 200);     // Text
constexpr TPropId piFilenameDialog = static_cast<TPropId>(piUser + 201);   // InitialDir, Filter, DialogTitle

class TFilenameEdit;

// Asks the user for a file for `edit` (its InitialDir, Filter and DialogTitle); answers
// the chosen path, or "" when the user cancelled.
using TFilenameDialog = std::function<String(const TFilenameEdit& edit)>;

class QV_API TFilenameEdit : public TWinControl {
public:
    explicit TFilenameEdit(TComponent* owner);   // 121 x 21
    ~TFilenameEdit() override;

    const String& Text() const { return text_; }
    // A value different from the current text raises OnChange after it is stored, also
    // when set from inside OnChange (which then runs once more, nested); an equal value
    // raises nothing, so a handler that writes the text back ends there.
    void SetText(const String& s);
    TNotifyEvent OnChange;

    // The folder the browse dialog opens in, its file filter ("Text (*.txt) | *.txt",
    // description and pattern pairs separated by "|") and its caption.
    const String& InitialDir() const { return initialDir_; }
    void SetInitialDir(const String& s);
    const String& Filter() const { return filter_; }
    void SetFilter(const String& s);
    const String& DialogTitle() const { return dialogTitle_; }
    void SetDialogTitle(const String& s);

    // The user typed or pasted a text (the peer, the batch driver): refused (false) unless
    // AcceptsInput(); otherwise SetText runs inside the application's handling of errors.
    bool UserSetText(const String& s);
    // The user pressed the browse button: refused (false) unless AcceptsInput(). Asks
    // BrowseDialog, or the process-wide FilenameDialog() when that is unset; a chosen
    // path goes through UserSetText. Answers true when a path was chosen.
    bool Browse();
    TFilenameDialog BrowseDialog;

private:
    String text_, initialDir_, filter_, dialogTitle_;
};

// The process-wide browse dialog (the Qt backend installs one); unset means headless:
// Browse answers false.
QV_API const TFilenameDialog& FilenameDialog();
QV_API void SetFilenameDialog(TFilenameDialog dialog);
