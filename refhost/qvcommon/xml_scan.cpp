#include "refhost/qvcommon/xml_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/rtl/utf8_decode.h"
#include "refhost/qvcommon/xls_text.h"

namespace {

// What each byte is to the scanner, looked up once per byte.
enum : uint8_t { kSpace = 1, kEndsName = 2 };
constexpr auto kClass = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\r', '\n'}) t[c] |= kSpace | kEndsName;
    for (unsigned char c : {'/', '>', '=', '<'}) t[c] |= kEndsName;
    return t;
}();
inline bool Is(char c, uint8_t what) { return kClass[static_cast<unsigned char>(c)] & what; }
bool IsSpace(char c) { return Is(c, kSpace); }
bool EndsName(char c) { return Is(c, kEndsName); }
bool Same(const char* a, std::string_view b) {
    for (size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";

// Where [p, n) first holds `a`, `b` or `c` (n if nowhere): sixteen bytes at a time, as
// the length of a value or a text varies from one to the next and a loop byte by byte
// would mispredict its end nearly every time; the last bytes one by one.
inline size_t FirstOf(const char* d, size_t p, size_t n, char a, char b, char c) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    for (; p < n && n - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)), _mm_cmpeq_epi8(v, vc));
        if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit))) return p + static_cast<size_t>(__builtin_ctz(m));
    }
#endif
    for (; p < n; ++p)
        if (d[p] == a || d[p] == b || d[p] == c) return p;
    return n;
}

// Where the name from `p` ends: the first byte that ends a name, or n. Sixteen bytes at a
// time for the long names of a row's attributes: every byte that ends a name lies below
// 'A', and the few name bytes there (digits, "-", ".", ":") are looked at one by one.
inline size_t NameEnd(const char* d, size_t p, size_t n) {
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi8('>');
    for (; p < n && n - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
        for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, top), v))); m; m &= m - 1)
            if (EndsName(d[p + static_cast<size_t>(__builtin_ctz(m))])) return p + static_cast<size_t>(__builtin_ctz(m));
    }
#endif
    while (p < n && !EndsName(d[p])) ++p;
    return p;
}

// Where a tag's attributes written plainly from `p` end: each after one space,
// name="value" or name='value', no "<" in a value and no namespace declaration, then
// ">" or "/>" (`empty`); `add` takes each, false when it refuses one. 0 when they are
// written otherwise, or the window ends first: the caller reads them the general way.
template <class Add>
inline size_t PlainAttributes(const char* d, size_t p, size_t n, bool& empty, Add add) {
#if defined(__SSE2__)
    // Where the double quotes and "<"s of 32 bytes from `base` are, as bits: the end of
    // each value in them is then found without a search of its own.
    size_t base = p;
    uint64_t stops = 0;
    auto mask = [&](size_t at) {
        base = at;
        stops = 0;
        if (at >= n || n - at < 32) return;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at + 16));
        const __m128i q = _mm_set1_epi8('"'), lt = _mm_set1_epi8('<');
        stops = static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(lo, q), _mm_cmpeq_epi8(lo, lt))))) |
                static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(hi, q), _mm_cmpeq_epi8(hi, lt))))) << 16;
    };
    mask(p);
#endif
    for (;;) {
        if (p >= n) return 0;
        if (d[p] == '>') {
            empty = false;
            return p + 1;
        }
        if (d[p] == '/') {
            if (p + 1 >= n || d[p + 1] != '>') return 0;
            empty = true;
            return p + 2;
        }
        if (d[p] != ' ') return 0;
        const size_t a0 = ++p;
        if (p + 1 < n && d[p + 1] == '=' && !EndsName(d[p])) ++p;   // a cell's r, s and t
        else p = NameEnd(d, p, n);
        if (p == a0 || p + 1 >= n || d[p] != '=') return 0;
        const std::string_view name(d + a0, p - a0);
        const char q = d[p + 1];
        const size_t v0 = p + 2;
#if defined(__SSE2__)
        if (q == '"') {
            if (v0 - base >= 32) mask(v0);
            // The value ends at the first quote or "<" (refused below) in the bits, if any.
            const uint64_t after = stops >> (v0 - base);
            p = after ? v0 + static_cast<size_t>(__builtin_ctzll(after)) : FirstOf(d, v0, n, q, '<', q);
        } else {
            if (q != '\'') return 0;
            p = FirstOf(d, v0, n, q, '<', q);
        }
#else
        if (q != '"' && q != '\'') return 0;
        p = FirstOf(d, v0, n, q, '<', q);
#endif
        if (p >= n || d[p] != q || name.starts_with("xmlns") || !add(name, std::string_view(d + v0, p - v0))) return 0;
        ++p;
    }
}

}  // namespace

