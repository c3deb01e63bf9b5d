/*
 * Small helpers for strings, paths and system calls, together with the destructors of the
 * exception classes. The one state kept between calls is the shared settings object, which the
 * number conversions take as their default argument, so changing it affects later calls that pass
 * none. Trim and IsValidUtf8 only wrap the scans that do the work. A failed system call gives
 * false in the file test but an EOSError in the lookup of the executable's path.
 */
#include "platform/rtl/sysutils.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>

#include "platform/rtl/utf8_decode.h"

// Out of line so that each class's typeinfo and vtable live once, in this library.
Exception::~Exception() = default;
EConvertError::~EConvertError() = default;
EDatabaseError::~EDatabaseError() = default;
EParseError::~EParseError() = default;
EEncodingError::~EEncodingError() = default;
EOSError::~EOSError() = default;

TTextPosition TextPositionAt(std::string_view text, size_t offset) {
    if (offset > text.size()) offset = text.size();
    TTextPosition at;
    for (size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++at.line;
            at.column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++at.column;
        }
    }
    return at;
}

std::vector<String> SplitCodeList(std::string_view list) {
    std::vector<String> codes;
    size_t start = 0;
    // The bound is inclusive so that an empty last piece is still a valid substr. With no comma
    // left, start becomes size + 1 and ends the loop.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) comma = list.size();
        String code = Trim(list.substr(start, comma - start));
        if (!code.empty()) codes.push_back(std::move(code));
        start = comma + 1;
    }
    return codes;
}

TFormatSettings& FormatSettings() {
    // Built on the first call; the language makes that construction thread-safe, but not later
    // writes to the fields.
    static TFormatSettings settings;
    return settings;
}

String Trim(std::string_view s) { return String(TrimmedView(s)); }

String FloatToWire(double value) {
    char buf[kFloatWireMax];
    return String(buf, FloatToWireChars(value, buf));
}

String IntToStr(int64_t v) {
    // The longest value, INT64_MIN, takes 20 characters. to_chars writes no terminator, so r.ptr
    // marks the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return String(buf, r.ptr);
}

bool FileExists(const String& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

String ExtractFileDir(const String& path) {
    const size_t pos = path.find_last_of('/');
    if (pos == String::npos) return "";
    size_t end = pos;
    while (end > 0 && path[end - 1] == '/') --end;   // "a//b" names the folder "a"
    // Only slashes precede the name, as in "/a", so the folder is the root.
    if (end == 0) return "/";
    return path.substr(0, end);
}

String ChangeFileExt(const String& path, const String& ext) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/c" with ".txt" gives "/a.b/c.txt".
    if (dot == String::npos || (slash != String::npos && dot < slash)) return path + ext;
    return path.substr(0, dot) + ext;
}

String ExeFileName() {
    String buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) throw EOSError("Cannot read the path of the running executable");
        // readlink cuts a long path silently, so a result that fills the buffer may be incomplete
        // and is read again at twice the size.
        if (static_cast<size_t>(n) < buf.size()) { buf.resize(static_cast<size_t>(n)); return buf; }
        buf.resize(buf.size() * 2);
    }
}

bool IsValidUtf8(std::string_view s) { return InvalidUtf8At(s) == std::string_view::npos; }

size_t InvalidUtf8At(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        // Runs of ASCII are the common case.
        if (static_cast<unsigned char>(s[i]) < 0x80) { ++i; continue; }
        int32_t cp;
        const size_t n = qv::utf8::Decode(s, i, cp);
        // Decode reports a malformed sequence by a negative code point.
        if (cp < 0) return i;
        i += n;
    }
    return std::string_view::npos;
}

String OSErrorText(int err) {
    // Each text names what the user can change; an errno without its own text is
    // given by number rather than by a guessed cause.
    switch (err) {
        case ENOENT: return "文件夹或文件不存在";
        case ENOTDIR: return "路径中有一部分不是文件夹";
        case EISDIR: return "这是一个文件夹，不是文件";
        case EACCES:
        case EPERM: return "没有访问权限";
        case EROFS: return "磁盘或文件夹是只读的";
        case ENOSPC: return "磁盘已满";
#ifdef EDQUOT
        case EDQUOT: return "磁盘配额已用完";
#endif
        case EBUSY:
        case ETXTBSY: return "文件正被其他程序使用";
        case EEXIST: return "同名的文件已存在";
        case ENAMETOOLONG: return "路径太长";
        case EMFILE:
        case ENFILE: return "同时打开的文件太多";
        case ENOMEM: return "内存不足";
        case EFBIG: return "文件太大";
        case EIO: return "读写磁盘时出错";
        case ELOOP: return "路径中的链接层次太多";
        case EINVAL: return "文件名无效";
        default: return "操作系统错误（错误码 " + std::to_string(err) + "）";
    }
}
