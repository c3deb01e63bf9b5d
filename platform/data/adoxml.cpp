/*
 * Reads a recordset from the XML form that ADO uses to persist one, and writes it back. In
 * ReadAdoXml, ParseDocument checks the bytes and builds a pugixml tree over a private copy of the
 * text, ReadSchema turns the schema element into field definitions and a key lookup, and
 * DataReader fills the recordset while its RowReader converts attributes to values. A shared
 * Source maps tree pointers back to offsets in the caller's text, so that Fail can raise
 * EParseError with a line and column. WriteAdoXml first settles a unique attribute name per field,
 * then writes schema and rows in a form the reader takes back.
 */
#include "platform/data/adoxml.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include <pugixml.hpp>

#include "platform/rtl/datetime.h"
#include "platform/rtl/utf8_decode.h"

namespace {

// Compared byte for byte with the URIs a document declares, and the first three are also written
// out by WriteAdoXml. Changing a character in one makes the reader stop recognising the elements
// or attributes that belong to it.
constexpr std::string_view kNsSchema = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr std::string_view kNsDataType = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr std::string_view kNsRowset = "urn:schemas-microsoft-com:rowset";
constexpr std::string_view kNsXml = "http://www.w3.org/XML/1998/namespace";

// ---------------------------------------------------------------------------
// Positions and errors

struct Source {
    // The parsed copy starts out with the same bytes at the same places as this text, and parsing
    // in place rewrites values but leaves names where they stood. The distance of a name from base
    // is therefore also its offset here, which OffsetOf and Fail rely on.
    std::string_view text;     // the caller's document, for line and column
    const char* base = nullptr;  // start of the parsed copy; names point into it
};

String Where(TTextPosition at) {
    return "第 " + IntToStr(at.line) + " 行第 " + IntToStr(at.column) + " 列";
}

const char* const kSubject = "记录集文本（ADO XML）有误：";

[[noreturn]] void Fail(const Source& src, size_t offset, const String& what) {
    // An offset past the end is pulled back to the end before lines and columns are counted, so
    // the position reported lies within the caller's text.
    if (offset > src.text.size()) offset = src.text.size();
    const TTextPosition at = TextPositionAt(src.text, offset);
    throw EParseError(kSubject + what + "（" + Where(at) + "）", "ADO XML", offset, at.line, at.column);
}

// A fault of the text as a whole: the message names no place; the fields give its end.
[[noreturn]] void FailWhole(std::string_view xml, const char* what) {
    const TTextPosition at = TextPositionAt(xml, xml.size());
    throw EParseError(kSubject + String(what), "ADO XML", xml.size(), at.line, at.column);
}

// The parser's finding, from its status code.
const char* ParseStatusText(pugi::xml_parse_status s) {
    switch (s) {
        case pugi::status_out_of_memory: return "内存不足";
        case pugi::status_unrecognized_tag: return "无法识别的标记";
        case pugi::status_bad_pi: return "处理指令有误";
        case pugi::status_bad_comment: return "注释有误";
        case pugi::status_bad_cdata: return "CDATA 段有误";
        case pugi::status_bad_doctype: return "文档类型声明有误";
        case pugi::status_bad_pcdata: return "文字内容有误";
        case pugi::status_bad_start_element: return "元素的开始标记有误";
        case pugi::status_bad_attribute: return "属性有误";
        case pugi::status_bad_end_element: return "元素的结束标记有误";
        case pugi::status_end_element_mismatch: return "结束标记与开始标记不匹配";
        case pugi::status_no_document_element: return "没有根元素";
        default: return "无法解析";
    }
}

// Null, or a pointer below the copy, gives 0, the start of the text. An empty pugixml handle
// answers an empty name that lies outside the copy; if that happens to lie above it, the large
// result is clamped by Fail.
size_t OffsetOf(const Source& src, const char* p) {
    return p && p >= src.base ? static_cast<size_t>(p - src.base) : 0;
}
size_t OffsetOf(const Source& src, pugi::xml_node n) { return OffsetOf(src, n.name()); }
size_t OffsetOf(const Source& src, pugi::xml_attribute a) { return OffsetOf(src, a.name()); }

String Quoted(std::string_view s) {
    constexpr size_t kMax = 60;   // long values are cut so that the message stays readable
    String out = "'";
    if (s.size() <= kMax) out.append(s);
    else {
        // Steps back from byte 60 while the cut would fall inside a UTF-8 sequence. With a
        // three-byte character at bytes 59 to 61, s[60] is a continuation byte, so n becomes 59
        // and the character is left out whole. Reading s[n] is in range because s is longer than
        // 60 here.
        size_t n = kMax;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        out.append(s.substr(0, n)).append("...");
    }
    return out + "'";
}

// Offset of the first byte that XML cannot hold as text (NUL and other C0 controls)
// or that breaks UTF-8; npos when the text is clean. Eight ASCII bytes at a time.
size_t FirstBadByte(std::string_view s, String& why) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            // Both masks keep the top bit of a byte: high for a byte of 0x80 or more, low for one
            // below 0x20. For 'A', 0x41 - 0x20 = 0x21 leaves the bit clear; for a tab, 0x09 - 0x20
            // wraps to 0xE9 and sets it. When neither finds anything the eight bytes are skipped;
            // otherwise one character is examined singly below and the next round tries eight
            // again.
            const uint64_t high = w & 0x8080808080808080ull;
            const uint64_t low = (w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull;
            if ((high | low) == 0) { i += 8; continue; }
        }
        const unsigned c = p[i];
        if (c < 0x20) {
            if (c == '\t' || c == '\n' || c == '\r') { ++i; continue; }
            why = "XML 中不允许控制字符 U+" + [&] { char b[8]; std::snprintf(b, sizeof b, "%04X", c); return String(b); }();
            return i;
        }
        if (c < 0x80) { ++i; continue; }
        int32_t cp;
        // A negative cp marks a sequence that is not valid UTF-8. Otherwise len carries i to the
        // start of the next character, which keeps the scan from stopping on a continuation byte.
        const size_t len = qv::utf8::Decode(s, i, cp);
        if (cp < 0) { why = "无效的 UTF-8 文字"; return i; }
        i += len;
    }
    return std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Namespaces: prefixes are the document's choice; only the URIs count.

