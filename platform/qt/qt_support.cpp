/*
 * Converts the platform's fonts, colours and file filters to their Qt forms, and runs callbacks
 * that come in from Qt inside catch-all handlers. The fallback family list is shared by QtFont and
 * the substitution table, so both try the same faces in the same order. QtDispatch and QtGuard
 * both report through the application's HandleException, but only QtDispatch goes through
 * HandleEvent first and may quit the event loop afterwards.
 */
#include "platform/qt/qt_support.h"

#include <QApplication>
#include <QPalette>
#include <QStringList>

#include "platform/vcl/application.h"

const QStringList& CjkFallbackFamilies() {
    static const QStringList families{"SimSun", "NSimSun", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                      "Noto Sans SC", "Droid Sans Fallback", "AR PL UMing CN"};
    return families;
}

void InstallFontSubstitutions() {
    static bool done = false;
    if (done) return;
    done = true;
    for (const char* face : {"宋体", "新宋体", "SimSun", "NSimSun", "Tahoma", "MS Sans Serif"})
        QFont::insertSubstitutions(QString::fromUtf8(face), CjkFallbackFamilies());
}

QFont QtFont(const TFont& f) {
    QFont q;
    QStringList families{QtStr(f.Name)};
    families.append(CjkFallbackFamilies());
    q.setFamilies(families);
    // The sign of Height is dropped, so -16 and 16 both give 16 pixels; 0 becomes 12 because Qt
    // refuses a pixel size of zero.
    q.setPixelSize(f.Height == 0 ? 12 : (f.Height < 0 ? -f.Height : f.Height));
    return q;
}

bool IsSystemColor(TColor c) { return (static_cast<uint32_t>(c) & 0xFF000000u) == 0xFF000000u; }

QColor QtColor(TColor c) {
    if (IsSystemColor(c)) {
        const QPalette pal = QApplication::palette();
        switch (c & 0xFF) {
        case clWindow & 0xFF: return pal.color(QPalette::Base);
        case clWindowText & 0xFF: return pal.color(QPalette::Text);
        case clBtnFace & 0xFF: return pal.color(QPalette::Button);
        default: return {};
        }
    }
    // Red sits in the lowest byte: 0x000080FF gives red 255, green 128, blue 0.
    const auto u = static_cast<uint32_t>(c);
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}

QString QtFileFilter(const String& filter) {
    const QStringList parts = QtStr(filter).split('|');
    QStringList out;
    // A last part without a partner is dropped: "A|*.a|B" yields only "A (*.a)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString desc = parts[i].simplified();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        // Trimming can leave blank entries, as in "*.a; "; a pair with no pattern left is skipped.
        patterns.removeAll(QString());
        if (patterns.isEmpty()) continue;
        // Qt reads the patterns from the last parenthesis; a description that already
        // shows them (as Windows filters usually do) keeps only its words in front.
        if (qsizetype open = desc.lastIndexOf('('); open >= 0 && desc.endsWith(')')) desc = desc.left(open).trimmed();
        if (desc.isEmpty()) desc = patterns.join(' ');
        out.append(desc + " (" + patterns.join(' ') + ")");
    }
    return out.join(";;");
}

void QtDispatch(TObject* sender, const std::function<void()>& fn) {
    try {
        Application().HandleEvent(sender, fn);
    } catch (const std::exception& e) {   // a failure of the update pass itself
        Application().HandleException(sender, e);
    } catch (...) {
        Application().HandleException(sender, Exception("Unknown error"));
    }
    // Tested after the handlers, so a callback that terminates the application and then throws
    // still ends the loop.
    if (Application().Terminated() && QCoreApplication::instance()) QCoreApplication::quit();
}

void QtGuard(TObject* sender, const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        // Reporting can itself throw; the inner catch swallows that, since nothing may unwind into
        // Qt.
        try {
            Application().HandleException(sender, e);
        } catch (...) {
        }
    } catch (...) {
        try {
            Application().HandleException(sender, Exception("Unknown error"));
        } catch (...) {
        }
    }
}
