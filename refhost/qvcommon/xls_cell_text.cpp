#include "refhost/qvcommon/xls_reader.h"

#include <cmath>
#include <cstdio>

#include "platform/rtl/datetime.h"

namespace {

const TFormatSettings kPlain{'.', 0};

// A number cell reads as the field text of the host's platform: 15 significant digits,
// so that binary noise of a ledger's sums (0.1 + 0.2) reads as the amount it stands for.
void NumberTextTo(double x, String& out) {
    if (!std::isfinite(x)) { out.assign("#NUM!"); return; }
    FloatToStrFInto(out, x, ffGeneral, 15, 0, kPlain);
}

}  // namespace

String XlsNumberText(double x) {
    String s;
    NumberTextTo(x, s);
    return s;
}

String XlsDateText(double serial, bool date1904) {
    // Days since 30 December 1899 (the OLE date). The 1900 system counts a 29 February
    // 1900 that never was, so serials before it are one day short.
    if (!std::isfinite(serial) || serial < 0) return XlsNumberText(serial);
    // To the nearest second first, so that 23:59:59.6 is the next day's midnight.
    double day = std::floor(serial);
    long long secs = std::llround((serial - day) * 86400.0);
    if (secs >= 86400) { secs -= 86400; day += 1; }
    const double time = static_cast<double>(secs) / 86400.0;
    // A serial below one day is a time of day (a time cell, or an ISO time alone).
    if (day == 0 && secs) return DateTimeToStr(TDateTime(time)).substr(11);
    if (date1904) {
        day += 1462;
    } else if (day == 60) {
        return secs ? "1900-02-29" + DateTimeToStr(TDateTime(1 + time)).substr(10) : "1900-02-29";
    } else if (day >= 1 && day < 60) {
        day += 1;
    }
    if (day > 2958465) return XlsNumberText(serial);   // after 9999-12-31
    return DateTimeToStr(TDateTime(day + time));
}

bool XlsBuiltinDateFormat(uint16_t ifmt) {
    // 14-22 dates and times; 45-47 times; 27-36 and 50-58 the East Asian date forms.
    return (ifmt >= 14 && ifmt <= 22) || (ifmt >= 45 && ifmt <= 47) || (ifmt >= 27 && ifmt <= 36) ||
           (ifmt >= 50 && ifmt <= 58);
}

bool IsDateFormatText(std::string_view f) {
    for (size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        switch (c) {
            case '"': {
                size_t j = f.find('"', i + 1);
                if (j == std::string_view::npos) return false;
                i = j;
                break;
            }
            case '[': {
                size_t j = f.find(']', i + 1);
                if (j == std::string_view::npos) return false;
                i = j;
                break;
            }
            case '\\': case '_': case '*':
                ++i;   // the next character is a literal, a padding width or a fill
                break;
            case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
                return true;
            default:
                break;
        }
    }
    return false;
}

namespace {

const char* ErrorText(uint8_t code) {
    switch (code) {
        case 0x00: return "#NULL!";
        case 0x07: return "#DIV/0!";
        case 0x0F: return "#VALUE!";
        case 0x17: return "#REF!";
        case 0x1D: return "#NAME?";
        case 0x24: return "#NUM!";
        case 0x2A: return "#N/A";
        case 0x2B: return "#GETTING_DATA";
        default: return "#ERROR!";
    }
}

}  // namespace

void XlsWorkbook::CellTextTo(const XlsCell& c, String& out) const {
    switch (c.kind) {
        case XlsCellKind::Number:
            if (c.xf < xfIsDate.size() && xfIsDate[c.xf]) out = XlsDateText(c.number, date1904);
            else NumberTextTo(c.number, out);
            return;
        case XlsCellKind::Text:
            if (c.text < strings.size()) out.assign(strings[c.text]);
            else out.clear();
            return;
        case XlsCellKind::EmptyText: out.clear(); return;
        case XlsCellKind::Boolean: out.assign(c.code ? "TRUE" : "FALSE"); return;
        case XlsCellKind::Error: out.assign(ErrorText(c.code)); return;
        case XlsCellKind::NumberText: out.assign(numberTexts, c.text, c.code); return;
    }
    out.clear();
}

std::string_view XlsWorkbook::CellTextView(const XlsCell& c, XlsTextScratch& scratch) const {
    if (c.kind == XlsCellKind::Text && c.text < strings.size()) return strings[c.text];
    // A kept number text is viewed where it lies, but for the last few: a view's reader
    // may read 14 bytes from its start.
    if (c.kind == XlsCellKind::NumberText && uint64_t{c.text} + 16 <= numberTexts.size())
        return {numberTexts.data() + c.text, c.code};
    if (c.kind == XlsCellKind::Number && !(c.xf < xfIsDate.size() && xfIsDate[c.xf]))
        if (const size_t n = FloatToStrFChars(scratch.chars, c.number, 15, kPlain)) return {scratch.chars, n};
    CellTextTo(c, scratch.text);
    return scratch.text;
}

String XlsWorkbook::CellText(const XlsCell& c) const {
    String s;
    CellTextTo(c, s);
    return s;
}

bool XlsWorkbook::IsBlank(const XlsCell& c) const {
    if (c.kind == XlsCellKind::EmptyText) return true;
    if (c.kind == XlsCellKind::Text) return c.text >= strings.size() || strings[c.text].empty();
    return false;
}

const XlsSheet* XlsWorkbook::FindSheet(std::string_view name) const {
    for (const auto& s : sheets)
        if (SameText(s.name, name)) return &s;
    return nullptr;
}