struct QName {
    std::string_view uri;
    std::string_view local;
};

std::string_view PrefixOf(std::string_view qname, std::string_view& local) {
    // Splits at the first colon: "rs:data" gives the prefix "rs" and the local part "data", while
    // "row" gives an empty prefix and itself. Both results are views into qname, so they last as
    // long as the name they came from.
    const size_t colon = qname.find(':');
    if (colon == std::string_view::npos) { local = qname; return {}; }
    local = qname.substr(colon + 1);
    return qname.substr(0, colon);
}

// The URI bound to `prefix` in the scope of `n`; false when it is not declared.
bool LookupNs(pugi::xml_node n, std::string_view prefix, std::string_view& uri) {
    // The XML namespaces standard binds this prefix without a declaration, so it must be answered
    // before the search through the ancestors.
    if (prefix == "xml") { uri = kNsXml; return true; }
    // Searches from the element outwards, so the nearest declaration wins over one of the same
    // prefix further out. Nodes have to be still attached to their parents when this runs, or
    // declarations on the root would not be found.
    for (; n && n.type() == pugi::node_element; n = n.parent()) {
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            const std::string_view an = a.name();
            // The length is compared first: for the prefix "rs" only names of 8 characters go on
            // to the two comparisons, which also keeps substr(6) within the name.
            if (prefix.empty() ? an == "xmlns" : (an.size() == 6 + prefix.size() && an.substr(0, 6) == "xmlns:" && an.substr(6) == prefix)) {
                uri = a.value();
                return true;
            }
        }
    }
    uri = {};
    return prefix.empty();   // no default namespace: unprefixed names are in none
}

// The views in the result point to the tree's strings and must not outlive the document. An
// undeclared prefix raises the parse error here, even on an element that would otherwise be
// skipped as foreign.
QName ElementName(const Source& src, pugi::xml_node n) {
    QName q;
    const std::string_view prefix = PrefixOf(n.name(), q.local);
    if (!LookupNs(n, prefix, q.uri))
        Fail(src, OffsetOf(src, n), "元素 <" + String(n.name()) + "> 的命名空间前缀 '" + String(prefix) + "' 未声明");
    return q;
}

bool Is(const QName& q, std::string_view uri, std::string_view local) { return q.uri == uri && q.local == local; }

// An attribute of `n` in namespace `uri` (an empty uri: an unprefixed attribute).
pugi::xml_attribute FindAttr(const Source& src, pugi::xml_node n, std::string_view uri, std::string_view local) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        std::string_view l;
        const std::string_view prefix = PrefixOf(a.name(), l);
        // The local name is compared before the namespace is looked up, so an undeclared prefix
        // raises an error here only on an attribute whose local part matches the one sought.
        if (l != local || prefix == "xmlns") continue;
        if (prefix.empty()) {
            // A default namespace does not apply to attributes, so an unprefixed attribute matches
            // only a search for the empty uri.
            if (uri.empty()) return a;
            continue;
        }
        std::string_view u;
        if (!LookupNs(n, prefix, u))
            Fail(src, OffsetOf(src, a), "属性 " + String(a.name()) + " 的命名空间前缀 '" + String(prefix) + "' 未声明");
        if (u == uri) return a;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Schema

bool TypeOf(std::string_view t, TFieldType& out) {
    struct Entry { std::string_view name; TFieldType type; };
    // Several wire types share one field type, so the exact wire type is not kept: "currency" and
    // "r4" both become ftFloat, "uuid" and "bin.hex" stay text without being decoded. Names are
    // matched with their letter case. "ui8" is read as a signed 64-bit integer, so a value above
    // that range is refused by ParseInt.
    static constexpr Entry kTypes[] = {
        {"string", ftString}, {"uuid", ftString}, {"bin.hex", ftString}, {"bin.base64", ftString},
        {"char", ftString}, {"uri", ftString},
        {"number", ftFloat}, {"float", ftFloat}, {"r4", ftFloat}, {"r8", ftFloat}, {"currency", ftFloat},
        {"fixed.14.4", ftFloat},
        {"int", ftInteger}, {"i1", ftInteger}, {"i2", ftInteger}, {"i4", ftInteger}, {"i8", ftInteger},
        {"ui1", ftInteger}, {"ui2", ftInteger}, {"ui4", ftInteger}, {"ui8", ftInteger},
        {"boolean", ftBoolean},
        {"dateTime", ftDateTime}, {"dateTime.tz", ftDateTime}, {"date", ftDateTime}, {"time", ftDateTime},
        {"time.tz", ftDateTime},
    };
    for (const auto& e : kTypes)
        if (e.name == t) { out = e.type; return true; }
    return false;
}

struct Column {
    // Rows and rs:forcenull lists refer to a field by this key, whereas the field's visible name
    // is in the TFieldDef at the same index. defs and cols must therefore stay parallel.
    String key;          // the attribute name used in the rows (the alias, when there is one)
    TFieldType type = ftString;
};

