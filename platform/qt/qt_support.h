#pragma once
// What every peer shares: fonts, colours, file filters, and the two ways a Qt entry
// point hands work to the platform so that no exception ever leaves into Qt.
#include <QColor>
#include <QFont>
#include <QString>
#include <functional>

#include "platform/vcl/graphics.h"

class TObject;

QV_API inline QString QtStr(const String& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QV_API inline String VclStr(const QString& s) { return s.toStdString(); }

// The font a control asks for, with CJK fallbacks behind it so that a face the machine
// lacks ("宋体") never turns captions into boxes. Height is in pixels.
QV_API QFont QtFont(const TFont& f);
// The families tried after the asked one, best first.
QV_API const QStringList& CjkFallbackFamilies();
// Registers the fallbacks as substitutes of the usual Chinese face names (once per process).
QV_API void InstallFontSubstitutions();

// 0x00BBGGRR as a QColor; a system colour answers `systemColour`'s value from the palette
// roles it stands for (window, window text, button face), an invalid QColor when unknown.
QV_API QColor QtColor(TColor c);
QV_API bool IsSystemColor(TColor c);

// "Excel文件  (*.xls) | *.xls" (description and pattern pairs separated by "|") as a
// QFileDialog name filter: "Excel文件 (*.xls)", pairs joined by ";;". A pattern list
// "*.a;*.b" becomes "*.a *.b". Empty input answers "".
QV_API QString QtFileFilter(const String& filter);

// User input (a click, an edit): runs inside the application's handling of errors, as
// every event does, then ends Qt's event loop once the application was terminated.
QV_API void QtDispatch(TObject* sender, const std::function<void()>& fn);
// Paint and model calls: an exception goes to the application's default handling
// (HandleException) and the call goes on; no action update pass follows.
QV_API void QtGuard(TObject* sender, const std::function<void()>& fn);
