/*
 * Builds one reconciliation record's sign-off sheet as a single HTML string and prints it as a
 * PDF. WriteRecordReport makes sure a Qt application exists, opens a QSaveFile, lets QTextDocument
 * lay out what Html returns and sends the pages through QPdfWriter into that file. The target path
 * changes at the final commit, so the steps before it can throw without harming an older PDF. Html
 * works from the stored record alone and reads nothing from the book.
 */
#include "refhost/qt/records_report.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include <algorithm>
#include <cerrno>
#include <memory>


#include "platform/rtl/sysutils.h"
#include "refhost/book/record_compare.h"

namespace {

QString Q(const String& s) { return QString::fromStdString(s); }
// Escapes &, < and >, so a value such as "A<B" prints as written instead of being parsed as a tag
// by setHtml.
QString H(const String& s) { return Q(s).toHtmlEscaped(); }

// The Chinese font the package recommends, when the machine has it; else Qt's choice.
QString ChineseFamily() {
    // The order is the preference: the first installed family wins. The font database needs a
    // QGuiApplication, which WriteRecordReport provides before calling this.
    for (const char* f : {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans CJK SC"})
        if (QFontDatabase::hasFamily(f)) return f;
    return QString();
}

String Dates(const ReconciliationRecord& r) {
    return r.dateFrom == r.dateTo ? r.dateFrom : r.dateFrom + " 至 " + r.dateTo;
}

// The title the export carries: the view's report name and its dates.
String ReportTitle(const ReconciliationRecord& r) {
    return "财务对账--" + RecordViewTitle(r.view) + "[日期：" + (r.dateFrom == r.dateTo ? r.dateFrom : r.dateFrom + "~" + r.dateTo) + "]";
}

QString Html(const ReconciliationRecord& r, bool allRows) {
    QString h;
    h += "<html><body>";
    h += "<h2 align=\"center\">" + H(ReportTitle(r)) + "</h2>";
    h += "<p align=\"center\">对账记录第 " + QString::number(r.id) + " 号 · 签核单</p>";
    // Appends straight to h through the reference capture, so a call has to stand between the
    // lines that open and close a table.
    auto row = [&](const char* name, const String& value) {
        h += "<tr><td width=\"34%\"><b>" + QString::fromUtf8(name) + "</b></td><td>" + H(value) + "</td></tr>";
    };
    String codes;
    // The separator goes before every code but the first: A and B give "A，B".
    for (size_t i = 0; i < r.accounts.size(); ++i) codes += (i ? "，" : "") + r.accounts[i];
    h += "<h3>对账输入</h3><table width=\"100%\" cellpadding=\"2\">";
    row("账套", codes);
    row("日期", Dates(r));
    row("对账单", r.statementName);
    row("对账单SHA-256", r.statementSha256);
    row("对账单大小", std::to_string(r.statementSize) + " 字节，修改于 " + r.statementMtime);
    row("账簿装载序号", std::to_string(r.loadSerial));
    h += "</table>";
    h += "<h3>对账结果</h3><table width=\"100%\" cellpadding=\"2\">";
    row("行数", std::to_string(r.rowCount));
    row("有差异的行数", std::to_string(r.diffCount));
    for (const RecordSum& s : r.sums) {
        String title = s.title;
        // A '|' in a column title marks a line break for the grid's heading; here it becomes a
        // space to keep the title on one line.
        for (char& c : title)
            if (c == '|') c = ' ';
        row(("差额合计 " + title).c_str(), qvbook::FormatUnits(s.sum));
    }
    h += "</table>";

    // The rows: the visible columns, the rows with differences (or all).
    const RecordGrid& g = r.grid;
    // A page is narrower than the grid: beyond a dozen columns the sheet keeps the names
    // and the differences.
    std::vector<size_t> shown;
    // shown holds indexes into g.columns, and the same indexes address row.cells below.
    for (size_t i = 0; i < g.columns.size(); ++i)
        if (g.columns[i].visible) shown.push_back(i);
    // Twelve visible columns are all kept; with thirteen, just the key and difference columns
    // among them stay. Looping over shown keeps the grid's order, and a hidden column is not
    // brought back.
    if (shown.size() > 12) {
        const std::vector<size_t> keys = RecordKeyColumns(g), diffs = RecordDifferenceColumns(g);
        std::vector<size_t> narrow;
        for (size_t i : shown)
            if (std::find(keys.begin(), keys.end(), i) != keys.end() || std::find(diffs.begin(), diffs.end(), i) != diffs.end())
                narrow.push_back(i);
        shown = std::move(narrow);
    }
    h += QString("<h3>") + (allRows ? "全部行" : "有差异的行") + "</h3>";
    h += "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"2\" style=\"font-size:7pt\"><tr>";
    for (size_t i : shown) {
        String t = g.columns[i].title;
        for (char& c : t)
            if (c == '|') c = ' ';
        // True when the field name starts with "vc_". It sets the heading's width and nothing
        // else; RecordKeyColumns makes its own choice above.
        const bool key = g.columns[i].field.rfind("vc_", 0) == 0;
        h += QString(key ? "<th width=\"18%\">" : "<th>") + H(t) + "</th>";
    }
    h += "</tr>";
    const std::vector<size_t> diffs = RecordDifferenceColumns(g);
    size_t listed = 0;
    // Inside this loop row is the grid row and hides the lambda of the same name, which is used
    // again after it.
    for (const RecordRow& row : g.rows) {
        bool differs = false;
        // diffs comes from the whole grid, so the test does not depend on which columns are
        // printed. An empty or null cell counts as no difference and is ruled out before AsDouble
        // is called.
        for (size_t d : diffs) differs = differs || (!row.cells[d].value.IsEmptyOrNull() && row.cells[d].value.AsDouble() != 0);
        if (!allRows && !differs) continue;
        ++listed;
        h += row.highlighted ? "<tr bgcolor=\"#ffff99\">" : "<tr>";
        for (size_t i : shown)
            h += QString("<td") + (g.columns[i].align == 1 ? " align=\"right\"" : "") + ">" + H(row.cells[i].text) + "</td>";
        h += "</tr>";
    }
    h += "</table>";
    // With allRows set, this appears just when the grid has no rows.
    if (listed == 0) h += "<p>（没有差异）</p>";

    if (!r.matches.empty()) {
        h += "<h3>未匹配的对账单账套及可能对应的账套</h3><table width=\"100%\" cellpadding=\"2\">";
        for (const LikelyMatch& m : r.matches) {
            String names;
            for (size_t i = 0; i < m.ledgerNames.size(); ++i) names += (i ? "、" : "") + m.ledgerNames[i];
            row(m.statementName.c_str(), names.empty() ? String("（没有相近的账套）") : "可能是 " + names);
        }
        h += "</table>";
    }

    h += "<h3>对账与签核</h3><table width=\"100%\" cellpadding=\"2\">";
    row("对账人", r.login + (r.role.empty() ? String() : "（数据库角色 " + r.role + "）") + "，" + r.machine);
    row("对账时间", r.started + " 至 " + r.finished);
    // An unsigned record gets ruled blanks in place of the signer and time.
    if (r.signoff) {
        row("签核人", r.signoff->signer);
        row("签核时间", r.signoff->signedAt);
        row("签核意见", r.signoff->note);
    } else {
        row("签核人", "______________________");
        row("签核时间", "______________________");
        row("签核意见", "");
    }
    h += "</table>";
    h += "<p style=\"font-size:7pt\">qvhost " + H(r.hostVersion) + (r.hostCommit.empty() ? "" : " (" + H(r.hostCommit) + ")") + "</p>";
    h += "</body></html>";
    return h;
}

}  // namespace

void WriteRecordReport(const ReconciliationRecord& record, const String& path, bool allRows) {
    // Declared first so that it is destroyed last, after the file, writer and document that may
    // need the application.
    std::unique_ptr<QGuiApplication> own;
    if (!QCoreApplication::instance()) {
        // Without a display the default platform plugin could fail to start, so "offscreen" is
        // chosen unless the environment already names one.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv for its whole life, hence the statics.
        static int argc = 1;
        static char name[] = "qvhost";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<QGuiApplication>(argc, argv);
    }
    // QSaveFile writes a temporary file of its own beside the target and renames it over the
    // target only on commit; a failure removes that file alone and leaves the target as it was.
    QSaveFile file(Q(path));
    // Cleared so that a value left by an earlier call is not reported as the cause. If it is still
    // 0 after a failed open, Qt's own text is used.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const int err = errno;   // the cause of the failed open(), which Qt only words in English
        throw Exception("无法写入PDF文件“" + path + "”：" + (err ? OSErrorText(err) : file.errorString().toStdString()));
    }
    {
        // This scope destroys the writer before the size check and commit look at the file.
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(Q("对账记录第 " + std::to_string(record.id) + " 号"));
        pdf.setCreator("qvhost");
        QTextDocument doc;
        QFont font(ChineseFamily());
        font.setPointSizeF(9);
        doc.setDefaultFont(font);
        doc.setHtml(Html(record, allRows));
        doc.print(&pdf);
    }
    // Nothing was written, so the temporary file is dropped and the target stays as it was.
    if (file.size() == 0) {
        file.cancelWriting();
        throw Exception("无法写入PDF文件“" + path + "”");
    }
    // QSaveFile remembers a write error, such as a full disk during printing, and commit() then
    // returns false; this is where it reaches the user.
    if (!file.commit()) throw Exception("无法写入PDF文件“" + path + "”：" + file.errorString().toStdString());
}