struct Schema {
    std::vector<TFieldDef> defs;
    std::vector<Column> cols;
    // Moving a Schema keeps these views good, because a moved vector hands over its elements where
    // they are. A copy would have views into the source's keys, so do not copy one that has to
    // outlive its source.
    std::unordered_map<std::string_view, int> byKey;   // views into cols[i].key
    String rowLocal = "row";
};

// Takes the first s:ElementType in the schema and turns its s:AttributeType children, in document
// order, into field definitions; other children are passed over. At least one field is required. A
// position in this order is the column number used by the rows.
Schema ReadSchema(const Source& src, pugi::xml_node schemaNode) {
    Schema s;
    pugi::xml_node elementType;
    for (pugi::xml_node c = schemaNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (Is(ElementName(src, c), kNsSchema, "ElementType")) { elementType = c; break; }
    }
    if (!elementType) Fail(src, OffsetOf(src, schemaNode), "架构中没有 s:ElementType");
    if (pugi::xml_attribute n = FindAttr(src, elementType, {}, "name")) s.rowLocal = n.value();

    for (pugi::xml_node at = elementType.first_child(); at; at = at.next_sibling()) {
        if (at.type() != pugi::node_element || !Is(ElementName(src, at), kNsSchema, "AttributeType")) continue;
        pugi::xml_attribute name = FindAttr(src, at, {}, "name");
        if (!name || !*name.value()) Fail(src, OffsetOf(src, at), "s:AttributeType 没有名称");
        TFieldDef def;
        Column col;
        col.key = name.value();
        pugi::xml_attribute realName = FindAttr(src, at, kNsRowset, "name");
        // rs:name carries the real field name when the attribute name is an alias. name='c1'
        // rs:name='Unit price' gives the key "c1" and a field called "Unit price".
        def.Name = realName ? realName.value() : col.key;

        pugi::xml_attribute type = FindAttr(src, at, kNsDataType, "type");
        pugi::xml_attribute maybeNull;
        for (pugi::xml_node dtn = at.first_child(); dtn; dtn = dtn.next_sibling()) {
            if (dtn.type() != pugi::node_element || !Is(ElementName(src, dtn), kNsSchema, "datatype")) continue;
            // A dt:type on the s:AttributeType itself takes precedence; the one on the first
            // s:datatype child counts only when that is absent.
            if (!type) type = FindAttr(src, dtn, kNsDataType, "type");
            maybeNull = FindAttr(src, dtn, kNsRowset, "maybenull");
            break;
        }
        // No type given: a variable-length string, as the format defines.
        col.type = ftString;
        if (type && !TypeOf(type.value(), col.type))
            Fail(src, OffsetOf(src, type), "字段 " + Quoted(def.Name) + " 的数据类型 " + Quoted(type.value()) + " 未知");
        def.DataType = col.type;
        // A field is nullable unless the document says "false". rs:nullable is applied after
        // rs:maybenull and overrides it, so maybenull='false' together with nullable='true' gives
        // a nullable field.
        def.Nullable = !(maybeNull && std::string_view(maybeNull.value()) == "false");
        if (pugi::xml_attribute nullable = FindAttr(src, at, kNsRowset, "nullable"))
            def.Nullable = std::string_view(nullable.value()) != "false";

        s.defs.push_back(std::move(def));
        s.cols.push_back(std::move(col));
        // The new column is already in the list, so the search covers the elements before the last
        // one. def and col have been moved from at this point, which is why the message reads the
        // key from s.cols.
        if (s.cols.size() > 1 && std::find_if(s.cols.begin(), s.cols.end() - 1, [&](const Column& c) { return c.key == s.cols.back().key; }) != s.cols.end() - 1)
            Fail(src, OffsetOf(src, name), "字段名 " + Quoted(s.cols.back().key) + " 声明了两次");
    }
    if (s.cols.empty()) Fail(src, OffsetOf(src, elementType), "架构中没有声明字段");
    // Done after the last push_back on purpose: a growing vector moves its Columns, and a view
    // taken earlier into a short key could then point to freed memory.
    for (size_t i = 0; i < s.cols.size(); ++i) s.byKey.emplace(s.cols[i].key, static_cast<int>(i));
    return s;
}

// ---------------------------------------------------------------------------
// Values

bool ParseInt(std::string_view v, int64_t& out) {
    // from_chars does not take a leading plus sign, so it is dropped here. The text must then be
    // used up to its last character: "12a" and "12.0" fail, as does a number too large for 64
    // bits.
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
    return r.ec == std::errc() && r.ptr == v.data() + v.size();
}

bool ParseDouble(std::string_view v, double& out) {
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return false;
    // from_chars also takes "inf" and "nan"; the format writes neither.
    const char c0 = v[0] == '-' && v.size() > 1 ? v[1] : v[0];
    // Looks at the first character after an optional minus sign and wants a digit or a point, so
    // "-inf" stops at 'i' while "-.5" goes through.
    if (!((c0 >= '0' && c0 <= '9') || c0 == '.')) return false;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(out);
}

