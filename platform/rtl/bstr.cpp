/*
 * Allocates and frees length-prefixed wide strings with malloc, and converts text between UTF-8
 * and UTF-16. A BSTR points just past its 4-byte prefix, so SysFreeString and SysStringLen step
 * back to reach it and must only get pointers made here. BstrFromUtf8 chains conversion and
 * allocation, and its caller owns the result.
 */
#include "platform/rtl/bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/rtl/utf8_decode.h"

extern "C" {

BSTR SysAllocStringLen(const WideChar* s, uint32_t len) {
    const size_t bytes = static_cast<size_t>(len) * sizeof(WideChar);
    if (bytes > 0xFFFFFFF0u) return nullptr;   // the prefix holds 32 bits
    // Prefix, text and terminator: two units take 4 + 4 + 2 = 10 bytes.
    auto* block = static_cast<unsigned char*>(std::malloc(sizeof(uint32_t) + bytes + sizeof(WideChar)));
    if (!block) return nullptr;
    const auto prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    auto* text = reinterpret_cast<WideChar*>(block + sizeof(uint32_t));
    // A null source gives len zero units for the caller to fill.
    if (s) std::memcpy(text, s, bytes);
    else std::memset(text, 0, bytes);
    text[len] = 0;
    return text;
}

BSTR SysAllocString(const WideChar* s) {
    if (!s) return nullptr;
    uint32_t len = 0;
    while (s[len]) ++len;
    return SysAllocStringLen(s, len);
}

void SysFreeString(BSTR s) {
    if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t));
}

uint32_t SysStringLen(BSTR s) {
    if (!s) return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<unsigned char*>(s) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(WideChar);
}

}  // extern "C"

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        int32_t cp;
        i += qv::utf8::Decode(s, i, cp);
        if (cp < 0) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

String Utf16ToUtf8(std::u16string_view s) {
    String out;
    // Three bytes per unit are enough, as a surrogate pair needs four for its two units.
    out.reserve(s.size() * 3);
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // The length test keeps a high surrogate at the very end from reading past the text.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        qv::utf8::Append(out, cp);
    }
    return out;
}

BSTR BstrFromUtf8(std::string_view s) {
    if (s.empty()) return nullptr;
    const std::u16string w = Utf8ToUtf16(s);
    BSTR b = SysAllocStringLen(w.data(), static_cast<uint32_t>(w.size()));
    // Returning null here would pass for empty text, so failure throws.
    if (!b) throw std::bad_alloc();
    return b;
}

String BstrToUtf8(BSTR s) {
    if (!s) return "";
    // The stored length is used, so embedded zero units survive.
    return Utf16ToUtf8(std::u16string_view(s, SysStringLen(s)));
}
