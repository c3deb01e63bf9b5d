#include "refhost/book/record_codec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <memory>

#include "platform/rtl/utf8_decode.h"

namespace {

// Runs of plain bytes are appended whole: a grid of tens of thousands of rows is
// millions of fields, nearly all without a byte to escape.
void AppendEscaped(String& out, std::string_view s) {
    size_t plain = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
        out.append(s.data() + plain, i - plain);
        out += '\\';
        out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        plain = i + 1;
    }
    out.append(s.data() + plain, s.size() - plain);
}

String Unescape(std::string_view s) {
    String out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char n = s[++i];
        out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    }
    return out;
}

// The fields of each line, unescaped.
template <class F>
void ForEachLine(std::string_view text, F&& f) {
    std::vector<String> fields;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        fields.clear();
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            fields.push_back(Unescape(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start)));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        f(fields);
        pos = end + 1;
    }
}

int64_t ToInt(const String& s) {
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) throw EParseError("对账记录中的数字“" + s + "”无法读取", "record");
    return v;
}

double ToDouble(std::string_view s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw EParseError("对账记录中的数字“" + String(s) + "”无法读取", "record");
    return v;
}

// A whole number of cents below 10^13 written as std::to_chars writes it, without its
// general search for the shortest digits: such an amount's decimal text has at most 15
// significant digits, so it reads back as itself and no shorter text does. Writes at `text`
// (room for 32) and answers the length; 0 for any other number, and where to_chars would
// write an exponent instead (100000 is "1e+05").
int WriteCents(char* text, double v) {
    if (!(v > -1e13 && v < 1e13) || v == 0) return 0;   // zero: "0" or "-0"
    const double cents = std::nearbyint(v * 100);
    if (cents / 100 != v) return 0;
    const bool negative = cents < 0;
    const auto all = static_cast<uint64_t>(negative ? -cents : cents);
    uint64_t whole = all / 100;
    unsigned frac = static_cast<unsigned>(all % 100);
    const int fracDigits = frac == 0 ? 0 : frac % 10 == 0 ? 1 : 2;
    if (fracDigits == 1) frac /= 10;
    char digits[24];   // the whole part, backwards
    int wholeDigits = 0;
    for (uint64_t w = whole; w != 0; w /= 10) digits[wholeDigits++] = static_cast<char>('0' + w % 10);
    // The scientific form's length: its significant digits, the point, "e±" and two or
    // three exponent digits.
    int significant, exponent;
    if (wholeDigits > 0) {
        exponent = wholeDigits - 1;
        int trailing = 0;
        if (fracDigits == 0)
            while (trailing < wholeDigits - 1 && digits[trailing] == '0') ++trailing;
        significant = wholeDigits - trailing + fracDigits;
    } else {
        exponent = fracDigits == 2 && frac < 10 ? -2 : -1;
        significant = fracDigits == 2 && frac >= 10 ? 2 : 1;
    }
    const int fixedLength = (wholeDigits > 0 ? wholeDigits : 1) + (fracDigits ? 1 + fracDigits : 0);
    const int scientificLength = significant + (significant > 1) + 2 + (exponent >= 100 || exponent <= -100 ? 3 : 2);
    if (fixedLength > scientificLength) return 0;
    int n = 0;
    if (negative) text[n++] = '-';
    if (wholeDigits == 0) text[n++] = '0';
    while (wholeDigits > 0) text[n++] = digits[--wholeDigits];
    if (fracDigits == 2) {
        text[n++] = '.';
        text[n++] = static_cast<char>('0' + frac / 10);
        text[n++] = static_cast<char>('0' + frac % 10);
    } else if (fracDigits == 1) {
        text[n++] = '.';
        text[n++] = static_cast<char>('0' + frac);
    }
    return n;
}

// A double's shortest round-trip text at `p` (room for 32), as std::to_chars writes it.
int WriteShortest(char* p, double v) {
    if (const int n = WriteCents(p, v)) return n;
    return static_cast<int>(std::to_chars(p, p + 32, v).ptr - p);
}

