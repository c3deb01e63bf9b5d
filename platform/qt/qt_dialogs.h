#pragma once
// Qt's standard dialogs as the window shows them: in Chinese whatever the process locale.
#include <QString>

#include "platform/rtl/export.h"

class QMessageBox;
class QWidget;

// The file dialogs (Qt's own, never the desktop's, which would speak the process
// locale's language): the folder type and the dates of the list in Chinese as well, which
// Qt takes from its translations and the system locale otherwise. "" when cancelled.
QV_API QString QtOpenFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
QV_API QString QtSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter);

// Widens a message box so that a window manager's title bar holds its whole caption
// beside the frame's buttons; Qt itself leaves room for the caption alone.
QV_API void KeepCaptionWhole(QMessageBox& box);