XmlScanner::XmlScanner(Source& source, std::string_view part, size_t window)
    : part_(part), source_(source), buf_(new char[std::max<size_t>(window, 16)]), cap_(std::max<size_t>(window, 16)) {
    stack_.reserve(16);
    Refill(0);
    if (doc_.size() >= 3 && std::memcmp(doc_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
}

// The characters (UTF-8 sequences) of [p, end), eight bytes at a time: a continuation
// byte is 10xxxxxx, and each byte of `lanes` counts those of its lane (for at most 255
// words at a time).
static size_t CountCharacters(const char* p, const char* end) {
    const size_t n = static_cast<size_t>(end - p);
    // Most windows of a worksheet are ASCII alone.
    uint64_t any = 0;
    const char* q = p;
#if defined(__SSE2__)
    __m128i high = _mm_setzero_si128();
    for (; end - q >= 16; q += 16) high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)));
    if (_mm_movemask_epi8(high) != 0) any = 0x80;
#endif
    for (; end - q >= 8; q += 8) {
        uint64_t w;
        std::memcpy(&w, q, 8);
        any |= w;
    }
    for (; q < end; ++q) any |= static_cast<unsigned char>(*q);
    if ((any & 0x8080808080808080ull) == 0) return n;
    size_t continuations = 0;
    while (end - p >= 8) {
        uint64_t lanes = 0;
        for (int k = 0; k < 255 && end - p >= 8; ++k, p += 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            lanes += (w & ~(w << 1) & 0x8080808080808080ull) >> 7;
        }
        continuations += (lanes * 0x0101010101010101ull) >> 56;
    }
    for (; p < end; ++p) continuations += (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
    return n - continuations;
}

// The window's first `upto` bytes are about to leave it: their lines and the characters
// of their last line are counted, for the places of faults further on.
void XmlScanner::Account(size_t upto) {
    if (upto == 0) return;
    const char* d = doc_.data();
    const char* last = nullptr;
    for (const char* p = d; (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(d + upto - p)))); ++p) {
        ++linesBefore_;
        last = p;
    }
    if (last) columnsBefore_ = 0;
    columnsBefore_ += static_cast<int64_t>(CountCharacters(last ? last + 1 : d, d + upto));
}

// Keeps the window from `keep` on, moved to its start, and fills the rest from the
// source; a window that holds nothing else but the token doubles.
void XmlScanner::Refill(size_t keep) {
    for (Open& o : stack_)
        if (o.name.data() >= buf_.get() && o.name.data() < buf_.get() + cap_) {
            kept_.emplace_back(o.name);
            o.name = kept_.back();
        }
    cacheChanges_ = SIZE_MAX;   // the prefix it remembers may be in the window
    Account(keep);
    const size_t left = doc_.size() - keep;
    if (keep == 0 && left == cap_) {
        std::unique_ptr<char[]> wider(new char[cap_ * 2]);
        std::memcpy(wider.get(), buf_.get(), left);
        buf_ = std::move(wider);
        cap_ *= 2;
    } else if (left) {
        std::memmove(buf_.get(), buf_.get() + keep, left);
    }
    base_ += keep;
    pos_ -= std::min(pos_, keep);
    size_t filled = left;
    while (!eof_ && filled < cap_) {
        const size_t n = source_.Pull(buf_.get() + filled, cap_ - filled);
        if (n == 0) eof_ = true;
        filled += n;
    }
    doc_ = std::string_view(buf_.get(), filled);
}

void XmlScanner::FailAt(size_t pos, const std::string& why) const {
    const size_t upto = std::min(pos, doc_.size());
    TTextPosition at = TextPositionAt(doc_, upto);
    if (at.line == 1) at.column += columnsBefore_;
    at.line += linesBefore_;
    throw EXlsxError(EXlsError::Damaged,
                     "文件已损坏：部件“" + part_ + "”不是格式正确的 XML（第 " + std::to_string(at.line) + " 行：" + why + "）",
                     part_, base_ + upto, at.line, at.column);
}

void XmlScanner::Fail(const std::string& why) const { FailAt(pos_, why); }

const std::string_view* XmlScanner::Find(std::string_view qname) const {
    for (const Attr& a : Attrs())
        if (SameShort(a.name, qname)) return &a.raw;
    return nullptr;
}