// `tag` and then the number, shortest round-trip form, with no text made in between.
template <class N>
void AppendNumber(String& out, char tag, N n) {
    if constexpr (std::is_same_v<N, double>) {
        char buf[40] = {tag};
        out.append(buf, static_cast<size_t>(1 + WriteShortest(buf + 1, n)));
    } else {
        char buf[48];
        buf[0] = tag;
        const auto r = std::to_chars(buf + 1, buf + sizeof buf, n);
        out.append(buf, static_cast<size_t>(r.ptr - buf));
    }
}

// A value after its cell's text: "" empty, "N" null, "s" the text itself, "S..." another
// text, "i..." an integer, "d..." a double, "b0"/"b1", "t..." a date's day number.
void AppendValue(String& out, const Variant& v, std::string_view text) {
    switch (v.VarType()) {
        case TVarType::Empty: return;
        case TVarType::Null: out += 'N'; return;
        case TVarType::Integer: AppendNumber(out, 'i', v.IntRef()); return;
        case TVarType::Double: AppendNumber(out, 'd', v.DoubleRef()); return;
        case TVarType::Boolean: out += v.BoolRef() ? "b1" : "b0"; return;
        case TVarType::Date: AppendNumber(out, 't', v.AsDouble()); return;
        case TVarType::String:
            if (v.StrRef() == text) {
                out += 's';
            } else {
                out += 'S';
                AppendEscaped(out, v.StrRef());
            }
            return;
    }
}

Variant ValueOf(const String& code, const String& text) {
    if (code.empty()) return Variant();
    const std::string_view rest = std::string_view(code).substr(1);
    switch (code[0]) {
        case 'N': return Variant::Null();
        case 'i': return Variant(ToInt(String(rest)));
        case 'd': return Variant(ToDouble(rest));
        case 'b': return Variant(rest == "1");
        case 't': return Variant(TDateTime(ToDouble(rest)));
        case 's': return Variant(text);
        case 'S': return Variant(String(rest));
        default: throw EParseError("对账记录中的值“" + code + "”无法读取", "record");
    }
}

// Code points of UTF-8 text; a byte that starts no valid sequence counts as one.
std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + static_cast<size_t>(n) > s.size()) {
            out.push_back(c);
            ++i;
            continue;
        }
        char32_t cp = n == 1 ? c : c & (0x7f >> n);
        for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3f);
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

// The stored grid's first line since rows are packed (below); a grid without it is of the
// earlier form, where every cell is two fields, its text and a value code.
constexpr std::string_view kPackedMark = "G2\n";

// A packed row is "R0" or "R1" (highlighted) and one field per cell:
//   digits  a number without its text, a whole number of cents (WriteCentsDigits)
//   ""      no text, no value
//   "!"     no text, a null value
//   "=..."  a text and the same text as its value
//   "&..."  any other text, and in the next field its value's code (AppendValue)
//   "^"     the same cell as the one before it in the row
//   "-"     a difference: its statement's amount minus its own (RecordDifferenceSources)
// 41.09 is then two bytes where its decimal text was five.
using record_codec_detail::kCentsDigits;
using record_codec_detail::WriteCentsDigits;

// Each byte's place in a 64-character alphabet; -1 for a byte outside it.
constexpr std::array<int8_t, 256> PlacesIn(const char (&alphabet)[65]) {
    std::array<int8_t, 256> v{};
    for (auto& x : v) x = -1;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
    return v;
}
constexpr std::array<int8_t, 256> kDigitValue = PlacesIn(kCentsDigits);

// The number a field of digits holds; false for any other field.
bool ReadCentsDigits(std::string_view s, double& v) {
    if (s.empty() || s.size() > 9) return false;
    uint64_t z = 0;
    for (size_t i = s.size(); i-- > 0;) {
        const int d = kDigitValue[static_cast<unsigned char>(s[i])];
        if (d < 0) return false;
        z = z << 6 | static_cast<uint64_t>(d);
    }
    const auto c = static_cast<int64_t>(z >> 1) ^ -static_cast<int64_t>(z & 1);
    if (c <= -1000000000000000 || c >= 1000000000000000) return false;
    v = static_cast<double>(c) / 100;
    return true;
}

