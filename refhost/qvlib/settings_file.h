#pragma once
// Settings files of the host: the reference host's side of ReadIniValue/WriteIniValue.
#include "platform/rtl/sysutils.h"

// $XDG_CONFIG_HOME/qvhost/qvhost.ini, ~/.config when the variable is unset, empty or
// not an absolute path.
QV_API String DefaultHostIniFilename();

// The lock file beside a settings file (".<name>.lock") that every write of it holds.
QV_API String SettingsLockFilename(const String& file);

// The reference host's own section of that file, beside the module's: the window's
// place and size, the account sets last chosen in each view, the last export folder.
inline constexpr const char* kHostIniSection = "qvhost";

// The step that puts a written settings file in place (rename(2) by default); answers 0
// or -1 with errno. Replaceable so that a failure between write and rename can be
// provoked. Answers the step it replaces; nullptr restores rename(2).
using SettingsRenameStep = int (*)(const char* from, const char* to);
QV_API SettingsRenameStep SetSettingsRenameStep(SettingsRenameStep step);
