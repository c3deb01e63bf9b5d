#include "refhost/qvcommon/xlsx_reader.h"

#include <sys/stat.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_map>

#include "platform/rtl/datetime.h"
#include "platform/rtl/utf8_decode.h"
#include "refhost/qvcommon/cfb.h"
#include "refhost/qvcommon/xls_text.h"
#include "refhost/qvcommon/xml_scan.h"

EXlsxError::~EXlsxError() = default;

namespace {
void MendInPlace(std::string& s);
}

String MendUtf8(String s) {
    MendInPlace(s);
    return s;
}

String ClipText(std::string_view s, size_t max) {
    size_t i = 0, chars = 0;
    while (i < s.size() && chars < max) {
        ++i;
        while (i < s.size() && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) ++i;
        ++chars;
    }
    return i < s.size() ? String(s.substr(0, i)) + "…" : String(s);
}

namespace {

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kStrictMainNs = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view kDocRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kStrictDocRelNs = "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";

const std::string kXlsbMessage =
    "这是 Excel 二进制工作簿 (.xlsb)，暂不支持；请在 Excel 中另存为“Excel 工作簿 (*.xlsx)”或"
    "“Excel 97-2003 工作簿 (*.xls)”后再导入";
const std::string kEncryptedMessage = "工作簿已加密（设有打开密码），无法读取；请取消密码后另存，再导入";

[[noreturn]] void Damaged(const std::string& why) { throw EXlsxError(EXlsError::Damaged, "文件已损坏：" + why); }

std::string Quoted(std::string_view part) { return "部件“" + ClipText(part, 80) + "”"; }

// ---------------------------------------------------------------------------------
// Texts

// ST_Xstring: "_xHHHH_" stands for the UTF-16 unit HHHH (a pair of them for a
// character outside the BMP); "_x005F_" is the escape of the underscore itself.
void UnescapeX(std::string& s) {
    size_t i = s.find("_x");
    if (i == std::string::npos) return;
    auto hex4 = [&](size_t at, uint32_t& u) {
        if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return false;
        u = 0;
        for (size_t k = at + 2; k < at + 6; ++k) {
            const char c = s[k];
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else return false;
            u = u * 16 + d;
        }
        return true;
    };
    std::string out(s, 0, i);
    while (i < s.size()) {
        uint32_t u;
        if (s[i] == '_' && hex4(i, u)) {
            i += 7;
            uint32_t low;
            if (u >= 0xD800 && u <= 0xDBFF && hex4(i, low) && low >= 0xDC00 && low <= 0xDFFF) {
                qv::utf8::Append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 7;
            } else {
                qv::utf8::Append(out, u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u);
            }
            continue;
        }
        out.push_back(s[i++]);
    }
    s.swap(out);
}

// Bytes that are no UTF-8 become U+FFFD, so that every text the reader hands on is
// valid UTF-8, as the .xls reader's are.
void MendInPlace(std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    auto valid = [&](size_t at, size_t& len) {
        int32_t cp;
        len = qv::utf8::Decode(s, at, cp);
        return cp >= 0;
    };
    size_t len = 1;
    while (i < n && valid(i, len)) i += len;
    if (i >= n) return;
    std::string out(s, 0, i);
    while (i < n) {
        if (valid(i, len)) {
            out.append(s, i, len);
            i += len;
        } else {
            qv::utf8::Append(out, 0xFFFD);
            ++i;
        }
    }
    s.swap(out);
}

void FinishText(std::string& s) {
    UnescapeX(s);
    MendInPlace(s);
}

bool IsUtf16LE(std::string_view b) { return b.size() >= 2 && static_cast<uint8_t>(b[0]) == 0xFF && static_cast<uint8_t>(b[1]) == 0xFE; }

void RefuseUtf16BE(std::string_view b, std::string_view part) {
    if (b.size() >= 2 && static_cast<uint8_t>(b[0]) == 0xFE && static_cast<uint8_t>(b[1]) == 0xFF)
        throw EXlsxError(EXlsError::Unsupported, Quoted(part) + "是 UTF-16 大端编码，不支持");
}

// A UTF-16LE part's text (after its byte-order mark) as UTF-8. The declaration still
// names UTF-16; the scanner and pugixml ignore it.
std::string Utf16ToUtf8(std::string_view b) {
    std::string utf8;
    uint32_t pending = 0;
    xls::AppendUtf16LE(utf8, reinterpret_cast<const uint8_t*>(b.data()) + 2, (b.size() - 2) / 2, pending);
    xls::FinishUtf16(utf8, pending);
    return utf8;
}

// A part as UTF-8: a UTF-16LE part (with its byte-order mark) is converted.
ZipMember ToUtf8Part(ZipMember bytes, std::string_view part) {
    const std::string_view b = bytes.View();
    if (IsUtf16LE(b)) {
        const std::string utf8 = Utf16ToUtf8(b);
        ZipMember out(utf8.size());
        std::memcpy(out.data(), utf8.data(), utf8.size());
        return out;
    }
    RefuseUtf16BE(b, part);
    return bytes;
}

// A large part's text for the scanner, as it is inflated. Its first two bytes tell a
// UTF-16LE part, which is read whole and converted (no writer of statements writes one).
class PartSource final : public XmlScanner::Source {
public:
    PartSource(std::unique_ptr<ZipArchive::Member> in, std::string_view part) : in_(std::move(in)) {
        while (head_.size() < 2) {
            char c[2];
            const size_t n = in_->Pull(c, 2 - head_.size());
            if (n == 0) break;
            head_.append(c, n);
        }
        RefuseUtf16BE(head_, part);
        if (IsUtf16LE(head_)) {
            std::string all = head_;
            char piece[1 << 16];
            while (const size_t n = in_->Pull(piece, sizeof piece)) all.append(piece, n);
            head_ = Utf16ToUtf8(all);
            in_.reset();
        }
    }