// The packed cell at fields[k], k moved past it (EParseError on a field it did not write).
RecordCell PackedCell(const std::vector<String>& f, size_t& k, const std::vector<RecordCell>& before,
                      const RecordDifferenceSource* source) {
    const String& s = f[k++];
    if (s.empty()) return RecordCell{};
    switch (s[0]) {
        case '-':
            if (s.size() != 1 || !source || source->statement < 0) break;
            {
                const Variant &statement = before[static_cast<size_t>(source->statement)].value,
                              &own = before[static_cast<size_t>(source->own)].value;
                if (statement.VarType() != TVarType::Double || own.VarType() != TVarType::Double) break;
                return RecordCell{String(), Variant(statement.DoubleRef() - own.DoubleRef())};
            }
        case '^':
            if (s.size() != 1 || before.empty()) break;
            return before.back();
        case '!': return RecordCell{String(), Variant::Null()};
        case '=': {
            String text = s.substr(1);
            Variant value(text);
            return RecordCell{std::move(text), std::move(value)};
        }
        case '&': {
            if (k == f.size()) break;
            String text = s.substr(1);
            Variant value = ValueOf(f[k++], text);
            return RecordCell{std::move(text), std::move(value)};
        }
        default: {
            double v = 0;
            if (ReadCentsDigits(s, v)) return RecordCell{String(), Variant(v)};
        }
    }
    throw EParseError("对账记录的表格内容无法读取", "record");
}

// A number kept without its text gets the text its field gives it.
void MakeNumberTexts(const std::vector<RecordColumn>& columns, RecordRow& r) {
    for (size_t c = 0; c < columns.size(); ++c) {
        RecordCell& cell = r.cells[c];
        const TVarType t = cell.value.VarType();
        if (!columns[c].numeric || !cell.text.empty() || (t != TVarType::Double && t != TVarType::Integer)) continue;
        if (!columns[c].format.empty()) cell.text = FormatFloat(columns[c].format, cell.value.AsDouble());
        else cell.text = t == TVarType::Integer ? IntToStr(cell.value.IntRef()) : FloatToStr(cell.value.DoubleRef());
    }
}

// The deflated form: "GZ", tab, the text's length, tab, its CRC-32 in hex, a line break,
// then the raw deflate stream in base64 (RFC 4648, with padding, one line).
constexpr std::string_view kDeflatedMark = "GZ\t";
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(String& out, const uint8_t* p, size_t n) {
    const size_t start = out.size();
    out.resize(start + (n + 2) / 3 * 4);
    char* o = out.data() + start;
    size_t i = 0;
    for (; i + 3 <= n; i += 3, o += 4) {
        const uint32_t v = uint32_t{p[i]} << 16 | uint32_t{p[i + 1]} << 8 | p[i + 2];
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = kBase64[(v >> 6) & 63];
        o[3] = kBase64[v & 63];
    }
    if (i < n) {
        const uint32_t v = uint32_t{p[i]} << 16 | (i + 1 < n ? uint32_t{p[i + 1]} << 8 : 0);
        o[0] = kBase64[v >> 18];
        o[1] = kBase64[(v >> 12) & 63];
        o[2] = i + 1 < n ? kBase64[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
}

constexpr std::array<int8_t, 256> kBase64Value = PlacesIn(kBase64);

[[noreturn]] void Unreadable() { throw EParseError("对账记录的表格内容无法读取", "record"); }

std::vector<uint8_t> FromBase64(std::string_view s) {
    if (s.size() % 4 != 0) Unreadable();
    size_t pad = 0;
    if (!s.empty() && s.back() == '=') pad = s[s.size() - 2] == '=' ? 2 : 1;
    std::vector<uint8_t> out(s.size() / 4 * 3 - pad);
    size_t k = 0;
    for (size_t i = 0; i < s.size(); i += 4) {
        const bool last = i + 4 == s.size();
        uint32_t v = 0;
        for (size_t j = 0; j < 4; ++j) {
            const int d = kBase64Value[static_cast<unsigned char>(s[i + j])];
            if (d < 0 && !(last && j >= 4 - pad)) Unreadable();
            v = v << 6 | static_cast<uint32_t>(d < 0 ? 0 : d);
        }
        for (size_t j = 0; j < 3 && k < out.size(); ++j) out[k++] = static_cast<uint8_t>(v >> (16 - 8 * j));
    }
    return out;
}

// The packed text a deflated grid holds.
String InflatedGrid(std::string_view text) {
    text.remove_prefix(kDeflatedMark.size());
    const size_t eol = text.find('\n');
    const size_t tab = text.substr(0, eol).find('\t');
    if (eol == std::string_view::npos || tab == std::string_view::npos) Unreadable();
    uint64_t size = 0;
    uint32_t crc = 0;
    const std::string_view sizeText = text.substr(0, tab), crcText = text.substr(tab + 1, eol - tab - 1);
    if (std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size).ptr != sizeText.data() + sizeText.size() ||
        std::from_chars(crcText.data(), crcText.data() + crcText.size(), crc, 16).ptr != crcText.data() + crcText.size() ||
        sizeText.empty() || crcText.empty())
        Unreadable();
    std::vector<uint8_t> deflated = FromBase64(text.substr(eol + 1));
    // Deflate makes at most 1032 bytes of one; a length beyond that is no grid this wrote.
    if (size > 1032 * static_cast<uint64_t>(deflated.size()) || size > UINT32_MAX) Unreadable();
    String out(static_cast<size_t>(size), '\0');
    inflate_state st;
    isal_inflate_init(&st);
    st.next_in = deflated.data();
    st.avail_in = static_cast<uint32_t>(deflated.size());
    st.next_out = reinterpret_cast<uint8_t*>(out.data());
    st.avail_out = static_cast<uint32_t>(out.size());
    const int r = isal_inflate_stateless(&st);
    if ((r != ISAL_DECOMP_OK && r != ISAL_END_INPUT) || st.avail_out != 0 || st.block_state != ISAL_BLOCK_FINISH ||
        crc32_gzip_refl(0, reinterpret_cast<const uint8_t*>(out.data()), out.size()) != crc)
        Unreadable();
    return out;
}

}  // namespace

