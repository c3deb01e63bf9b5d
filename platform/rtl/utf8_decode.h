#pragma once
// The one UTF-8 codec of the tree: decoding and encoding of single code points, inline
// so that every layer above uses it without an export.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::utf8 {

// Decodes one code point at s[i]. Returns the number of bytes it takes; cp receives
// the code point, or -1 when the bytes at i are not valid UTF-8, in which case the
// count is the length of the maximal ill-formed prefix (at least 1), so that each
// broken sequence is replaced by exactly one substitute.
inline size_t Decode(std::string_view s, size_t i, int32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) { cp = b0; return 1; }
    size_t need;
    int32_t v;
    unsigned char lo = 0x80, hi = 0xBF;   // bounds of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) { need = 1; v = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2; v = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;          // overlong
        if (b0 == 0xED) hi = 0x9F;          // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3; v = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;          // overlong
        if (b0 == 0xF4) hi = 0x8F;          // above U+10FFFF
    } else { cp = -1; return 1; }
    size_t k = 1;
    for (; k <= need; ++k) {
        if (i + k >= s.size()) { cp = -1; return k; }
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) { cp = -1; return k; }
        v = (v << 6) | (b & 0x3F);
    }
    cp = v;
    return k;
}

inline void Append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace qv::utf8