    size_t Pull(char* out, size_t room) override {
        if (at_ < head_.size()) {
            const size_t n = std::min(room, head_.size() - at_);
            std::memcpy(out, head_.data() + at_, n);
            at_ += n;
            return n;
        }
        return in_ ? in_->Pull(out, room) : 0;
    }

private:
    std::unique_ptr<ZipArchive::Member> in_;
    std::string head_;   // bytes pulled before the scanner asked, or a converted part whole
    size_t at_ = 0;
};

// ---------------------------------------------------------------------------------
// Small parts: a pugixml tree, names matched by local name and namespace

std::string_view LocalOf(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view PrefixOf(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view ResolvePrefix(pugi::xml_node n, std::string_view prefix) {
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (; n; n = n.parent())
        if (n.type() == pugi::node_element)
            if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    return {};
}

std::string_view NsOf(pugi::xml_node n) { return ResolvePrefix(n, PrefixOf(n.name())); }

bool Is(pugi::xml_node n, std::string_view ns, std::string_view local) {
    return n.type() == pugi::node_element && LocalOf(n.name()) == local && NsOf(n) == ns;
}

pugi::xml_node Child(pugi::xml_node n, std::string_view ns, std::string_view local) {
    for (pugi::xml_node c : n.children())
        if (Is(c, ns, local)) return c;
    return {};
}

// An attribute of a namespace, whatever its prefix.
pugi::xml_attribute NsAttr(pugi::xml_node n, std::string_view ns, std::string_view local) {
    for (pugi::xml_attribute a : n.attributes()) {
        const std::string_view q = a.name();
        const std::string_view p = PrefixOf(q);
        if (!p.empty() && p != "xmlns" && LocalOf(q) == local && ResolvePrefix(n, p) == ns) return a;
    }
    return {};
}

struct Tree {
    ZipMember text;
    pugi::xml_document doc;
};

void ParseTree(Tree& t, std::string_view part) {
    const pugi::xml_parse_result r =
        t.doc.load_buffer_inplace(t.text.data(), t.text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!r) {
        const size_t at = std::min(static_cast<size_t>(std::max<ptrdiff_t>(r.offset, 0)), t.text.size());
        const TTextPosition place = TextPositionAt(std::string_view(t.text.data(), t.text.size()), at);
        throw EXlsxError(EXlsError::Damaged,
                         "文件已损坏：" + Quoted(part) + "不是格式正确的 XML（第 " + std::to_string(place.line) + " 行：" +
                             r.description() + "）",
                         String(part), at, place.line, place.column);
    }
    if (!t.doc.document_element()) Damaged(Quoted(part) + "没有根元素");
}

// ---------------------------------------------------------------------------------
// Package structure

// Part names as ZIP members: no leading "/", "." and ".." resolved, %XX decoded.
std::string Normalize(std::string_view path) {
    std::vector<std::string> segs;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view seg = path.substr(i, j - i);
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.emplace_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& s : segs) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

std::string PercentDecoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string DirOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

std::string RelsOf(std::string_view part) {
    const size_t slash = part.rfind('/');
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : part.substr(0, slash + 1);
    const std::string_view file = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(dir) + "_rels/" + std::string(file) + ".rels";
}

struct Relationship {
    std::string id, type, target;   // target: a member name
};

bool TypeIs(const std::string& type, std::string_view last) {
    const size_t slash = type.rfind('/');
    return slash != std::string::npos && std::string_view(type).substr(slash + 1) == last;
}

class Package {
public:
    // From the bytes of the package, or from its open file.
    template <class From>
    Package(From from, const XlsxLimits& limits) : zip_(from, limits) {}

    bool Has(std::string_view member) const { return zip_.Has(member); }
    uint64_t SizeHint(std::string_view member) const { return zip_.SizeHint(member); }

    // The member a target names, trying its %-decoded form when the plain one is absent.
    std::string Member(const std::string& base, std::string_view target) const {
        const std::string plain = target.starts_with("/") ? Normalize(target) : Normalize(base + std::string(target));
        if (zip_.Has(plain)) return plain;
        const std::string decoded = PercentDecoded(plain);
        return zip_.Has(decoded) ? decoded : plain;
    }

    ZipMember Read(std::string_view member) { return ToUtf8Part(zip_.Read(member), member); }
    PartSource Source(std::string_view member) { return PartSource(zip_.Open(member), member); }

    void ReadTree(std::string_view member, Tree& t) {
        t.text = Read(member);
        ParseTree(t, member);
    }

    // The relationships of a part ("" for the package's own); none when the part has no
    // relationships part.
    std::vector<Relationship> Relationships(std::string_view part) {
        const std::string rels = part.empty() ? std::string("_rels/.rels") : RelsOf(part);
        std::vector<Relationship> out;
        if (!zip_.Has(rels)) return out;
        Tree t;
        ReadTree(rels, t);
        const pugi::xml_node root = t.doc.document_element();
        if (!Is(root, kPackageRelNs, "Relationships")) Damaged(Quoted(rels) + "不是关系部件");
        const std::string base = part.empty() ? std::string() : DirOf(part);
        for (pugi::xml_node r : root.children()) {
            if (!Is(r, kPackageRelNs, "Relationship")) continue;
            if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
            out.push_back({r.attribute("Id").value(), r.attribute("Type").value(),
                           Member(base, r.attribute("Target").value())});
        }
        return out;
    }

private:
    ZipArchive zip_;
};

// ---------------------------------------------------------------------------------
// Cells

// Inlined: style numbers and shared-string indexes are read once per cell.
[[gnu::always_inline]] inline bool ParseUint(std::string_view s, uint32_t& v) {
    // Nearly always one to nine digits and nothing else.
    if (!s.empty() && s.size() <= 9) {
        uint32_t n = 0;
        size_t i = 0;
        for (; i < s.size(); ++i) {
            const uint32_t d = static_cast<uint32_t>(static_cast<unsigned char>(s[i])) - '0';
            if (d > 9) break;
            n = n * 10 + d;
        }
        if (i == s.size()) {
            v = n;
            return true;
        }
    }
    while (!s.empty() && (s.front() == ' ')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ')) s.remove_suffix(1);
    if (s.empty()) return false;
    uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
        if (n > UINT32_MAX) return false;
    }
    v = static_cast<uint32_t>(n);
    return true;
}

bool ParseNumber(std::string_view s, double& v) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    return res.ec == std::errc() && res.ptr == s.data() + s.size() && std::isfinite(v);
}

// Whether a number's text is already the platform's text of that number (XlsNumberText of
// the double nearest it): plain decimal form, a "-" its only sign, no leading zero but
// the one before the point, no trailing zero after it, at most 15 significant digits,
// and 0 or at least 0.00001 and below 10^15, where that text is not in E notation. Two
// texts of at most 15 digits never round to the same double, so the double rounded to
// 15 digits gives these digits back.
bool IsOwnNumberText(std::string_view s) {
    const size_t n = s.size();
    auto digit = [&](size_t at) { return static_cast<unsigned char>(s[at] - '0') <= 9; };
    size_t i = s.starts_with('-') ? 1 : 0;
    const size_t whole = i;
    while (i < n && digit(i)) ++i;
    const size_t wholeLen = i - whole;
    if (wholeLen == 0 || wholeLen > 15 || (s[whole] == '0' && wholeLen > 1)) return false;
    const bool zeroWhole = s[whole] == '0';
    if (i == n) return !zeroWhole || n == 1;   // "0", never "-0"
    if (s[i] != '.') return false;
    const size_t frac = ++i;
    while (i < n && digit(i)) ++i;
    if (i != n || i == frac || s[n - 1] == '0') return false;
    if (!zeroWhole) return wholeLen + (n - frac) <= 15;
    size_t first = frac;   // the first significant digit
    while (s[first] == '0') ++first;
    return first - frac <= 4 && n - first <= 15;
}

#if defined(__SSE2__)
// The same for a text of 1 to 16 bytes with 16 bytes readable from its start: its
// characters told apart all at once, where the loops above mispredict the end of each
// run of digits, as a statement's amounts vary in length.
inline bool IsOwnNumberText16(const char* p, size_t n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i x = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const uint32_t len = (uint32_t{1} << n) - 1;
    const uint32_t digit = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x))) & len;
    const uint32_t dot = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))) & len;
    const uint32_t zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('0')))) & len;
    const uint32_t whole = p[0] == '-' ? 1 : 0;
    // Digits and at most one point after the sign, and nothing else.
    if ((digit | dot) != (len & ~whole) || (dot & (dot - 1)) != 0) return false;
    const uint32_t point = dot ? static_cast<uint32_t>(__builtin_ctz(dot)) : static_cast<uint32_t>(n);
    const uint32_t wholeLen = point - whole;
    if (wholeLen == 0 || wholeLen > 15) return false;
    const bool zeroWhole = (zero >> whole) & 1;
    if (zeroWhole && wholeLen > 1) return false;
    if (!dot) return !zeroWhole || n == 1;   // "0", never "-0"
    const uint32_t frac = point + 1;
    if (frac == n || p[n - 1] == '0') return false;
    if (!zeroWhole) return wholeLen + (n - frac) <= 15;
    // The first significant digit: there is one, as the last digit is not 0.
    const uint32_t first = static_cast<uint32_t>(__builtin_ctz(digit & ~zero & ~((uint32_t{1} << frac) - 1)));
    return first - frac <= 4 && n - first <= 15;
}
#endif

