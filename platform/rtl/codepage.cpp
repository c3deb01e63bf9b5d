// The host code page. UTF-8 needs only checking; GBK goes through iconv.
#include "platform/rtl/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <atomic>
#include <cstdio>

#include "platform/rtl/utf8_decode.h"

namespace {

std::atomic<unsigned> g_codePage{65001};

String CodePointName(int32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

// Byte offset of the first ill-formed UTF-8 sequence, or npos.
size_t FirstInvalidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        int32_t cp;
        const size_t n = qv::utf8::Decode(s, i, cp);
        if (cp < 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

void CheckUtf8(std::string_view s) {
    const size_t bad = FirstInvalidUtf8(s);
    if (bad != std::string_view::npos) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "第 %zu 个字节（0x%02X）不是有效的 UTF-8 文字", bad + 1, static_cast<unsigned char>(s[bad]));
        throw EEncodingError(buf);
    }
}

// One conversion descriptor per thread and direction; iconv_t is not shareable.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw EEncodingError(String("本机不能把文字从 ") + from + " 转换为 " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; on failure returns false and the offset of the refused input.
    bool Run(std::string_view in, std::string& out, size_t& failedAt) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        out.resize(in.size() * 2 + 8);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t used = 0;
        for (;;) {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) { out.resize(out.size() * 2); continue; }
            failedAt = in.size() - srcLeft;
            return false;
        }
        out.resize(used);
        return true;
    }

private:
    iconv_t cd_;
};

}  // namespace

unsigned HostCodePage() { return g_codePage.load(std::memory_order_relaxed); }

void SetHostCodePage(unsigned cp) {
    if (cp != 65001 && cp != 936) throw EEncodingError("不支持主机代码页 " + std::to_string(cp) + "（只支持 65001 和 936）");
    g_codePage.store(cp, std::memory_order_relaxed);
}

std::string ToHostCodePage(std::string_view utf8) {
    CheckUtf8(utf8);
    if (HostCodePage() == 65001) return std::string(utf8);
    thread_local Converter toGbk("GBK", "UTF-8");
    std::string out;
    size_t at = 0;
    if (toGbk.Run(utf8, out, at)) return out;
    size_t position = 1;   // in characters, for the message
    for (size_t i = 0; i < at;) {
        int32_t cp;
        i += qv::utf8::Decode(utf8, i, cp);
        ++position;
    }
    int32_t cp;
    const size_t len = qv::utf8::Decode(utf8, at, cp);
    // The character itself (valid UTF-8, checked above) and its code, so that a user can find it.
    throw EEncodingError("第 " + std::to_string(position) + " 个字符“" + std::string(utf8.substr(at, len)) + "”（" +
                         CodePointName(cp) + "）不能用代码页 936（GBK）表示");
}

String FromHostCodePage(std::string_view ansi) {
    if (HostCodePage() == 65001) {
        CheckUtf8(ansi);
        return String(ansi);
    }
    thread_local Converter fromGbk("UTF-8", "GBK");
    String out;
    size_t at = 0;
    if (fromGbk.Run(ansi, out, at)) return out;
    char buf[112];
    std::snprintf(buf, sizeof buf, "第 %zu 个字节（0x%02X）不是代码页 936（GBK）的有效文字", at + 1,
                  static_cast<unsigned char>(ansi[at]));
    throw EEncodingError(buf);
}