String StoredRecordGrid(String text) {
    std::vector<String> pieces;
    pieces.push_back(std::move(text));
    return StoredRecordGrid(std::move(pieces));
}

String StoredRecordGrid(std::vector<String> pieces) {
    size_t size = 0;
    for (const String& p : pieces) size += p.size();
    auto whole = [&] {
        String out = std::move(pieces.front());
        out.reserve(size);
        for (size_t i = 1; i < pieces.size(); ++i) out += pieces[i];
        return out;
    };
    if (pieces.empty()) return String();
    if (size < 4096 || size > UINT32_MAX / 2) return whole();
    // The fastest level: the write the grid waits for is what costs, and level 1 gives
    // a packed grid about a ninth of its size at a gigabyte a second.
    const size_t room = size / 2;
    std::unique_ptr<uint8_t[]> deflated(new uint8_t[room]);
    std::unique_ptr<uint8_t[]> levelBuf(new uint8_t[ISAL_DEF_LVL1_DEFAULT]);
    isal_zstream z;
    isal_deflate_init(&z);
    z.level = 1;
    z.level_buf = levelBuf.get();
    z.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
    z.next_out = deflated.get();
    z.avail_out = static_cast<uint32_t>(room);
    z.flush = NO_FLUSH;
    uint32_t crc = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        String& p = pieces[i];
        z.next_in = reinterpret_cast<uint8_t*>(p.data());
        z.avail_in = static_cast<uint32_t>(p.size());
        const bool last = i + 1 == pieces.size();
        z.end_of_stream = last;
        int r;
        do r = isal_deflate(&z);
        while (r == COMP_OK && z.avail_out != 0 && (z.avail_in != 0 || (last && z.internal_state.state != ZSTATE_END)));
        // Too little gain (the output's room, half the text, ran out): kept as it is.
        if (r != COMP_OK || z.avail_in != 0) return whole();
        crc = crc32_gzip_refl(crc, reinterpret_cast<const uint8_t*>(p.data()), p.size());
    }
    if (z.internal_state.state != ZSTATE_END) return whole();
    char head[48];
    const int n = std::snprintf(head, sizeof head, "GZ\t%zu\t%08x\n", size, crc);
    String out;
    out.reserve(static_cast<size_t>(n) + (z.total_out + 2) / 3 * 4);
    out.append(head, static_cast<size_t>(n));
    AppendBase64(out, deflated.get(), z.total_out);
    return out;
}