// `after` bytes past the text can be read.
[[gnu::always_inline]] inline bool IsOwnNumberText(std::string_view s, size_t after) {
#if defined(__SSE2__)
    if (!s.empty() && s.size() <= 16 && s.size() + after >= 16) return IsOwnNumberText16(s.data(), s.size());
#endif
    return IsOwnNumberText(s);
}

// An ISO 8601 value of a t="d" cell, a date, a date-time or a time of day, as the serial
// of the workbook's date system; a time alone is the fraction of a day it is.
bool IsoSerial(std::string_view s, bool date1904, double& serial) {
    auto num = [&](size_t at, size_t len, int& out) {
        if (at + len > s.size()) return false;
        const auto r = std::from_chars(s.data() + at, s.data() + at + len, out);
        return r.ec == std::errc() && r.ptr == s.data() + at + len;
    };
    // HH:MM, then :SS with or without a fraction; a zone after it is not read.
    auto timeOfDay = [&](size_t at, double& fraction) {
        int h = 0, mi = 0;
        double sec = 0;
        if (!num(at, 2, h) || at + 5 > s.size() || s[at + 2] != ':' || !num(at + 3, 2, mi)) return false;
        if (at + 5 < s.size() && s[at + 5] == ':') {
            size_t e = at + 6;
            while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || s[e] == '.')) ++e;
            std::from_chars(s.data() + at + 6, s.data() + e, sec);
        }
        fraction = (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
        return true;
    };
    if (s.size() >= 5 && s[2] == ':') return timeOfDay(0, serial);
    int y = 0, mo = 0, d = 0;
    if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d)) return false;
    double time = 0;
    if (s.size() > 10 && (s[10] != 'T' || !timeOfDay(11, time))) return false;
    // Days since 1899-12-30, the 1900 system's day 0 (before March 1900 it counts the
    // 29 February that never was).
    TDateTime date;
    if (!TryEncodeDate(y, mo, d, date)) return false;
    auto days = static_cast<int64_t>(date.Value);
    if (date1904) days -= 1462;
    else if (days < 61) days -= 1;
    serial = static_cast<double>(days) + time;
    return true;
}

