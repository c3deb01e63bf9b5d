/*
 * Holds a file path and its dialog settings, and lets the user change the path by typing or
 * browsing. Both user routes end in SetText, which stores the value before announcing it. Browse
 * gets its path from the edit's own dialog or else the process-wide one.
 */
#include "platform/rx/filename_edit.h"

#include "platform/vcl/application.h"

namespace {
TFilenameDialog& DialogSlot() {
    // Built on the first call, so a dialog can be installed even during static initialization.
    static TFilenameDialog dialog;
    return dialog;
}
}  // namespace

const TFilenameDialog& FilenameDialog() { return DialogSlot(); }
void SetFilenameDialog(TFilenameDialog dialog) { DialogSlot() = std::move(dialog); }

TFilenameEdit::TFilenameEdit(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 121, 21);
    SetColor(clWindow);
    SetTabStop(true);
}

TFilenameEdit::~TFilenameEdit() = default;

void TFilenameEdit::SetText(const String& s) {
    // The comparison is what ends a handler's write-back: the second, equal write
    // returns here.
    if (s == text_) return;
    text_ = s;
    Changed(piFilenameText);
    if (OnChange) OnChange(this);
}

void TFilenameEdit::SetInitialDir(const String& s) {
    if (s == initialDir_) return;
    initialDir_ = s;
    Changed(piFilenameDialog);
}

void TFilenameEdit::SetFilter(const String& s) {
    if (s == filter_) return;
    filter_ = s;
    Changed(piFilenameDialog);
}

void TFilenameEdit::SetDialogTitle(const String& s) {
    if (s == dialogTitle_) return;
    dialogTitle_ = s;
    Changed(piFilenameDialog);
}

bool TFilenameEdit::UserSetText(const String& s) {
    if (!AcceptsInput()) return false;
    Application().HandleEvent(this, [this, &s] { SetText(s); });
    return true;
}

bool TFilenameEdit::Browse() {
    if (!AcceptsInput()) return false;
    const TFilenameDialog& dialog = BrowseDialog ? BrowseDialog : FilenameDialog();
    if (!dialog) return false;
    String path;
    bool asked = Application().HandleEvent(this, [&] { path = dialog(*this); });
    // A failed dialog and a cancelled one both leave the text alone.
    if (!asked || path.empty()) return false;
    // AcceptsInput() is tested again here, since the edit's state may have changed while the
    // dialog ran.
    return UserSetText(path);
}