bool Digits(std::string_view s, size_t at, size_t n, int& out) {
    // Exactly n digits are required, and a text too short for them answers false, so callers can
    // ask for a position past the end without checking the length first.
    if (at + n > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// hh:mm[:ss[.fff]] from `at`; answers the time as a fraction of a day and where it ended.
bool ParseTime(std::string_view s, size_t at, double& frac, size_t& end) {
    int h, mi, sec = 0;
    if (!Digits(s, at, 2, h) || at + 2 >= s.size() || s[at + 2] != ':' || !Digits(s, at + 3, 2, mi)) return false;
    size_t p = at + 5;
    double fraction = 0;
    if (p < s.size() && s[p] == ':') {
        if (!Digits(s, p + 1, 2, sec)) return false;
        p += 3;
        if (p < s.size() && s[p] == '.') {
            double scale = 0.1;
            ++p;
            const size_t digits = p;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') { fraction += (s[p] - '0') * scale; scale /= 10; ++p; }
            if (p == digits) return false;
        }
    }
    // Hour 24 is accepted only as 24:00:00 with no fraction, which makes frac exactly 1. A second
    // of 60 is refused.
    if (h > 24 || mi > 59 || sec > 59 || (h == 24 && (mi || sec || fraction > 0))) return false;
    // For "06:30:15.5" this is (21600 + 1800 + 15 + 0.5) / 86400, about 0.271.
    frac = (h * 3600.0 + mi * 60.0 + sec + fraction) / 86400.0;
    end = p;
    return true;
}

// yyyy-mm-dd[Thh:mm:ss[.fff]][zone], or a bare time of day; a zone is read and ignored
// because the platform's date has none.
bool ParseDate(std::string_view s, TDateTime& out) {
    double frac = 0;
    size_t p = 0;
    // A colon at index 2 tells a bare time such as "06:30" from a date, whose first four
    // characters are digits. The time then becomes a date value of less than one day, or of
    // exactly one for 24:00.
    if (s.size() >= 5 && s[2] == ':') {
        if (!ParseTime(s, 0, frac, p)) return false;
        out = TDateTime(frac);
    } else {
        int y, m, d;
        // The length test stands before the fixed positions 4 and 7 are read, so a short text such
        // as "2024" answers false without reading past its end.
        if (!Digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, m) || s[7] != '-' || !Digits(s, 8, 2, d))
            return false;
        TDateTime date;
        if (!TryEncodeDate(y, m, d, date)) return false;
        p = 10;
        if (p < s.size() && (s[p] == 'T' || s[p] == ' ')) {
            if (!ParseTime(s, p + 1, frac, p)) return false;
        }
        // In a negative date value the fraction still counts forward through the day, so it is
        // subtracted: day -1 at 06:00 is -1.25. Adding it would give -0.75, which names another
        // day.
        out = TDateTime(date.Value >= 0 ? date.Value + frac : date.Value - frac);
    }
    if (p == s.size()) return true;
    if (s[p] == 'Z' && p + 1 == s.size()) return true;
    int zh, zm;
    // What is left must be a complete offset such as "+08:00", six characters up to the end; its
    // digits are checked but the time is not shifted by them. Other trailing text makes the whole
    // value invalid.
    return (s[p] == '+' || s[p] == '-') && p + 6 == s.size() && Digits(s, p + 1, 2, zh) && s[p + 3] == ':' && Digits(s, p + 4, 2, zm);
}

// Letter case is ignored for the words, which the writer's "True" and "False" depend on. An empty
// text is no boolean.
bool ParseBool(std::string_view v, bool& out) {
    if (SameText(v, "true") || v == "1" || v == "-1") { out = true; return true; }
    if (SameText(v, "false") || v == "0") { out = false; return true; }
    return false;
}

const char* TypeWord(TFieldType t) {
    switch (t) {
        case ftInteger: return "整数";
        case ftFloat: return "数值";
        case ftBoolean: return "布尔值";
        case ftDateTime: return "日期";
        case ftString: break;
    }
    return "文字";
}

// ---------------------------------------------------------------------------
// Rows

class RowReader {
public:
    // Keeps references to the source and schema and a view of the row namespace, so the caller
    // must keep all three alive while rows are read.
    RowReader(const Source& src, const Schema& schema, std::string_view zUri)
        : src_(src), schema_(schema), zUri_(zUri) {}

    bool IsRow(pugi::xml_node n) const {
        std::string_view local;
        const std::string_view prefix = PrefixOf(n.name(), local);
        // The local name is tested first because it is cheap, while the namespace means a walk up
        // the ancestors. An undeclared prefix just answers false here; DataReader then calls
        // ElementName, which reports it.
        if (local != schema_.rowLocal) return false;
        std::string_view uri;
        return LookupNs(n, prefix, uri) && uri == zUri_;
    }

    // Writes the row's attributes into `row`; `forceNull` collects rs:forcenull columns.
    void Read(pugi::xml_node n, size_t rowNo, std::span<Variant> row, std::vector<int>* forceNull = nullptr) {
        size_t k = 0;
        // Only columns that have an attribute are written; the others keep what the caller put
        // into the row, which ReadUpdate uses to lay changes over the original values. Should a
        // name occur twice, the later value stays.
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute(), ++k) {
            const char* name = a.name();
            int col = -1;
            // Rows repeat the same attributes in the same order: try the column seen at
            // this position last time before hashing the name.
            if (k < byPos_.size()) {
                // A remembered column is a guess and is confirmed by comparing names. With fields
                // a, b, c, a full row leaves {0, 1, 2}; if the next row lacks b, position 1 holds
                // c, the guess fails, the hash finds 2 and the list becomes {0, 2, 2}.
                const int c = byPos_[k];
                if (c >= 0 && std::strcmp(schema_.cols[static_cast<size_t>(c)].key.c_str(), name) == 0) col = c;
            } else {
                byPos_.resize(k + 1, -1);
            }
            if (col < 0) {
                auto it = schema_.byKey.find(std::string_view(name));
                if (it == schema_.byKey.end()) {
                    Other(n, a, rowNo, forceNull);
                    continue;
                }
                col = it->second;
                byPos_[k] = col;
            }
            Convert(a, rowNo, col, row[static_cast<size_t>(col)]);
        }
    }

private:
    void Other(pugi::xml_node n, pugi::xml_attribute a, size_t rowNo, std::vector<int>* forceNull) {
        std::string_view local;
        const std::string_view prefix = PrefixOf(a.name(), local);
        // Namespace declarations may stand on a row and carry no data.
        if (prefix == "xmlns" || (prefix.empty() && local == "xmlns")) return;
        if (!prefix.empty()) {
            std::string_view uri;
            if (!LookupNs(n, prefix, uri))
                Fail(src_, OffsetOf(src_, a), "第 " + IntToStr(static_cast<int64_t>(rowNo)) + " 行：命名空间前缀 '" + String(prefix) + "' 未声明");
            if (uri == kNsRowset && local == "forcenull") {
                // Forced nulls make sense only over original values, so just the changed row of an
                // rs:update passes a list to collect them; elsewhere the attribute is an error.
                if (!forceNull) Fail(src_, OffsetOf(src_, a), "第 " + IntToStr(static_cast<int64_t>(rowNo)) + " 行：rs:forcenull 不在修改过的行中");
                std::string_view list = a.value();
                while (!list.empty()) {
                    const size_t sp = list.find_first_of(" \t\r\n");
                    const std::string_view key = list.substr(0, sp);
                    if (!key.empty()) {
                        // The list holds attribute keys, not real field names: an aliased field
                        // has to appear as "c1" and not under its rs:name. Repeated blanks yield
                        // empty parts, which are skipped.
                        auto it = schema_.byKey.find(key);
                        if (it == schema_.byKey.end())
                            Fail(src_, OffsetOf(src_, a), "第 " + IntToStr(static_cast<int64_t>(rowNo)) + " 行：rs:forcenull 中的 " + Quoted(key) + " 不是字段");
                        forceNull->push_back(it->second);
                    }
                    if (sp == std::string_view::npos) break;
                    list.remove_prefix(sp + 1);
                }
                return;
            }
            if (uri != zUri_ && uri != kNsRowset && uri != kNsSchema && uri != kNsDataType) return;   // foreign: not ours to read
        }
        Fail(src_, OffsetOf(src_, a), "第 " + IntToStr(static_cast<int64_t>(rowNo)) + " 行：属性 " + Quoted(a.name()) + " 不是字段");
    }

    // An empty attribute is an empty text in a string field but an error in the other types, since
    // their parsers refuse "". A null is expressed by leaving the attribute out.
    void Convert(pugi::xml_attribute a, size_t rowNo, int col, Variant& out) {
        const Column& c = schema_.cols[static_cast<size_t>(col)];
        const char* raw = a.value();
        const std::string_view v(raw);
        switch (c.type) {
            case ftString: out = Variant(String(v)); return;
            case ftFloat: {
                double d;
                if (ParseDouble(v, d)) { out = Variant(d); return; }
                break;
            }
            case ftInteger: {
                int64_t i;
                if (ParseInt(v, i)) { out = Variant(i); return; }
                break;
            }
            case ftBoolean: {
                bool b;
                if (ParseBool(v, b)) { out = Variant(b); return; }
                break;
            }
            case ftDateTime: {
                TDateTime d;
                if (ParseDate(v, d)) { out = Variant(d); return; }
                break;
            }
        }
        Fail(src_, OffsetOf(src_, a), "第 " + IntToStr(static_cast<int64_t>(rowNo)) + " 行字段 " +
             Quoted(schema_.defs[static_cast<size_t>(col)].Name) + " 的值 " + Quoted(v) + " 不是" + TypeWord(c.type));
    }

    const Source& src_;
    const Schema& schema_;
    std::string_view zUri_;
    std::vector<int> byPos_;
};