std::string_view XmlScanner::Resolve(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNs;
    for (size_t i = bindings_.size(); i-- > 0;)
        if (bindings_[i].prefix == prefix) return bindings_[i].uri;
    return {};
}


void XmlScanner::AppendDecoded(std::string_view s, size_t base, std::string& out) const {
    size_t i = 0;
    while (i < s.size()) {
        const size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            return;
        }
        out.append(s.substr(i, amp - i));
        const size_t semi = s.find(';', amp + 1);
        if (semi == std::string_view::npos || semi - amp > 12) FailAt(base + amp, "“&”之后不是完整的字符引用");
        const std::string_view ref = s.substr(amp + 1, semi - amp - 1);
        if (ref == "lt") out.push_back('<');
        else if (ref == "gt") out.push_back('>');
        else if (ref == "amp") out.push_back('&');
        else if (ref == "quot") out.push_back('"');
        else if (ref == "apos") out.push_back('\'');
        else if (ref.size() >= 2 && ref[0] == '#') {
            uint32_t cp = 0;
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) FailAt(base + amp, "字符引用“&" + ClipText(ref) + ";”无效");
            for (char c : digits) {
                uint32_t d;
                if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
                else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
                else FailAt(base + amp, "字符引用“&" + ClipText(ref) + ";”无效");
                cp = cp * (hex ? 16 : 10) + d;
                if (cp > 0x10FFFF) FailAt(base + amp, "字符引用“&" + ClipText(ref) + ";”超出 Unicode 范围");
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) FailAt(base + amp, "字符引用“&" + ClipText(ref) + ";”无效");
            qv::utf8::Append(out, cp);
        } else {
            FailAt(base + amp, "未知的实体引用“&" + ClipText(ref) + ";”");
        }
        i = semi + 1;
    }
}

void XmlScanner::Decode(std::string_view raw, std::string& out) const {
    out.clear();
    if (raw.find('&') == std::string_view::npos) {
        out.assign(raw);
        return;
    }
    const size_t base = raw.data() >= doc_.data() && raw.data() <= doc_.data() + doc_.size()
                            ? static_cast<size_t>(raw.data() - doc_.data())
                            : pos_;
    AppendDecoded(raw, base, out);
}

[[gnu::always_inline]] inline size_t XmlScanner::ParseName(size_t p) {
    const size_t start = p;
    const char* d = doc_.data();
    const size_t n = doc_.size();
    while (p < n && !EndsName(d[p])) ++p;
    MoreAt(p);
    if (p == start) FailAt(start, "缺少名称");
    return p;
}

[[gnu::always_inline]] inline std::string_view XmlScanner::NsOfPrefix(std::string_view prefix) {
    if (cacheChanges_ != bindingsChanges_ || !SameShort(prefix, cachePrefix_)) {
        cacheUri_ = Resolve(prefix);
        cachePrefix_ = prefix;
        cacheChanges_ = bindingsChanges_;
    }
    return cacheUri_;
}

void XmlScanner::SetName(std::string_view qname) {
    name_ = qname;
    size_t colon = 0;
    while (colon < qname.size() && qname[colon] != ':') ++colon;
    if (colon == qname.size()) colon = std::string_view::npos;
    std::string_view prefix;
    if (colon == std::string_view::npos) {
        local_ = qname;
    } else {
        local_ = qname.substr(colon + 1);
        prefix = qname.substr(0, colon);
        if (colon == 0 || local_.empty()) Fail("名称“" + ClipText(qname) + "”无效");
    }
    ns_ = NsOfPrefix(prefix);
    if (!prefix.empty() && ns_.empty()) Fail("前缀“" + ClipText(prefix) + "”未声明");
}

// The current element ends: its bindings go with it.
void XmlScanner::Close() {
    CutBindings(stack_.back().bindings);
    stack_.pop_back();
    if (stack_.empty()) rootClosed_ = true;
}