uint8_t ErrorCode(std::string_view e, bool& known) {
    static const std::pair<std::string_view, uint8_t> kCodes[] = {
        {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
        {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A},    {"#GETTING_DATA", 0x2B},
    };
    for (const auto& [text, code] : kCodes)
        if (e == text) {
            known = true;
            return code;
        }
    known = false;
    return 0;
}

// ---------------------------------------------------------------------------------
// The reader

class Reader {
public:
    template <class From>
    Reader(From from, const XlsxLimits& limits, XlsTableBuilder* table)
        : pkg_(from, limits), limits_(limits), table_(table) {}

    XlsWorkbook Run() {
        const std::string book = WorkbookPart();
        Tree t;
        pkg_.ReadTree(book, t);
        const pugi::xml_node root = t.doc.document_element();
        // A Strict package (ISO/IEC 29500 strict) is the same package under other
        // namespace names; one writer writes every part in one of the two sets.
        const std::string_view rootNs = NsOf(root);
        if (rootNs == kStrictMainNs) {
            ns_ = kStrictMainNs;
            relNs_ = kStrictDocRelNs;
        }
        if (LocalOf(root.name()) != "workbook" || rootNs != ns_)
            throw EXlsxError(EXlsError::NotWorkbook, Quoted(book) + "不是 Excel 工作簿的主部件");
        if (pugi::xml_node pr = Child(root, ns_, "workbookPr")) {
            const std::string_view v = pr.attribute("date1904").value();
            wb_.date1904 = v == "1" || v == "true";
        }
        std::unordered_map<std::string, Relationship> rels;
        std::string sharedStrings, styles;
        for (Relationship& r : pkg_.Relationships(book)) {
            if (TypeIs(r.type, "sharedStrings") && sharedStrings.empty()) sharedStrings = r.target;
            if (TypeIs(r.type, "styles") && styles.empty()) styles = r.target;
            rels.emplace(r.id, std::move(r));
        }
        struct Sheet { std::string name, member; };
        std::vector<Sheet> sheets;
        for (pugi::xml_node s : Child(root, ns_, "sheets").children()) {
            if (!Is(s, ns_, "sheet")) continue;
            const pugi::xml_attribute id = NsAttr(s, relNs_, "id");
            if (!id) Damaged(Quoted(book) + "中的工作表“" + ClipText(s.attribute("name").value()) + "”没有关系编号");
            auto it = rels.find(id.value());
            if (it == rels.end())
                Damaged(Quoted(book) + "中的工作表“" + ClipText(s.attribute("name").value()) + "”所指的关系“" + id.value() +
                        "”不存在");
            // Chart, dialog and macro sheets hold no cells of a statement.
            if (!TypeIs(it->second.type, "worksheet")) continue;
            sheets.push_back({s.attribute("name").value(), it->second.target});
        }
        if (!styles.empty() && pkg_.Has(styles)) ReadStyles(styles);
        if (!sharedStrings.empty() && pkg_.Has(sharedStrings)) ReadSharedStrings(sharedStrings);
        sstCount_ = static_cast<uint32_t>(wb_.strings.size());
        // The workbook's XFs as the .xls reader keeps them, and one more for the ISO date
        // cells, which show a date whatever their style.
        if (xfDate_.size() > 0xFFFE) xfDate_.resize(0xFFFE);
        if (xfDate_.empty()) xfDate_.push_back(false);
        wb_.xfIsDate = xfDate_;
        isoDateXf_ = static_cast<uint16_t>(wb_.xfIsDate.size());
        wb_.xfIsDate.push_back(true);
        dateXf_.assign(wb_.xfIsDate.begin(), wb_.xfIsDate.end());
        wb_.sheets.resize(sheets.size());
        for (size_t i = 0; i < sheets.size(); ++i) {
            wb_.sheets[i].name = sheets[i].name;
            MendInPlace(wb_.sheets[i].name);
        }
        // A table read as its sheet is: the other sheets are read for their faults only.
        const ptrdiff_t target = table_ ? table_->Begin(wb_) : -1;
        for (size_t i = 0; i < sheets.size(); ++i) {
            XlsSheet& sheet = wb_.sheets[i];
            if (!table_) ReadSheet(sheets[i].member, sheet, SheetCells{sheet.cells, wb_.numberTexts});
            else if (static_cast<ptrdiff_t>(i) == target) ReadSheet(sheets[i].member, sheet, TableCells(*table_));
            else ReadSheet(sheets[i].member, sheet, NoCells{});
        }
        return std::move(wb_);
    }

private:
    std::string WorkbookPart() {
        for (const Relationship& r : pkg_.Relationships("")) {
            if (!TypeIs(r.type, "officeDocument")) continue;
            if (r.target.ends_with(".bin")) throw EXlsxError(EXlsError::Unsupported, kXlsbMessage);
            if (!pkg_.Has(r.target)) Damaged("缺少工作簿主部件“" + ClipText(r.target, 80) + "”");
            return r.target;
        }
        if (pkg_.Has("xl/workbook.bin")) throw EXlsxError(EXlsError::Unsupported, kXlsbMessage);
        if (pkg_.Has("xl/workbook.xml")) return "xl/workbook.xml";
        if (pkg_.Has("mimetype") && pkg_.Has("content.xml"))
            throw EXlsxError(EXlsError::NotWorkbook,
                             "这是 OpenDocument 文档（如 .ods），不是 Excel 工作簿；请另存为 .xlsx 或 .xls 后再导入");
        if (!pkg_.Has("_rels/.rels"))
            throw EXlsxError(EXlsError::NotWorkbook, "这是 ZIP 压缩包，但不是 Excel 工作簿（缺少部件“_rels/.rels”）");
        throw EXlsxError(EXlsError::NotWorkbook, "这是 Office 文档包，但其中没有 Excel 工作簿");
    }

    void ReadStyles(const std::string& member) {
        Tree t;
        pkg_.ReadTree(member, t);
        const pugi::xml_node root = t.doc.document_element();
        if (!Is(root, ns_, "styleSheet")) Damaged(Quoted(member) + "不是样式部件");
        std::unordered_map<uint32_t, bool> custom;
        for (pugi::xml_node f : Child(root, ns_, "numFmts").children())
            if (Is(f, ns_, "numFmt")) custom[f.attribute("numFmtId").as_uint()] = IsDateFormatText(f.attribute("formatCode").value());
        for (pugi::xml_node xf : Child(root, ns_, "cellXfs").children()) {
            if (!Is(xf, ns_, "xf")) continue;
            const uint32_t id = xf.attribute("numFmtId").as_uint();
            auto it = custom.find(id);
            xfDate_.push_back(it != custom.end() ? it->second : id <= 0xFFFF && XlsBuiltinDateFormat(static_cast<uint16_t>(id)));
        }
    }

    // <si> holds a <t>, or runs <r> each with a <t>; phonetic runs <rPh> are no part of
    // the text.
    void ReadSharedStrings(const std::string& member) {
        PartSource text = pkg_.Source(member);
        XmlScanner x(text, member, limits_.scanWindow);
        if (x.Next() != XmlScanner::Start || x.Local() != "sst" || !x.InNs(ns_))
            Damaged(Quoted(member) + "不是共享字符串表");
        if (const std::string_view* n = x.Find("uniqueCount")) {
            uint32_t count = 0;
            // A shared string takes eight bytes of text at the least (by the size the
            // archive records, a hint within the caps).
            if (ParseUint(*n, count)) wb_.strings.reserve(std::min<uint64_t>(count, pkg_.SizeHint(member) / 8 + 1));
        }
        for (;;) {
            const XmlScanner::Event e = x.Next();
            if (e == XmlScanner::End && x.Depth() == 0) break;
            if (e == XmlScanner::Start && x.Depth() == 2 && x.Local() == "si" && x.InNs(ns_)) {
                String s;
                ReadRichText(x, s);
                wb_.strings.push_back(std::move(s));
            }
        }
        while (x.Next() != XmlScanner::Eof) {}
    }

    // The texts of <t> elements under the current element (an <si> or <is>), up to its
    // end, leaving out <rPh>.
    void ReadRichText(XmlScanner& x, String& out) {
        const size_t depth = x.Depth();
        size_t inT = 0, skip = 0;
        for (;;) {
            const XmlScanner::Event e = x.Next();
            if (e == XmlScanner::End) {
                if (x.Depth() < depth) break;
                if (skip && x.Depth() < skip) skip = 0;
                if (inT && x.Depth() < inT) inT = 0;
                continue;
            }
            if (e == XmlScanner::Start) {
                if (skip) continue;
                if (x.InNs(ns_) && x.Local() == "rPh") skip = x.Depth();
                else if (x.InNs(ns_) && x.Local() == "t" && !inT) inT = x.Depth();
                continue;
            }
            if (e == XmlScanner::Text && inT && !skip) out += x.TextValue();
        }
        FinishText(out);
    }

    // An empty style attribute is style 0, as Excel and LibreOffice take it.
    // The cell's XF, as an .xls cell holds it (an empty attribute is style 0, as Excel
    // takes it); one past the workbook's XFs shows no date.
    [[gnu::always_inline]] bool XfOf(std::string_view s, uint16_t& xf) const {
        uint32_t v = 0;
        if (!s.empty() && !ParseUint(s, v)) return false;
        xf = v < isoDateXf_ ? static_cast<uint16_t>(v) : uint16_t{0xFFFF};
        return true;
    }

    // Where a sheet's cells go: into the sheet, into a table, nowhere. New() gives the
    // cell to fill, Drop() takes it back, Done() hands it on; KeepNumber keeps a number's
    // own text (`after` bytes readable past it), false when it cannot.
    struct SheetCells {
        std::vector<XlsCell>& out;
        std::string& kept;
        void Expect(uint64_t size) {
            // A cell takes twenty bytes of text at the least, a kept number's text less
            // than a quarter of its cell's.
            out.reserve(std::min<size_t>(size / 24 + 16, size_t{1} << 22));
            kept.reserve(kept.size() + std::min<size_t>(size / 4, size_t{1} << 26));
        }
        // Made where it is kept: a cell made aside and then copied in whole is read back
        // at once from the parts just stored, a stall of the store buffer.
        XlsCell& New() { return out.emplace_back(); }
        void Drop() { out.pop_back(); }
        void Done(const XlsCell&) {}
        bool KeepNumber(std::string_view val, size_t, XlsCell& c) {
            if (kept.size() >= UINT32_MAX - val.size()) return false;
            c.text = static_cast<uint32_t>(kept.size());
            kept.append(val);
            return true;
        }
    };
    struct TableCells {
        explicit TableCells(XlsTableBuilder& t) : table(t) {}
        XlsTableBuilder& table;
        XlsCell cell;
        std::string_view own;
        size_t after = 0;
        void Expect(uint64_t size) { table.Expect(size); }
        XlsCell& New() { return cell = XlsCell(); }
        void Drop() {}
        void Done(const XlsCell& c) { table.Add(c, own, after); }
        bool KeepNumber(std::string_view val, size_t readable, XlsCell&) {
            own = val;
            after = readable;
            return true;
        }
    };
    struct NoCells {
        XlsCell cell;
        void Expect(uint64_t) {}
        XlsCell& New() { return cell = XlsCell(); }
        void Drop() {}
        void Done(const XlsCell&) {}
        bool KeepNumber(std::string_view, size_t, XlsCell&) { return true; }
    };

    template <class Sink>
    void ReadSheet(const std::string& member, XlsSheet& sheet, Sink sink) {
        if (!pkg_.Has(member)) Damaged("缺少工作表“" + ClipText(sheet.name) + "”的" + Quoted(member));
        PartSource text = pkg_.Source(member);
        XmlScanner x(text, member, limits_.scanWindow);
        if (x.Next() != XmlScanner::Start || x.Local() != "worksheet" || !x.InNs(ns_))
            Damaged(Quoted(member) + "不是工作表");
        // By the size the archive records (a hint within the caps).
        sink.Expect(pkg_.SizeHint(member));
        CellReader<Sink>(*this, x, member, sink).ReadRows();
    }

    // The rows of one worksheet, in document order. Cells without a place follow the one
    // before them; cells past what an .xls sheet holds are dropped, as no query reaches them.
    template <class Sink>
    struct CellReader {
        CellReader(Reader& reader, XmlScanner& scanner, const std::string& part, Sink& cells)
            : r(reader), x(scanner), member(part), out(cells) {}
        Reader& r;
        XmlScanner& x;
        const std::string& member;
        Sink& out;
        int64_t row = -1, col = -1;
        // The cell's type; an unknown one's name is kept outside the scanner's window
        // (which moves on while the cell is read), for the message.
        enum class Type : uint8_t { Number, Shared, Str, Boolean, Error, Date, Inline, Other };
        Type type = Type::Number;
        std::string otherType;
        std::string_view hitNs;  // the last namespace found to be the main one
        std::string value;
        std::string_view val;   // the value's text: in the scanner's window, or `value`
        size_t valAfter = 0;    // bytes after `val` that can be read
        String inlineText;
        bool hasValue = false, hasInline = false;

        void ReadRows() {
            XmlScanner::Leaf leaf;
            for (;;) {
                // Nearly every cell is written `<c r="A1" s="1" t="n"><v>text</v></c>`: taken
                // whole. One whose attributes are faulty is read again by the events, which
                // say where the fault is.
                if (x.Depth() == 3 && x.TakeLeaf(leaf)) {
                    if (!SameShort(leaf.name, "c") || !InMainNs(leaf.ns) || LeafCell(leaf)) continue;
                    x.PutBack();
                }
                const XmlScanner::Event e = x.Next();
                if (e == XmlScanner::Eof) break;
                if (e != XmlScanner::Start || !x.InNs(r.ns_)) continue;
                if (x.Depth() == 3 && SameShort(x.Local(), "row")) RowStart();
                else if (x.Depth() == 4 && SameShort(x.Local(), "c")) Cell();
            }
        }

        void RowStart() {
            // An empty number is no number: the row follows the one before.
            if (const std::string_view* rv = x.Find("r"); rv && !rv->empty()) {
                uint32_t n = 0;
                if (!ParseUint(*rv, n) || n < 1 || n > kXlsxRows) x.Fail("行号“" + ClipText(*rv) + "”无效");
                row = int64_t{n} - 1;
            } else {
                ++row;
            }
            col = -1;
        }

        void Cell() {
            uint16_t xf = 0;
            Head(x.Attrs(), true, xf);
            Content();
            Finish(xf);
        }

        // A cell TakeLeaf took whole; false, with nothing read, when its attributes are faulty.
        bool LeafCell(const XmlScanner::Leaf& leaf) {
            uint16_t xf = 0;
            if (!Head(leaf.Attrs(), false, xf)) return false;
            hasValue = hasInline = false;
            if (SameShort(leaf.child, "v")) {
                hasValue = true;
                val = leaf.text;
                valAfter = leaf.after;
            } else if (SameShort(leaf.child, "is")) {
                hasInline = true;   // characters outside a <t> are no part of the text
                inlineText.clear();
            }
            Finish(xf);
            return true;
        }

        // The cell's place, type and XF from its attributes. A faulty one fails the read
        // when `report`, else gives false with nothing changed.
        [[gnu::always_inline]] bool Head(std::span<const XmlScanner::Attr> attrs, bool report, uint16_t& xf) {
            std::string_view ref, style;
            bool hasStyle = false;
            type = Type::Number;
            for (const XmlScanner::Attr& a : attrs) {
                if (a.name.size() != 1) continue;
                if (a.name[0] == 'r') {
                    ref = a.raw;
                } else if (a.name[0] == 's') {
                    style = a.raw;
                    hasStyle = true;
                } else if (a.name[0] == 't' && !a.raw.empty()) {
                    // "n" and "s" are nearly every cell's: told without a call.
                    if (a.raw.size() == 1 && a.raw[0] == 's') type = Type::Shared;
                    else if (a.raw.size() != 1 || a.raw[0] != 'n') type = TypeOf(a.raw);
                }
            }
            // A cell without "r" (or with an empty one) comes next to the one before it.
            int64_t rw = row, cl = col;
            if (!ref.empty()) {
                uint32_t rr, cc;
                if (!ParseA1(ref, kXlsxRows, kXlsxCols, rr, cc)) {
                    if (report) x.Fail("单元格引用“" + ClipText(ref) + "”无效");
                    return false;
                }
                rw = rr;
                cl = cc;
            } else {
                if (rw < 0) rw = 0;
                ++cl;
            }
            if (hasStyle && !r.XfOf(style, xf)) {
                if (report) x.Fail("样式编号“" + ClipText(style) + "”无效");
                return false;
            }
            row = rw;
            col = cl;
            return true;
        }

        [[gnu::always_inline]] void Finish(uint16_t xf) {
            if (row >= kXlsRows || col >= kXlsCols) return;
            XlsCell& c = out.New();
            c.row = static_cast<uint16_t>(row);
            c.col = static_cast<uint16_t>(col);
            c.xf = xf;
            if (Value(c)) out.Done(c);
            else out.Drop();
        }

        Type TypeOf(std::string_view t) {
            if (t.size() == 1) {
                switch (t[0]) {
                case 'n': return Type::Number;
                case 's': return Type::Shared;
                case 'b': return Type::Boolean;
                case 'e': return Type::Error;
                case 'd': return Type::Date;
                default: break;
                }
            } else if (SameShort(t, "str")) {
                return Type::Str;
            } else if (SameShort(t, "inlineStr")) {
                return Type::Inline;
            }
            otherType.assign(t);
            return Type::Other;
        }

        bool InMainNs(std::string_view ns) {
            if (ns.data() == hitNs.data() && ns.size() == hitNs.size()) return true;
            if (ns != r.ns_) return false;
            hitNs = ns;
            return true;
        }

        // The cell's content up to its end: <v>, <is>, <f> (whose cached value is the <v>).
        void Content() {
            hasValue = hasInline = false;
            valAfter = 0;
            value.clear();
            inlineText.clear();
            // Nearly every cell is `<v>text</v>` and its end: taken at once.
            std::string_view child, ns, text;
            if (x.LeafChild(child, ns, text)) {
                if (!InMainNs(ns)) return;
                if (SameShort(child, "v")) {
                    hasValue = true;
                    val = text;
                } else if (SameShort(child, "is")) {
                    hasInline = true;   // characters outside a <t> are no part of the text
                }
                return;
            }
            const size_t depth = x.Depth();
            for (;;) {
                const XmlScanner::Event e = x.Next();
                if (e == XmlScanner::End && x.Depth() < depth) {
                    val = value;
                    return;
                }
                if (e != XmlScanner::Start || x.Depth() != depth + 1 || !x.InNs(r.ns_)) continue;
                if (SameShort(x.Local(), "v")) {
                    hasValue = true;
                    value.clear();
                    for (;;) {
                        const XmlScanner::Event v = x.Next();
                        if (v == XmlScanner::End && x.Depth() <= depth) break;
                        if (v == XmlScanner::Text && x.Depth() == depth + 1) value += x.TextValue();
                    }
                } else if (SameShort(x.Local(), "is")) {
                    hasInline = true;
                    inlineText.clear();
                    r.ReadRichText(x, inlineText);
                }
            }
        }

        uint32_t AddText(String s) {
            r.wb_.strings.push_back(std::move(s));
            return static_cast<uint32_t>(r.wb_.strings.size() - 1);
        }

        // The cell's kind and value by its type; false for a cell that shows nothing.
        [[gnu::always_inline]] bool Value(XlsCell& c) {
            if (type == Type::Inline) {
                if (!hasInline) return false;
                c.kind = XlsCellKind::Text;
                c.text = AddText(std::move(inlineText));
                return true;
            }
            // An empty cell, a formula without a cached value, or an empty value of a
            // kind that has no empty form: nothing, as the common readers show it.
            if (!hasValue || (val.empty() && type != Type::Str)) return false;
            switch (type) {
            case Type::Number: {
                // Most numbers of a statement are written as they read: their text is
                // kept, neither parsed nor written again. Dates take their number.
                if (!(c.xf < r.dateXf_.size() && r.dateXf_[c.xf]) && IsOwnNumberText(val, valAfter) &&
                    out.KeepNumber(val, valAfter, c)) {
                    c.kind = XlsCellKind::NumberText;
                    c.code = static_cast<uint8_t>(val.size());
                    return true;
                }
                if (!ParseNumber(val, c.number)) r.Fail(member, c, "数值“" + ClipText(val) + "”无效");
                c.kind = XlsCellKind::Number;
                break;
            }
            case Type::Shared: {
                uint32_t i = 0;
                if (!ParseUint(val, i) || i >= r.sstCount_)
                    r.Fail(member, c, "引用的共享字符串“" + ClipText(val) + "”不存在（共 " + std::to_string(r.sstCount_) + " 个）");
                c.kind = XlsCellKind::Text;
                c.text = i;
                break;
            }
            case Type::Str:
                value.assign(val);
                FinishText(value);
                if (value.empty()) {
                    c.kind = XlsCellKind::EmptyText;
                } else {
                    c.kind = XlsCellKind::Text;
                    c.text = AddText(value);
                }
                break;
            case Type::Boolean:
                c.kind = XlsCellKind::Boolean;
                if (val == "1" || val == "true") c.code = 1;
                else if (val == "0" || val == "false") c.code = 0;
                else r.Fail(member, c, "逻辑值“" + ClipText(val) + "”无效");
                break;
            case Type::Error: {
                bool known;
                c.code = ErrorCode(val, known);
                if (known) {
                    c.kind = XlsCellKind::Error;
                } else {
                    value.assign(val);
                    MendInPlace(value);
                    c.kind = XlsCellKind::Text;
                    c.text = AddText(value);
                }
                break;
            }
            case Type::Date:
                if (!IsoSerial(val, r.wb_.date1904, c.number)) r.Fail(member, c, "日期“" + ClipText(val) + "”无效");
                c.kind = XlsCellKind::Number;
                c.xf = r.isoDateXf_;
                break;
            case Type::Inline:
            case Type::Other:
                r.Fail(member, c, "类型“" + ClipText(otherType) + "”未知");
            }
            return true;
        }
    };
    template <class Sink>
    friend struct CellReader;

    [[noreturn]] void Fail(const std::string& member, const XlsCell& c, const std::string& why) {
        std::string ref;
        uint32_t n = c.col + 1u;
        while (n) {
            ref.insert(ref.begin(), static_cast<char>('A' + (n - 1) % 26));
            n = (n - 1) / 26;
        }
        Damaged(Quoted(member) + "中的单元格 " + ref + std::to_string(c.row + 1u) + " " + why);
    }

    Package pkg_;
    XlsxLimits limits_;
    XlsTableBuilder* table_ = nullptr;
    std::string_view ns_ = kMainNs, relNs_ = kDocRelNs;   // or the Strict ones
    XlsWorkbook wb_;
    std::vector<bool> xfDate_;
    std::vector<uint8_t> dateXf_;   // wb_.xfIsDate as bytes, looked up once per number cell
    uint16_t isoDateXf_ = 1;
    uint32_t sstCount_ = 0;
};

}  // namespace