// The document's tree, parsed in place in `buf` (a copy of the text: names and values
// stay in the copy, only the tree is added); its root element.
pugi::xml_node ParseDocument(Source& src, std::unique_ptr<char[]>& buf, pugi::xml_document& doc) {
    const std::string_view xml = src.text;
    {
        String why;
        // Runs on the caller's text before the parser sees it. Names and values are later read as
        // C strings, so a NUL byte in the text would otherwise cut them short.
        const size_t bad = FirstBadByte(xml, why);
        if (bad != std::string_view::npos) Fail(src, bad, why);
    }
    size_t start = 0;
    while (start < xml.size() && (xml[start] == ' ' || xml[start] == '\t' || xml[start] == '\r' || xml[start] == '\n')) ++start;
    if (start == xml.size()) FailWhole(xml, "文本是空的");

    // The parser writes into its buffer, ending names with NUL and decoding values, so it is given
    // a copy and the caller's text stays intact for error positions.
    buf.reset(new char[xml.size()]);
    std::memcpy(buf.get(), xml.data(), xml.size());
    src.base = buf.get();
    // Literal line breaks and tabs in attribute values are turned into spaces, while those written
    // as character references survive. Comments, processing instructions and CDATA are not asked
    // for, so they produce no nodes.
    const unsigned opts = pugi::parse_escapes | pugi::parse_wconv_attribute | pugi::parse_eol;
    const pugi::xml_parse_result res = doc.load_buffer_inplace(buf.get(), xml.size(), opts, pugi::encoding_utf8);
    if (!res) Fail(src, static_cast<size_t>(res.offset), String("不是格式正确的 XML：") + ParseStatusText(res.status));

    pugi::xml_node root = doc.document_element();
    if (!root) FailWhole(xml, "文本中没有元素");
    return root;
}