bool XmlScanner::LeafChild(std::string_view& child, std::string_view& ns, std::string_view& text) {
    if (!atStart_ || pendingEnd_) return false;
    const char* d = doc_.data();
    const size_t n = doc_.size();
    size_t p = pos_;
    if (p + 1 >= n || d[p] != '<' || d[p + 1] == '!' || d[p + 1] == '?') return false;
    const size_t ns0 = p + 1;
    p = ns0;
    while (p < n && !EndsName(d[p])) {
        if (d[p] == ':') return false;
        ++p;
    }
    if (p == ns0 || p >= n || d[p] != '>') return false;
    const std::string_view name = doc_.substr(ns0, p - ns0);
    const size_t t0 = p + 1;
    const size_t lt = FirstOf(d, t0, n, '<', '&', '\r');
    if (lt >= n || d[lt] != '<') return false;
    // `</name>` then `</element>`, exactly.
    const std::string_view own = stack_.back().name;
    const size_t q = lt + 2 + name.size();
    const size_t end = q + 3 + own.size() + 1;
    if (end > n || d[lt + 1] != '/' || !Same(d + lt + 2, name) || d[q] != '>' || d[q + 1] != '<' || d[q + 2] != '/' ||
        !Same(d + q + 3, own) || d[q + 3 + own.size()] != '>')
        return false;
    child = name;
    text = doc_.substr(t0, lt - t0);
    ns = NsOfPrefix({});
    attrCount_ = 0;
    pos_ = end;
    atStart_ = false;
    Close();   // the element's name stays current, as its End's
    return true;
}

bool XmlScanner::TakeLeaf(Leaf& leaf) {
    if (pendingEnd_ || stack_.empty()) return false;
    const char* d = doc_.data();
    const size_t n = doc_.size();
    size_t p = pos_;
    if (p + 1 >= n || d[p] != '<' || d[p + 1] == '!' || d[p + 1] == '?') return false;
    const size_t n0 = ++p;
    while (p < n && !EndsName(d[p])) {
        if (d[p] == ':') return false;
        ++p;
    }
    if (p == n0 || p >= n) return false;
    const std::string_view name(d + n0, p - n0);
    size_t count = 0;
    bool empty = false;
    uint64_t single = 0;   // the one-letter names so far, by their low six bits
    p = PlainAttributes(d, p, n, empty, [&](std::string_view aname, std::string_view raw) {
        if (count == Leaf::kAttrs) return false;
        if (aname.size() == 1) {
            // Only an equal name can have its bit; any other repeat is told apart below.
            const uint64_t bit = uint64_t{1} << (static_cast<unsigned char>(aname[0]) & 63);
            if (single & bit) {
                for (size_t i = 0; i < count; ++i)
                    if (SameShort(leaf.attrs[i].name, aname)) return false;
            }
            single |= bit;
        } else {
            for (size_t i = 0; i < count; ++i)
                if (SameShort(leaf.attrs[i].name, aname)) return false;
        }
        leaf.attrs[count++] = {aname, raw};
        return true;
    });
    if (p == 0) return false;
    std::string_view child, text;
    size_t after = 0;
    if (!empty) {
        // Its end tag at once, or `<child>characters</child>` and then its end tag.
        if (p + 1 >= n || d[p] != '<') return false;
        if (d[p + 1] != '/') {
            if (d[p + 1] == '!' || d[p + 1] == '?') return false;
            const size_t c0 = ++p;
            while (p < n && !EndsName(d[p])) {
                if (d[p] == ':') return false;
                ++p;
            }
            if (p == c0 || p >= n || d[p] != '>') return false;
            child = std::string_view(d + c0, p - c0);
            const size_t t0 = ++p;
            p = FirstOf(d, p, n, '<', '&', '\r');
            if (p + 2 + child.size() >= n || d[p] != '<' || d[p + 1] != '/' || !Same(d + p + 2, child) ||
                d[p + 2 + child.size()] != '>')
                return false;
            text = std::string_view(d + t0, p - t0);
            after = n - p;
            p += 3 + child.size();
        }
        if (p + 3 + name.size() > n || d[p] != '<' || d[p + 1] != '/' || !Same(d + p + 2, name) ||
            d[p + 2 + name.size()] != '>')
            return false;
        p += 3 + name.size();
    }
    // Each view is written from its parts, never read back at once from the halves
    // just stored (a stall of the store buffer, as costly as the rest of a cell).
    const std::string_view ns = NsOfPrefix({});
    leafStart_ = pos_;
    pos_ = p;
    atStart_ = false;
    name_ = name;
    local_ = name;
    ns_ = ns;
    leaf.name = name;
    leaf.ns = ns;
    leaf.child = child;
    leaf.text = text;
    leaf.after = after;
    leaf.attrCount = count;
    return true;
}