std::vector<RecordDifferenceSource> RecordDifferenceSources(const std::vector<RecordColumn>& columns) {
    std::vector<RecordDifferenceSource> out(columns.size());
    auto find = [&](const String& field, size_t before) {
        for (size_t i = 0; i < before; ++i)
            if (columns[i].field == field) return static_cast<int>(i);
        return -1;
    };
    for (size_t c = 0; c < columns.size(); ++c) {
        const String& f = columns[c].field;
        if (f.size() <= 3 || f.compare(f.size() - 3, 3, "_ce") != 0) continue;
        const String measure = f.substr(0, f.size() - 3);
        const int statement = find(measure + "_eas", c), own = find(measure + "_fa", c);
        if (statement >= 0 && own >= 0) out[c] = RecordDifferenceSource{statement, own};
    }
    return out;
}

void AppendRecordNumber(String& out, double v) {
    char buf[32];
    out.append(buf, static_cast<size_t>(WriteShortest(buf, v)));
}

void AppendRecordColumns(String& out, const RecordGrid& grid) {
    out += kPackedMark;
    for (const RecordColumn& c : grid.columns) {
        out += "C\t";
        AppendEscaped(out, c.field);
        out += '\t';
        AppendEscaped(out, c.title);
        out += '\t' + std::to_string(c.align) + (c.visible ? "\t1" : "\t0") + (c.numeric ? "\t1\t" : "\t0\t");
        AppendEscaped(out, c.format);
        out += '\n';
    }
    for (const auto& line : grid.header)
        for (const RecordHeaderCell& h : line) {
            out += "H\t" + std::to_string(h.row) + '\t' + std::to_string(h.column) + '\t' + std::to_string(h.span) + '\t';
            AppendEscaped(out, h.text);
            out += '\n';
        }
}

void AppendRecordCell(String& out, std::string_view text, const Variant& value) {
    switch (value.VarType()) {
        case TVarType::Double:
            // Most cells of a grid: an amount kept without its text, as its cents.
            if (text.empty()) {
                char buf[16];
                buf[0] = '\t';
                if (const int n = WriteCentsDigits(buf + 1, value.DoubleRef())) {
                    out.append(buf, static_cast<size_t>(1 + n));
                    return;
                }
            }
            break;
        case TVarType::Empty:
            if (text.empty()) {
                out += '\t';
                return;
            }
            break;
        case TVarType::Null:
            if (text.empty()) {
                out += "\t!";
                return;
            }
            break;
        case TVarType::String:
            if (value.StrRef() == text) {
                out += "\t=";
                AppendEscaped(out, text);
                return;
            }
            break;
        default: break;
    }
    out += "\t&";
    AppendEscaped(out, text);
    out += '\t';
    AppendValue(out, value, text);
}

String EncodeRecordGrid(const RecordGrid& grid) {
    String out;
    AppendRecordColumns(out, grid);
    const std::vector<RecordDifferenceSource> differences = RecordDifferenceSources(grid.columns);
    for (const RecordRow& r : grid.rows) {
        RecordRowWriter row(out, r.highlighted);
        for (size_t c = 0; c < r.cells.size(); ++c) {
            const RecordCell& cell = r.cells[c];
            const RecordDifferenceSource d = c < differences.size() ? differences[c] : RecordDifferenceSource{};
            if (d.statement >= 0 && cell.text.empty() && cell.value.VarType() == TVarType::Double &&
                r.cells[static_cast<size_t>(d.statement)].value.VarType() == TVarType::Double &&
                r.cells[static_cast<size_t>(d.own)].value.VarType() == TVarType::Double)
                row.Difference(cell.value.DoubleRef(), r.cells[static_cast<size_t>(d.statement)].value.DoubleRef(),
                               r.cells[static_cast<size_t>(d.own)].value.DoubleRef());
            else
                row.Cell(cell.text, cell.value);
        }
        row.End();
    }
    return out;
}