// The rows of rs:data: plain rows, rows inside rs:insert, and the changed rows of
// rs:update; rows inside rs:delete are not among the current rows.
class DataReader {
public:
    // Both this class and its RowReader refer to the caller's zUri string without copying it, so
    // it must outlive the reader.
    DataReader(const Source& src, const Schema& schema, const String& zUri, TRecordset& rs)
        : src_(src), zUri_(zUri), nf_(static_cast<int>(schema.defs.size())), rows_(src, schema, zUri), rs_(rs) {}

    void Read(pugi::xml_node dataNode) {
        // Counts child nodes just to reserve space. A group such as rs:insert counts as one
        // however many rows it holds, so the figure is a hint and not a limit.
        size_t estimate = 0;
        for (pugi::xml_node c = dataNode.first_child(); c; c = c.next_sibling()) ++estimate;
        rs_.Reserve(estimate);

        for (pugi::xml_node c = dataNode.first_child(); c;) {
            // Fetched before c is handled, because c may be removed from the tree below and could
            // not lead to its sibling afterwards.
            const pugi::xml_node next = c.next_sibling();
            if (c.type() == pugi::node_element) {
                if (rows_.IsRow(c)) {
                    rows_.Read(c, ++rowNo_, NewRow());
                } else {
                    const QName q = ElementName(src_, c);
                    if (Is(q, kNsRowset, "insert")) ReadInsert(c);
                    else if (Is(q, kNsRowset, "delete")) {}   // deleted rows are not current rows
                    else if (Is(q, kNsRowset, "update")) ReadUpdate(c);
                    else if (Ours(q)) Unexpected(c, "rs:data");
                }
                // Each row's tree is freed once read, so that the tree and the rows do not
                // both reach their full size.
                dataNode.remove_child(c);
            }
            c = next;
        }
    }

private:
    std::span<Variant> NewRow() { return rs_.Row(rs_.AppendRow()); }

    [[noreturn]] void Unexpected(pugi::xml_node n, const char* where) const {
        Fail(src_, OffsetOf(src_, n), String(where) + " 中有意外的元素 <" + String(n.name()) + ">");
    }

    // An element of the rowset's own namespaces; foreign elements are skipped.
    bool Ours(const QName& q) const {
        return q.uri == zUri_ || q.uri == kNsRowset || q.uri == kNsSchema || q.uri == kNsDataType;
    }

    void ReadInsert(pugi::xml_node insert) {
        for (pugi::xml_node r = insert.first_child(); r; r = r.next_sibling()) {
            if (r.type() != pugi::node_element) continue;
            if (!rows_.IsRow(r)) {
                if (Ours(ElementName(src_, r))) Unexpected(r, "rs:insert");
                continue;
            }
            rows_.Read(r, ++rowNo_, NewRow());
        }
    }

    // Pairs of <rs:original><z:row all values/></rs:original> and <z:row changes/>.
    void ReadUpdate(pugi::xml_node update) {
        // Each original must be followed by its changed row. If the original holds ID 7, Name 'A',
        // Note 'x' and the change has Name='B' rs:forcenull='Note', the recordset gets 7, 'B',
        // null. An original still open at the end, or followed by another one, is an error.
        bool haveOriginal = false;
        pugi::xml_node originalAt;
        std::vector<Variant> original;
        for (pugi::xml_node u = update.first_child(); u; u = u.next_sibling()) {
            if (u.type() != pugi::node_element) continue;
            if (rows_.IsRow(u)) {
                if (!haveOriginal) Fail(src_, OffsetOf(src_, u), "rs:update：修改后的行之前没有 rs:original");
                const std::span<Variant> row = NewRow();
                std::move(original.begin(), original.end(), row.begin());
                std::vector<int> forceNull;
                // The changed row reports errors under the number its original took, so a pair
                // counts as one row.
                rows_.Read(u, rowNo_, row, &forceNull);
                // Applied after the attributes are read, so a column named in rs:forcenull ends up
                // null even if the row also gives it a value.
                for (int f : forceNull) row[static_cast<size_t>(f)] = Variant::Null();
                haveOriginal = false;
                continue;
            }
            const QName uq = ElementName(src_, u);
            if (Is(uq, kNsRowset, "original")) {
                if (haveOriginal) Fail(src_, OffsetOf(src_, u), "rs:update：rs:original 之后没有修改后的行");
                pugi::xml_node orow;
                for (pugi::xml_node r = u.first_child(); r; r = r.next_sibling())
                    if (r.type() == pugi::node_element && rows_.IsRow(r)) { orow = r; break; }
                if (!orow) Fail(src_, OffsetOf(src_, u), "rs:original 中没有行");
                // Refilled with nulls for every pair, since the values of the previous one were
                // moved out into the recordset.
                original.assign(static_cast<size_t>(nf_), Variant::Null());
                rows_.Read(orow, ++rowNo_, original);
                haveOriginal = true;
                originalAt = u;
            } else if (Ours(uq)) {
                Unexpected(u, "rs:update");
            }
        }
        if (haveOriginal) Fail(src_, OffsetOf(src_, originalAt), "rs:update：rs:original 之后没有修改后的行");
    }

    const Source& src_;
    const String& zUri_;
    const int nf_;
    RowReader rows_;
    TRecordset& rs_;
    size_t rowNo_ = 0;
};

}  // namespace