bool HasZipSignature(std::span<const uint8_t> b) { return b.size() >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] < 9 && b[3] < 9; }

XlsWorkbook OpenXlsx(std::span<const uint8_t> bytes, const XlsxLimits& limits, XlsTableBuilder* table) {
    return Reader(bytes, limits, table).Run();
}

XlsWorkbook OpenWorkbook(std::span<const uint8_t> bytes, const XlsxLimits& limits, XlsTableBuilder* table) {
    if (HasZipSignature(bytes)) return OpenXlsx(bytes, limits, table);
    try {
        return OpenXls(bytes, table);
    } catch (const EXlsError& e) {
        // Both an .xls with a password and an encrypted .xlsx (a compound file holding
        // the EncryptedPackage) say so in the user's words.
        if (e.kind() == EXlsError::Encrypted) throw EXlsxError(EXlsError::Encrypted, kEncryptedMessage);
        throw;
    }
}

XlsWorkbook OpenWorkbookFile(const String& path, const XlsxLimits& limits, XlsTableBuilder* table) {
    uint8_t head[4] = {};
    size_t got = 0;
    if (std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose); f) {
        struct stat st {};
        if (::fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode)) got = std::fread(head, 1, sizeof head, f.get());
        if (got == sizeof head && HasZipSignature(head)) {
            constexpr uint64_t kLimit = uint64_t{1} << 31;
            if (static_cast<uint64_t>(st.st_size) > kLimit)
                throw EXlsxError(EXlsError::NotWorkbook, "文件大于 2 GB，不是可读取的对账单工作簿");
            // Read from the file as the members are inflated, not held whole.
            std::rewind(f.get());
            return Reader(f.release(), limits, table).Run();
        }
    }
    // Everything else about the file (missing, a folder, not a workbook) is the .xls
    // reader's to say.
    try {
        return OpenXlsFile(path, table);
    } catch (const EXlsError& e) {
        if (e.kind() == EXlsError::Encrypted && dynamic_cast<const EXlsxError*>(&e) == nullptr)
            throw EXlsxError(EXlsError::Encrypted, kEncryptedMessage);
        throw;
    }
}