RecordGrid DecodeRecordGrid(std::string_view text) {
    if (text.substr(0, kDeflatedMark.size()) == kDeflatedMark) {
        const String inflated = InflatedGrid(text);
        // Only a packed grid is kept deflated.
        if (inflated.substr(0, kPackedMark.size()) != kPackedMark) Unreadable();
        return DecodeRecordGrid(inflated);
    }
    RecordGrid grid;
    std::vector<RecordDifferenceSource> differences;
    const bool packed = text.substr(0, kPackedMark.size()) == kPackedMark;
    if (packed) text.remove_prefix(kPackedMark.size());
    ForEachLine(text, [&](std::vector<String>& f) {
        if (f[0] == "C" && f.size() == 7) {
            grid.columns.push_back(RecordColumn{f[1], f[2], static_cast<int>(ToInt(f[3])), f[4] == "1", f[5] == "1", f[6]});
        } else if (f[0] == "H" && f.size() == 5) {
            const auto row = static_cast<size_t>(ToInt(f[1]));
            if (grid.header.size() <= row) grid.header.resize(row + 1);
            grid.header[row].push_back(
                RecordHeaderCell{f[4], static_cast<int>(row), static_cast<int>(ToInt(f[2])), static_cast<int>(ToInt(f[3]))});
        } else if (packed && (f[0] == "R0" || f[0] == "R1")) {
            RecordRow& r = grid.rows.emplace_back();
            r.highlighted = f[0] == "R1";
            r.cells.reserve(grid.columns.size());
            if (differences.size() != grid.columns.size()) differences = RecordDifferenceSources(grid.columns);
            size_t k = 1;
            for (size_t c = 0; c < grid.columns.size(); ++c) {
                if (k == f.size()) throw EParseError("对账记录的表格内容无法读取", "record");
                r.cells.push_back(PackedCell(f, k, r.cells, &differences[c]));
            }
            if (k != f.size()) throw EParseError("对账记录的表格内容无法读取", "record");
            MakeNumberTexts(grid.columns, r);
        } else if (!packed && f[0] == "R" && f.size() == 2 + 2 * grid.columns.size()) {
            RecordRow& r = grid.rows.emplace_back();
            r.highlighted = f[1] == "1";
            r.cells.reserve(grid.columns.size());
            for (size_t c = 0; c < grid.columns.size(); ++c)
                r.cells.push_back(RecordCell{f[2 + 2 * c], ValueOf(f[3 + 2 * c], f[2 + 2 * c])});
            MakeNumberTexts(grid.columns, r);
        } else {
            throw EParseError("对账记录的表格内容无法读取", "record");
        }
    });
    return grid;
}

String EncodeRecordSums(const std::vector<RecordSum>& sums) {
    String out;
    for (const RecordSum& s : sums) {
        AppendEscaped(out, s.field);
        out += '\t';
        AppendEscaped(out, s.title);
        out += '\t' + std::to_string(s.sum) + '\n';
    }
    return out;
}

std::vector<RecordSum> DecodeRecordSums(std::string_view text) {
    std::vector<RecordSum> out;
    ForEachLine(text, [&](std::vector<String>& f) {
        if (f.size() != 3) throw EParseError("对账记录的差额合计无法读取", "record");
        out.push_back(RecordSum{f[0], f[1], ToInt(f[2])});
    });
    return out;
}

void AppendLikelyMatch(String& out, std::string_view statementName, const std::vector<String>& ledgerNames) {
    AppendEscaped(out, statementName);
    for (const String& n : ledgerNames) {
        out += '\t';
        AppendEscaped(out, n);
    }
    out += '\n';
}

String EncodeLikelyMatches(const std::vector<LikelyMatch>& matches) {
    String out;
    for (const LikelyMatch& m : matches) AppendLikelyMatch(out, m.statementName, m.ledgerNames);
    return out;
}

std::vector<LikelyMatch> DecodeLikelyMatches(std::string_view text) {
    std::vector<LikelyMatch> out;
    ForEachLine(text, [&](std::vector<String>& f) {
        out.push_back(LikelyMatch{f[0], std::vector<String>(f.begin() + 1, f.end())});
    });
    return out;
}

String FoldName(std::string_view name) {
    String out;
    for (char32_t cp : CodePoints(name)) {
        if (cp == 0x3000) cp = ' ';
        else if (cp >= 0xff01 && cp <= 0xff5e) cp = cp - 0xff01 + 0x21;
        if (cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xa0) continue;
        if (cp >= 'A' && cp <= 'Z') cp = cp - 'A' + 'a';
        qv::utf8::Append(out, static_cast<uint32_t>(cp));
    }
    return out;
}

