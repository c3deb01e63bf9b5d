/*
 * Lays out UTF-8 text as terminal tables, counting display cells rather than bytes. Cell text goes
 * through the same one-line escaping before it is measured and before it is padded, so the two
 * agree on its width. The column widths are the state the passes share: measuring rows and
 * printing the header only ever widen them, and printing a row just reads them. The header must
 * therefore come after every row has been measured and before the first row is printed, or the
 * columns no longer line up.
 */
#include "refhost/app/text_table.h"

#include <algorithm>

#include "platform/rtl/utf8_decode.h"

namespace {

// Ranges whose characters count as two cells; a code point outside them counts as one. U+4E2D
// falls in 0x4E00 to 0x9FFF and so takes two.
bool Wide(int32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
           (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
           (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

}  // namespace

int DisplayWidth(std::string_view text) {
    int width = 0;
    for (size_t i = 0; i < text.size();) {
        int32_t cp = 0;
        // A negative cp marks a broken sequence. Its length is then ignored and the scan moves on
        // by a single byte, so decoding can pick up again at the next one.
        const size_t len = qv::utf8::Decode(text, i, cp);
        if (cp < 0) {   // each byte of a broken sequence shows as one cell
            ++width;
            ++i;
            continue;
        }
        i += len;
        if (cp >= 0x300 && cp <= 0x36F) continue;   // combining marks take no cell
        width += Wide(cp) ? 2 : 1;
    }
    return width;
}

namespace {

// `text` with its control characters escaped; `blank` ones become a blank instead.
String Escaped(std::string_view text, std::string_view blank) {
    String out;
    out.reserve(text.size());
    char buf[8];
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            // Tested before the line break's own case: OneLine lists \n as blank and gets a space,
            // while TerminalText passes an empty list and keeps the break.
            if (blank.find(static_cast<char>(b)) != std::string_view::npos) {
                out += ' ';
            } else if (b == '\n') {
                out += '\n';
            } else {
                std::snprintf(buf, sizeof buf, "\\x%02x", b);
                out += buf;
            }
            ++i;
            continue;
        }
        // UTF-8 writes these as C2 followed by 80 to 9F. C2 A0, the no-break space, is outside
        // that range and is copied as it is.
        if (b == 0xC2 && i + 1 < text.size()) {   // U+0080 to U+009F: the C1 controls
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            if (b1 >= 0x80 && b1 <= 0x9F) {
                std::snprintf(buf, sizeof buf, "\\u%04x", b1);
                out += buf;
                i += 2;
                continue;
            }
        }
        // Bytes of other multi-byte characters pass one at a time, so their sequences come out
        // unchanged.
        out += static_cast<char>(b);
        ++i;
    }
    return out;
}

}  // namespace

String TerminalText(std::string_view text) { return Escaped(text, {}); }

String OneLine(std::string_view text) { return Escaped(text, "\t\r\n"); }

// The gap never goes below zero, so text that is too wide gets no blanks and is not cut. When
// centring, an odd blank goes to the right: four cells in a width of 7 leave a gap of 3, one
// before and two after.
String Pad(std::string_view text, int width, CellAlign align) {
    const int gap = std::max(0, width - DisplayWidth(text));
    int left = 0;
    if (align == CellAlign::Right) left = gap;
    else if (align == CellAlign::Center) left = gap / 2;
    return String(static_cast<size_t>(left), ' ') + String(text) + String(static_cast<size_t>(gap - left), ' ');
}

// Rows may differ in length: a longer one adds columns, a shorter one leaves the rest untouched.
void TextTable::Measure(const std::vector<String>& cells) {
    if (width_.size() < cells.size()) width_.resize(cells.size(), 0);
    for (size_t c = 0; c < cells.size(); ++c) width_[c] = std::max(width_[c], DisplayWidth(OneLine(cells[c])));
}

namespace {
constexpr int kGap = 2;
}

void TextTable::PrintHeader(std::FILE* out) {
    // Columns that have an alignment but no measured cell still get a place, starting at width 0.
    if (width_.size() < align.size()) width_.resize(align.size(), 0);
    const size_t columns = width_.size();
    std::vector<int>& width = width_;
    // Single header cells first, then spans widen their columns when they need more.
    for (const auto& line : header)
        for (const auto& h : line)
            if (h.span == 1 && h.column >= 0 && static_cast<size_t>(h.column) < columns)
                width[static_cast<size_t>(h.column)] =
                    std::max(width[static_cast<size_t>(h.column)], DisplayWidth(OneLine(h.text)));
    // The width a spanning caption can fill: its columns plus the gaps between them, but not the
    // gap after the last one.
    auto spanWidth = [&](int first, int span) {
        int w = 0;
        for (int c = first; c < first + span && static_cast<size_t>(c) < columns; ++c) w += width[static_cast<size_t>(c)];
        return w + kGap * (span - 1);
    };
    for (const auto& line : header)
        for (const auto& h : line)
            if (h.span > 1 && h.column >= 0 && static_cast<size_t>(h.column + h.span) <= columns) {
                // Spread what the caption needs over its columns, the rest to the last ones.
                const int need = DisplayWidth(OneLine(h.text)) - spanWidth(h.column, h.span);
                // A caption needing 5 more cells over 3 columns gives each 5 / 3 = 1, and the last
                // 5 % 3 = 2 columns one more: 1, 2 and 2.
                for (int k = 0; need > 0 && k < h.span; ++k)
                    width[static_cast<size_t>(h.column + k)] += need / h.span + (k >= h.span - need % h.span ? 1 : 0);
            }

    // As wide as the "* " or blanks that PrintRow puts first, so header and rows start in the same
    // cell.
    const String marker = "  ";
    for (const auto& line : header) {
        String text = marker;
        int at = 0;   // the next column to write
        for (const auto& h : line) {
            // The cells of a line must be in ascending column order: one that starts before the
            // next free column, or past the last, is left out.
            if (h.column < at || static_cast<size_t>(h.column) >= columns) continue;
            for (; at < h.column; ++at) text += String(static_cast<size_t>(width[static_cast<size_t>(at)] + kGap), ' ');
            // A span reaching past the last column is cut to the columns that exist.
            const int span = std::min<int>(h.span, static_cast<int>(columns) - h.column);
            CellAlign a = span > 1 ? CellAlign::Center
                                   : (static_cast<size_t>(h.column) < align.size() ? align[static_cast<size_t>(h.column)]
                                                                                   : CellAlign::Left);
            text += Pad(OneLine(h.text), spanWidth(h.column, span), a) + String(kGap, ' ');
            at = h.column + span;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::fprintf(out, "%s\n", text.c_str());
    }
    if (!header.empty()) {
        String rule = marker;
        for (size_t c = 0; c < columns; ++c) {
            rule += String(static_cast<size_t>(width[c]), '-');
            if (c + 1 < columns) rule += String(kGap, ' ');
        }
        std::fprintf(out, "%s\n", rule.c_str());
    }
}

// Cells beyond the known columns are dropped and missing ones print as blanks.
void TextTable::PrintRow(std::FILE* out, const std::vector<String>& cells, bool marked, bool colour) const {
    const size_t columns = width_.size();
    String text = marked ? "* " : "  ";
    for (size_t c = 0; c < columns; ++c) {
        text += Pad(c < cells.size() ? OneLine(cells[c]) : String(), width_[c], c < align.size() ? align[c] : CellAlign::Left);
        if (c + 1 < columns) text += String(kGap, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // The colour codes are added after the cells were escaped, so they reach the terminal intact.
    // Trailing blanks are already gone, so the background ends with the text.
    if (colour && marked)
        std::fprintf(out, "\x1b[30;43m%s\x1b[0m\n", text.c_str());
    else
        std::fprintf(out, "%s\n", text.c_str());
}

void TextTable::Print(std::FILE* out, bool colour) {
    for (const auto& r : rows) Measure(r.cells);
    PrintHeader(out);
    for (const auto& r : rows) PrintRow(out, r.cells, r.marked, colour);
}
