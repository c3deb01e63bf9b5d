#pragma once
// Text pieces of a workbook to UTF-8: UTF-16LE units as stored (unaligned) and the
// "compressed" form, whose bytes are the low halves of UTF-16 units (Latin-1).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/rtl/utf8_decode.h"

namespace xls {

inline void AppendLatin1(std::string& out, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x80) out.push_back(static_cast<char>(p[i]));
        else qv::utf8::Append(out, p[i]);
    }
}

// `pendingHigh` carries a high surrogate across pieces of one string that a record
// boundary split; an unpaired surrogate becomes U+FFFD.
inline void AppendUtf16LE(std::string& out, const uint8_t* p, size_t units, uint32_t& pendingHigh) {
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = uint32_t{p[2 * i]} | (uint32_t{p[2 * i + 1]} << 8);
        if (pendingHigh) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                qv::utf8::Append(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (u - 0xDC00));
                pendingHigh = 0;
                continue;
            }
            qv::utf8::Append(out, 0xFFFD);
            pendingHigh = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) pendingHigh = u;
        else if (u >= 0xDC00 && u <= 0xDFFF) qv::utf8::Append(out, 0xFFFD);
        else qv::utf8::Append(out, u);
    }
}

inline void FinishUtf16(std::string& out, uint32_t& pendingHigh) {
    if (pendingHigh) qv::utf8::Append(out, 0xFFFD);
    pendingHigh = 0;
}

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t U64(const uint8_t* p) { return uint64_t{U32(p)} | (uint64_t{U32(p + 4)} << 32); }

}  // namespace xls