_RecordsetPtr ReadAdoXml(std::string_view xml) {
    Source src;
    src.text = xml;
    // Declared before doc so that it is destroyed after it: the tree's names and values point into
    // this buffer.
    std::unique_ptr<char[]> buf;
    pugi::xml_document doc;
    const pugi::xml_node root = ParseDocument(src, buf, doc);

    pugi::xml_node schemaNode, dataNode;
    // Only direct children of the root are considered, and the first match of each kind is used.
    // Both are located before either is read, so the schema may stand after the data. The root's
    // own name is not checked.
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const QName q = ElementName(src, c);
        if (!schemaNode && Is(q, kNsSchema, "Schema")) schemaNode = c;
        else if (!dataNode && Is(q, kNsRowset, "data")) dataNode = c;
    }
    if (!schemaNode)
        Fail(src, OffsetOf(src, root), "没有架构：<" + String(root.name()) + "> 中没有命名空间 " + String(kNsSchema) + " 的 s:Schema 元素");
    const Schema schema = ReadSchema(src, schemaNode);
    if (!dataNode) Fail(src, OffsetOf(src, root), "没有命名空间 " + String(kNsRowset) + " 的 rs:data 元素");

    // The rows' element namespace: "#" and the schema's id, as the format ties them.
    String zUri = "#RowsetSchema";
    // With id='RowsetSchema' the rows must be in the namespace "#RowsetSchema", which is also what
    // is assumed without an id.
    if (pugi::xml_attribute id = FindAttr(src, schemaNode, {}, "id")) zUri = "#" + String(id.value());

    _RecordsetPtr rs = TRecordset::Create(schema.defs);
    DataReader(src, schema, zUri, *rs).Read(dataNode);
    return rs;
}

// ---------------------------------------------------------------------------
// Writing

bool XmlEscapeAttr(std::string_view value, String& out) {
    // Appends to out and, on failure, cuts it back to this length, so the caller never sees half a
    // value. value must not be a view into out, because appending can move that string's memory.
    const size_t mark = out.size();
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const size_t n = value.size();
    size_t i = 0, plain = 0;
    // Stretches without special characters are copied in one piece from plain up to the given
    // index. For "a<b" the entity at index 1 first flushes "a", plain becomes 2, and the final
    // flush adds "b", giving "a&lt;b".
    auto flush = [&](size_t upto) { out.append(value.data() + plain, upto - plain); };
    while (i < n) {
        const unsigned c = p[i];
        const char* entity = nullptr;
        switch (c) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            case '\'': entity = "&apos;"; break;
            // Written as references because an XML parser turns literal tabs and line breaks in an
            // attribute into spaces, and the text would come back changed.
            case '\t': entity = "&#9;"; break;
            case '\n': entity = "&#10;"; break;
            case '\r': entity = "&#13;"; break;
            default: break;
        }
        if (entity) {
            flush(i);
            out.append(entity);
            plain = ++i;
            continue;
        }
        // The other control characters cannot appear in XML 1.0 even as references, so there is
        // nothing to write for them.
        if (c < 0x20) { out.resize(mark); return false; }
        if (c < 0x80) { ++i; continue; }
        int32_t cp;
        const size_t len = qv::utf8::Decode(value, i, cp);
        if (cp < 0 || cp == 0xFFFE || cp == 0xFFFF) {   // the two are no XML characters either
            out.resize(mark);
            return false;
        }
        i += len;
    }
    flush(n);
    return true;
}

namespace {

// Works on single bytes, so any byte of a multi-byte character passes; UsableAsAttrName checks
// separately that such bytes form valid UTF-8.
bool IsNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'; }

// A name that can stand as an attribute name of a row as it is. A leading underscore,
// a colon (namespace syntax) and the reserved "xml" start are aliased, as the format does.
bool UsableAsAttrName(std::string_view s) {
    if (s.empty() || !IsNameStart(static_cast<unsigned char>(s[0]))) return false;
    if (s.size() >= 3 && SameText(s.substr(0, 3), "xml")) return false;
    for (unsigned char c : s)
        if (!IsNameChar(c)) return false;
    return IsValidUtf8(s);
}

String DateText(TDateTime dt) {
    // The day is the whole part and the time the size of the fraction, whatever the sign,
    // mirroring ParseDate. Day value -1.25 gives day -1 and 0.25 * 86400000 = 21600000 ms, which
    // is 06:00:00.
    double days = std::trunc(dt.Value);
    long long ms = std::llround(std::fabs(dt.Value - days) * 86400000.0);
    if (ms >= 86400000) { ms -= 86400000; days += dt.Value < 0 ? -1 : 1; }
    int y, m, d;
    DecodeDate(TDateTime(days), y, m, d);
    char buf[40];
    const int h = static_cast<int>(ms / 3600000), mi = static_cast<int>(ms / 60000 % 60), sec = static_cast<int>(ms / 1000 % 60);
    const int frac = static_cast<int>(ms % 1000);
    // The milliseconds are left out when they are zero; ParseTime takes both forms.
    if (frac)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, m, d, h, mi, sec, frac);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, h, mi, sec);
    return buf;
}

// Each name written here must be known to TypeOf and map back to the same field type, or a
// document would not read back with the fields it was written from.
const char* WireType(TFieldType t) {
    switch (t) {
        case ftInteger: return "i8";
        case ftFloat: return "float";
        case ftBoolean: return "boolean";
        case ftDateTime: return "dateTime";
        case ftString: break;
    }
    return "string";
}

[[noreturn]] void Unwritable(size_t row, const TFieldDef& def, const char* what) {
    // row counts from 0 in the writer and is shown counting from 1, as the reader's messages do.
    throw EConvertError("不能写成记录集文本（ADO XML）：第 " + IntToStr(static_cast<int64_t>(row + 1)) + " 行字段 '" + def.Name + "' " + what);
}

void AppendEscaped(String& out, std::string_view v, size_t row, const TFieldDef& def) {
    if (!XmlEscapeAttr(v, out)) Unwritable(row, def, "的文字含有 XML 不能保存的字符");
}

