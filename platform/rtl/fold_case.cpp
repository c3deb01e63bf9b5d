// Case folding for comparisons that ignore letter case. Simple lower-casing, one code
// point to one, for the scripts account names and codes are written in; everything
// else (CJK included) has no case and passes unchanged, as do bytes that are not UTF-8.
#include "platform/rtl/sysutils.h"
#include "platform/rtl/utf8_decode.h"

namespace {

inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Upper case in the even (or, with oddUpper, the odd) code points of a range of pairs.
inline bool PairUpper(int32_t cp, int32_t first, int32_t last, bool oddUpper) {
    return cp >= first && cp <= last && ((cp & 1) != 0) == oddUpper;
}

int32_t LowerCodePoint(int32_t cp) {
    if (cp < 0x100) {
        if ((cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) return cp + 0x20;
        return cp;
    }
    if (cp < 0x180) {   // Latin Extended-A
        if (cp == 0x130) return 'i';
        if (cp == 0x178) return 0xFF;
        if (PairUpper(cp, 0x100, 0x12F, false) || PairUpper(cp, 0x132, 0x137, false) ||
            PairUpper(cp, 0x139, 0x148, true) || PairUpper(cp, 0x14A, 0x177, false) ||
            PairUpper(cp, 0x179, 0x17E, true))
            return cp + 1;
        return cp;
    }
    if (cp >= 0x370 && cp < 0x400) {   // Greek
        if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) return cp + 0x20;
        if (cp == 0x386) return 0x3AC;
        if (cp >= 0x388 && cp <= 0x38A) return cp + 0x25;
        if (cp == 0x38C) return 0x3CC;
        if (cp == 0x38E || cp == 0x38F) return cp + 0x3F;
        if (PairUpper(cp, 0x3D8, 0x3EF, false)) return cp + 1;
        return cp;
    }
    if (cp >= 0x400 && cp < 0x530) {   // Cyrillic and its supplement
        if (cp < 0x410) return cp + 0x50;
        if (cp < 0x430) return cp + 0x20;
        if (cp == 0x4C0) return 0x4CF;
        if (PairUpper(cp, 0x460, 0x481, false) || PairUpper(cp, 0x48A, 0x4BF, false) ||
            PairUpper(cp, 0x4C1, 0x4CE, true) || PairUpper(cp, 0x4D0, 0x52F, false))
            return cp + 1;
        return cp;
    }
    if (cp >= 0xFF21 && cp <= 0xFF3A) return cp + 0x20;   // fullwidth Latin
    return cp;
}

// A three-byte sequence from U+1000 to U+CFFF or U+E000 to U+EFFF at i: no case there
// (CJK among them), so it is copied as it is, a run of them at a time.
inline bool CaselessTriple(std::string_view s, size_t i) {
    if (i + 2 >= s.size()) return false;
    const auto c = static_cast<unsigned char>(s[i]);
    return ((c >= 0xE1 && c <= 0xEC) || c == 0xEE) && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80 &&
           (static_cast<unsigned char>(s[i + 2]) & 0xC0) == 0x80;
}

void FoldTail(std::string_view s, size_t i, String& out) {
    while (i < s.size()) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x80) { out += LowerAscii(c); ++i; continue; }
        if (CaselessTriple(s, i)) {
            size_t end = i + 3;
            while (CaselessTriple(s, end)) end += 3;
            out.append(s.substr(i, end - i));
            i = end;
            continue;
        }
        int32_t cp;
        const size_t n = qv::utf8::Decode(s, i, cp);
        const int32_t lower = cp < 0 ? cp : LowerCodePoint(cp);
        if (lower == cp) out.append(s.substr(i, n));   // unchanged, or not UTF-8 at all
        else qv::utf8::Append(out, static_cast<uint32_t>(lower));
        i += n;
    }
}

}  // namespace

void FoldCaseInto(std::string_view s, String& out) {
    out.assign(s);
    // In place while the text is ASCII, the common case of codes and names.
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.resize(i);
            FoldTail(s, i, out);
            return;
        }
        out[i] = LowerAscii(c);
    }
}

bool IsCaseFolded(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') return false;
            ++i;
        } else if (CaselessTriple(s, i)) {
            i += 3;
        } else {
            int32_t cp;
            const size_t n = qv::utf8::Decode(s, i, cp);
            if (cp >= 0 && LowerCodePoint(cp) != cp) return false;
            i += n;
        }
    }
    return true;
}

String FoldCase(std::string_view s) {
    String out;
    FoldCaseInto(s, out);
    return out;
}

bool SameText(std::string_view a, std::string_view b) {
    size_t i = 0;
    const size_t n = std::min(a.size(), b.size());
    for (; i < n; ++i) {
        const char ca = a[i], cb = b[i];
        if ((static_cast<unsigned char>(ca) | static_cast<unsigned char>(cb)) >= 0x80) break;
        if (LowerAscii(ca) != LowerAscii(cb)) return false;
    }
    if (i == a.size() && i == b.size()) return true;
    if (i == n) return false;   // one is an ASCII prefix of the other; the rest is not nothing
    String fa, fb;
    FoldTail(a, i, fa);
    FoldTail(b, i, fb);
    return fa == fb;
}
