#pragma once
// COM wide strings: a 32-bit byte length before the first UTF-16 unit and a zero
// terminator after the last; a null BSTR is the empty text.
#include <cstdint>
#include <string>

#include "platform/rtl/sysutils.h"

using WideChar = char16_t;
using BSTR = WideChar*;

extern "C" {
QV_API BSTR SysAllocString(const WideChar* s);
QV_API BSTR SysAllocStringLen(const WideChar* s, uint32_t len);
QV_API void SysFreeString(BSTR s);
QV_API uint32_t SysStringLen(BSTR s);
}

QV_API std::u16string Utf8ToUtf16(std::string_view s);   // invalid UTF-8 becomes U+FFFD
QV_API String Utf16ToUtf8(std::u16string_view s);        // unpaired surrogates become U+FFFD
QV_API BSTR BstrFromUtf8(std::string_view s);            // "" gives a null BSTR
QV_API String BstrToUtf8(BSTR s);                        // null gives ""

// Owns one BSTR; the address can be handed to a callee that fills it.
class QV_API WideString {
public:
    WideString() = default;
    explicit WideString(std::string_view utf8) : b_(BstrFromUtf8(utf8)) {}
    WideString(const WideString&) = delete;
    WideString& operator=(const WideString&) = delete;
    WideString(WideString&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    WideString& operator=(WideString&& o) noexcept { if (this != &o) { SysFreeString(b_); b_ = o.b_; o.b_ = nullptr; } return *this; }
    ~WideString() { SysFreeString(b_); }
    void Clear() { SysFreeString(b_); b_ = nullptr; }
    BSTR* Address() { Clear(); return &b_; }
    BSTR Get() const { return b_; }
    String ToUtf8() const { return BstrToUtf8(b_); }
    bool IsEmpty() const { return SysStringLen(b_) == 0; }

private:
    BSTR b_ = nullptr;
};