// A value in the field's own text form; a value of another kind is converted to the
// field's type first, so that the document reads back under its schema.
void AppendValue(String& out, const Variant& v, size_t row, const TFieldDef& def) {
    switch (def.DataType) {
        case ftString:
            // The view is made and used within this one call, so a temporary text from AsString
            // lives long enough. Keeping the view in a variable could leave it dangling.
            AppendEscaped(out, v.VarType() == TVarType::String ? std::string_view(v.StrRef()) : std::string_view(v.AsString()), row, def);
            return;
        case ftFloat: {
            const double d = v.VarType() == TVarType::Double ? v.DoubleRef() : v.AsDouble();
            // ParseDouble refuses infinities and NaN, so writing one would produce a document that
            // cannot be read back.
            if (!std::isfinite(d)) Unwritable(row, def, "的值不是有限的数值");
            char text[kFloatWireMax];
            out.append(text, FloatToWireChars(d, text));
            return;
        }
        case ftInteger: out += IntToStr(v.AsInteger()); return;
        case ftBoolean: out += v.AsBoolean() ? "True" : "False"; return;
        case ftDateTime: out += DateText(v.AsDate()); return;
    }
}

}  // namespace

String WriteAdoXml(const TRecordset& rs) {
    const auto& defs = rs.FieldDefs();
    const size_t nf = defs.size();

    // Attribute names: the field's name where it can serve, "c" + index otherwise
    // (a name XML cannot hold, or one that repeats an earlier name).
    std::vector<String> keys(nf);
    std::vector<bool> aliased(nf, false);
    for (size_t i = 0; i < nf; ++i) {
        bool repeat = false;
        // Names that differ only in letter case count as repeats, as fields are looked up without
        // regard to case. With "Name" and "name", the first keeps its name and the second becomes
        // "c1".
        for (size_t j = 0; j < i && !repeat; ++j) repeat = SameText(defs[j].Name, defs[i].Name);
        aliased[i] = repeat || !UsableAsAttrName(defs[i].Name);
        keys[i] = aliased[i] ? "c" + IntToStr(static_cast<int64_t>(i)) : defs[i].Name;
    }
    // A real name may equal another column's alias; alias it too until every name is unique.
    for (bool changed = true; changed;) {
        // For the names "c1" and "a b" the second is aliased to "c1", so the first must give way
        // and becomes "c0", which might in turn equal a later real name; hence another pass. Each
        // repeated pass has aliased at least one more column, so this ends, and aliases cannot
        // clash with one another because their indexes differ.
        changed = false;
        for (size_t i = 0; i < nf; ++i) {
            if (aliased[i]) continue;
            for (size_t j = 0; j < nf; ++j) {
                if (j != i && keys[j] == keys[i]) {
                    aliased[i] = true;
                    keys[i] = "c" + IntToStr(static_cast<int64_t>(i));
                    changed = true;
                    break;
                }
            }
        }
    }

    String out;
    out.reserve(256 + nf * 160 + rs.RowCount() * (nf * 16 + 16));
    out += "<xml xmlns:s='";
    out.append(kNsSchema);
    out += "'\n\txmlns:dt='";
    out.append(kNsDataType);
    out += "'\n\txmlns:rs='";
    out.append(kNsRowset);
    // This URI has to be "#" followed by the id of the s:Schema element below, and the ElementType
    // name 'row' has to match the z:row elements, since RowReader recognises rows by both.
    out += "'\n\txmlns:z='#RowsetSchema'>\n";
    out += "<s:Schema id='RowsetSchema'>\n";
    out += "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\n";
    for (size_t i = 0; i < nf; ++i) {
        out += "\t\t<s:AttributeType name='";
        // Goes out unescaped: a key is either an alias or a name that passed UsableAsAttrName,
        // which lets through no quotes, ampersands or angle brackets. The real name after rs:name
        // has no such limits and is escaped.
        out += keys[i];
        out += "'";
        if (aliased[i]) {
            out += " rs:name='";
            AppendEscaped(out, defs[i].Name, 0, defs[i]);
            out += "'";
        }
        out += " rs:number='" + IntToStr(static_cast<int64_t>(i + 1)) + "'";
        // A nullable field is marked here and a required one by rs:maybenull='false' on its
        // datatype; ReadSchema understands both and takes nullable as the default.
        if (defs[i].Nullable) out += " rs:nullable='true'";
        out += " rs:write='true'>\n\t\t\t<s:datatype dt:type='";
        out += WireType(defs[i].DataType);
        out += "'";
        if (!defs[i].Nullable) out += " rs:maybenull='false'";
        out += "/>\n\t\t</s:AttributeType>\n";
    }
    out += "\t\t<s:extends type='rs:rowbase'/>\n\t</s:ElementType>\n</s:Schema>\n<rs:data>\n";
    // Each attribute's start, " name='", in one piece: a row of many values is many appends.
    std::vector<String> starts(nf);
    for (size_t i = 0; i < nf; ++i) starts[i] = " " + keys[i] + "='";
    for (size_t r = 0; r < rs.RowCount(); ++r) {
        out += "\t<z:row";
        const auto& row = rs.Row(r);
        for (size_t i = 0; i < nf; ++i) {
            // An empty text is not null and is still written, as an attribute with an empty value,
            // so the two remain distinct when read back.
            if (row[i].IsEmptyOrNull()) continue;   // null: the attribute is left out
            out += starts[i];
            AppendValue(out, row[i], r, defs[i]);
            out += '\'';
        }
        out += "/>\n";
    }
    out += "</rs:data>\n</xml>\n";
    return out;
}