// Processing instructions and comments are skipped (false), a CDATA section is text
// (true); any other declaration, a DTD above all, is refused.
bool XmlScanner::Declaration(std::string_view rest, size_t lt) {
    if (rest.starts_with("<?")) {
        const size_t e = doc_.find("?>", pos_ + 2);
        if (e == std::string_view::npos) MoreAt(doc_.size());
        if (e == std::string_view::npos) FailAt(lt, "处理指令没有结束");
        pos_ = e + 2;
        return false;
    }
    if (rest.starts_with("<!--")) {
        const size_t e = doc_.find("-->", pos_ + 4);
        if (e == std::string_view::npos) MoreAt(doc_.size());
        if (e == std::string_view::npos) FailAt(lt, "注释没有结束");
        pos_ = e + 3;
        return false;
    }
    if (rest.starts_with("<![CDATA[")) {
        if (stack_.empty()) FailAt(lt, "根元素之外有 CDATA");
        const size_t e = doc_.find("]]>", pos_ + 9);
        if (e == std::string_view::npos) MoreAt(doc_.size());
        if (e == std::string_view::npos) FailAt(lt, "CDATA 段没有结束");
        text_.assign(doc_.substr(pos_ + 9, e - pos_ - 9));
        pos_ = e + 3;
        return true;
    }
    FailAt(lt, "不支持 DTD 或其他声明");
}

XmlScanner::Event XmlScanner::Next() {
    atStart_ = false;
    if (pendingEnd_) {
        // The End of an empty element: its bindings go with it.
        pendingEnd_ = false;
        Close();
        return End;
    }
    for (;;) {
        // A token is taken whole or not at all: one that runs past the window is taken
        // again from its start once the window holds more.
        const size_t start = pos_, bindings = bindings_.size();
        try {
            Event e;
            if (Step(e)) return e;
        } catch (const NeedMore&) {
            pos_ = start;
            CutBindings(bindings);
            Refill(start);
        }
    }
}

// One token; false when it gives no event (a comment, white space outside the root).
bool XmlScanner::Step(Event& e) {
    MoreAt(pos_);
    if (pos_ >= doc_.size()) {
        if (!stack_.empty()) Fail("文档在元素“" + ClipText(stack_.back().name) + "”结束之前就结束了");
        if (!rootSeen_) Fail("文档没有根元素");
        e = Eof;
        return true;
    }
    if (doc_[pos_] != '<') {
        e = Text;
        return Characters();
    }
    const size_t lt = pos_;
    // What tells the tokens apart lies within their first nine bytes.
    MoreAt(pos_ + 9);
    const std::string_view rest = doc_.substr(pos_);
    // Start and end tags are nearly all the markup: the rest is told apart only then.
    const char kind = rest.size() > 1 ? rest[1] : '\0';
    if (kind == '!' || kind == '?') {
        e = Text;
        return Declaration(rest, lt);
    }
    if (kind == '/') {
        EndTag(lt);
        e = End;
        return true;
    }
    StartTag(lt);
    atStart_ = true;
    e = Start;
    return true;
}

// The characters up to the next markup; false for white space outside the root.
bool XmlScanner::Characters() {
    const size_t lt = doc_.find('<', pos_);
    if (lt == std::string_view::npos) MoreAt(doc_.size());
    const size_t end = lt == std::string_view::npos ? doc_.size() : lt;
    const std::string_view chars = doc_.substr(pos_, end - pos_);
    const size_t at = pos_;
    pos_ = end;
    if (stack_.empty()) {
        if (!std::all_of(chars.begin(), chars.end(), IsSpace)) FailAt(at, "根元素之外有文本");
        return false;
    }
    // Most texts are short numbers with neither references nor line ends.
    bool plain = true;
    for (char c : chars)
        if (c == '&' || c == '\r') {
            plain = false;
            break;
        }
    if (plain) {
        text_.assign(chars);
        return true;
    }
    text_.clear();
    if (chars.find('\r') == std::string_view::npos) {
        AppendDecoded(chars, at, text_);
    } else {
        // Line ends are read as LF, CR LF and a lone CR alike (a CR that the text holds
        // is written as a reference or an escape).
        std::string lf;
        lf.reserve(chars.size());
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i] != '\r') lf.push_back(chars[i]);
            else if (i + 1 >= chars.size() || chars[i + 1] != '\n') lf.push_back('\n');
        }
        AppendDecoded(lf, at, text_);
    }
    return true;
}