namespace {

// Levenshtein distance in code points.
size_t Distance(const std::u32string& x, const std::u32string& y) {
    std::vector<size_t> prev(y.size() + 1), cur(y.size() + 1);
    for (size_t j = 0; j <= y.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= y.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[y.size()];
}

std::u32string CodePointText(std::string_view s) {
    const std::vector<char32_t> cps = CodePoints(s);
    return std::u32string(cps.begin(), cps.end());
}

}  // namespace

size_t EditDistance(std::string_view a, std::string_view b) { return Distance(CodePointText(a), CodePointText(b)); }

std::vector<String> ClosestNames(std::string_view name, const std::vector<String>& candidates, size_t maxDistance) {
    return ClosestNameIndex(candidates, maxDistance).Find(name);
}

namespace {

std::u32string FoldedCodePoints(std::string_view name) { return CodePointText(FoldName(name)); }

// The hashes of every text left by deleting up to `deletions` code points of `s`, each
// once. Equal hashes of unequal forms only add a comparison: the distance decides.
void FormHashes(const std::u32string& s, size_t deletions, std::vector<uint32_t>& out) {
    out.clear();
    std::vector<size_t> gone;   // the deleted positions, ascending
    auto hash = [&] {
        uint64_t h = 0x9E3779B97F4A7C15ull;
        size_t g = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            if (g < gone.size() && gone[g] == i) { ++g; continue; }
            h = (h ^ s[i]) * 0xFF51AFD7ED558CCDull;
        }
        out.push_back(static_cast<uint32_t>((h ^ (h >> 29)) >> 32));
    };
    auto walk = [&](auto& self, size_t from) -> void {
        hash();
        if (gone.size() == deletions) return;
        for (size_t i = from; i < s.size(); ++i) {
            gone.push_back(i);
            self(self, i + 1);
            gone.pop_back();
        }
    };
    walk(walk, 0);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace

ClosestNameIndex::ClosestNameIndex(std::vector<String> candidates, size_t maxDistance)
    : candidates_(std::move(candidates)), maxDistance_(maxDistance) {
    folded_.reserve(candidates_.size());
    std::vector<uint64_t> all;
    std::vector<uint32_t> hashes;
    for (size_t k = 0; k < candidates_.size(); ++k) {
        folded_.push_back(FoldedCodePoints(candidates_[k]));
        FormHashes(folded_.back(), maxDistance_, hashes);
        for (uint32_t h : hashes) all.push_back(uint64_t{h} << 32 | static_cast<uint32_t>(k));
    }
    // About one form per bucket; filed by counting, in the candidates' order.
    int bits = 1;
    while (bits < 24 && (size_t{1} << bits) < all.size()) ++bits;
    shift_ = 32 - bits;
    bucket_.assign((size_t{1} << bits) + 1, 0);
    for (uint64_t f : all) ++bucket_[(f >> 32 >> shift_) + 1];
    for (size_t b = 1; b < bucket_.size(); ++b) bucket_[b] += bucket_[b - 1];
    forms_.resize(all.size());
    std::vector<uint32_t> next(bucket_.begin(), bucket_.end() - 1);
    for (uint64_t f : all) forms_[next[f >> 32 >> shift_]++] = f;
}

std::vector<String> ClosestNameIndex::Find(std::string_view name) const {
    if (candidates_.empty()) return {};   // nothing can be near, and folding `name` costs
    const std::u32string folded = FoldedCodePoints(name);
    std::vector<uint32_t> hashes;
    FormHashes(folded, maxDistance_, hashes);
    std::vector<uint32_t> near;
    for (uint32_t h : hashes) {
        const uint32_t b = h >> shift_;
        for (uint32_t i = bucket_[b]; i < bucket_[b + 1]; ++i)
            if ((forms_[i] >> 32) == h) near.push_back(static_cast<uint32_t>(forms_[i]));
    }
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    std::vector<String> out;
    size_t best = maxDistance_ + 1;
    for (uint32_t k : near) {
        const size_t d = Distance(folded, folded_[k]);
        if (d < best) {
            best = d;
            out.clear();
        }
        if (d == best && d <= maxDistance_) out.push_back(candidates_[k]);
    }
    return out;
}