void XmlScanner::EndTag(size_t lt) {
    const size_t ne = ParseName(pos_ + 2);
    const std::string_view qname = doc_.substr(pos_ + 2, ne - pos_ - 2);
    size_t p = ne;
    while (p < doc_.size() && IsSpace(doc_[p])) ++p;
    MoreAt(p);
    if (p >= doc_.size() || doc_[p] != '>') FailAt(lt, "结束标记“" + ClipText(qname) + "”没有以“>”结束");
    if (stack_.empty() || !SameShort(stack_.back().name, qname))
        FailAt(lt, "结束标记“" + ClipText(qname) + "”与开始标记“" +
                       (stack_.empty() ? std::string() : ClipText(stack_.back().name)) + "”不匹配");
    pos_ = p + 1;
    SetName(qname);
    Close();
}

void XmlScanner::StartTag(size_t lt) {
    if (rootClosed_) FailAt(lt, "根元素之后还有元素");
    const size_t ne = ParseName(pos_ + 1);
    const std::string_view qname = doc_.substr(pos_ + 1, ne - pos_ - 1);
    attrCount_ = 0;
    const size_t bindingsBefore = bindings_.size();
    bool empty = false;
    // Nearly every tag's attributes are written plainly: read at once. A repeated name is
    // looked for only when one before has its bit (by length and first byte).
    uint64_t seen = 0;
    size_t p = PlainAttributes(doc_.data(), ne, doc_.size(), empty, [&](std::string_view aname, std::string_view raw) {
        const uint64_t bit = uint64_t{1} << ((aname.size() * 7 + static_cast<unsigned char>(aname[0])) & 63);
        if (seen & bit)
            for (const Attr& a : Attrs())
                if (SameShort(a.name, aname)) return false;
        seen |= bit;
        AddAttr(aname, raw);
        return true;
    });
    if (p == 0) {   // the general way, when they are not
        p = ne;
        attrCount_ = 0;
        for (;;) {
            const size_t before = p;
            while (p < doc_.size() && IsSpace(doc_[p])) ++p;
            MoreAt(p);
            if (p >= doc_.size()) FailAt(lt, "开始标记“" + ClipText(qname) + "”没有结束");
            if (doc_[p] == '>') {
                ++p;
                break;
            }
            if (doc_[p] == '/') {
                MoreAt(p + 1);
                if (p + 1 >= doc_.size() || doc_[p + 1] != '>') FailAt(p, "“/”之后应是“>”");
                p += 2;
                empty = true;
                break;
            }
            if (p == before) FailAt(p, "属性之间缺少空白");
            p = Attribute(p);
        }
    }
    pos_ = p;
    rootSeen_ = true;
    stack_.push_back({qname, bindingsBefore});
    SetName(qname);
    pendingEnd_ = empty;
}

// One attribute from `p`, its namespace binding made when it is one; where it ends.
size_t XmlScanner::Attribute(size_t p) {
    const size_t an = ParseName(p);
    const std::string_view aname = doc_.substr(p, an - p);
    p = an;
    while (p < doc_.size() && IsSpace(doc_[p])) ++p;
    MoreAt(p);
    if (p >= doc_.size() || doc_[p] != '=') FailAt(p, "属性“" + ClipText(aname) + "”缺少“=”");
    ++p;
    while (p < doc_.size() && IsSpace(doc_[p])) ++p;
    MoreAt(p);
    if (p >= doc_.size() || (doc_[p] != '"' && doc_[p] != '\''))
        FailAt(p, "属性“" + ClipText(aname) + "”的值没有引号");
    const char q = doc_[p];
    // Values are short: a plain loop, finding the quote and any "<" at once.
    const size_t ve = FirstOf(doc_.data(), p + 1, doc_.size(), q, '<', q);
    MoreAt(ve);
    if (ve < doc_.size() && doc_[ve] == '<') FailAt(p, "属性“" + ClipText(aname) + "”的值中有“<”");
    if (ve >= doc_.size()) FailAt(p, "属性“" + ClipText(aname) + "”的值没有结束");
    const std::string_view raw = doc_.substr(p + 1, ve - p - 1);
    p = ve + 1;
    for (const Attr& a : Attrs())
        if (SameShort(a.name, aname)) FailAt(p, "属性“" + ClipText(aname) + "”重复");
    AddAttr(aname, raw);
    if (aname == "xmlns" || aname.starts_with("xmlns:")) {
        // Kept out of the window, which moves on while the binding holds.
        bound_.emplace_back();
        AppendDecoded(raw, static_cast<size_t>(raw.data() - doc_.data()), bound_.back());
        const std::string_view uri = bound_.back();
        bound_.emplace_back(aname.size() > 5 ? aname.substr(6) : std::string_view());
        bindings_.push_back({bound_.back(), uri});
        ++bindingsChanges_;
    }
    return p;
}
