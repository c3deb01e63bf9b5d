#include "refhost/qvlib/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "hostapi/qvLib.h"
#include "platform/rtl/codepage.h"

namespace {

// Settings files are small; anything larger is not one.
constexpr size_t kMaxSettingsBytes = 16u << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::atomic<SettingsRenameStep> g_renameStep{nullptr};

String Quote(const String& path) { return "“" + path + "”"; }

String ErrnoText(int err) { return OSErrorText(err); }

// ---------------------------------------------------------------------------------
// The file as lines. Reading goes through SimpleIni; writing edits these lines so
// that every other byte of the file stays as it was (SimpleIni's own writer would
// reflow the file and drop a comment after the last key). The line model accepts
// only what SimpleIni reads the same way, so the two never disagree about a key.

struct Line {
    enum Kind { Blank, Comment, Section, Key } kind = Blank;
    size_t begin = 0;     // offset of the line in IniText::body
    size_t end = 0;       // end of its content, before the terminator
    size_t next = 0;      // start of the following line
    String name;          // section or key name, blanks trimmed
    size_t eq = 0;        // offset of '=' for a key
};

struct IniText {
    bool bom = false;
    bool gbk = false;     // read from the host code page 936, and written back in it
    String body;          // the file without its byte order mark
    std::vector<Line> lines;
    String eol = "\n";    // the file's own line ending, for lines written into it
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// ASCII letters only, as SimpleIni compares names.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The file's text: UTF-8 as it is; under the host code page 936 a file that is no
// UTF-8 (and has no UTF-8 byte order mark) is GBK. False with `why` naming the file and
// the first byte that is neither.
// Where in the file a fault was found, for the error the writer throws.
struct IniPlace {
    size_t offset = EParseError::npos;
    int64_t line = 0;
    int64_t column = 0;
};

bool DecodeIni(const String& file, std::string_view bytes, IniText& out, String& why, IniPlace& place) {
    out = IniText{};
    const size_t bad = InvalidUtf8At(bytes);
    if (bad == std::string_view::npos) {
        if (bytes.substr(0, kBom.size()) == kBom) {
            out.bom = true;
            bytes.remove_prefix(kBom.size());
        }
        out.body.assign(bytes);
        return true;
    }
    if (HostCodePage() == 936 && bytes.substr(0, kBom.size()) != kBom) {
        try {
            out.body = FromHostCodePage(bytes);
            out.gbk = true;
            return true;
        } catch (const EEncodingError& e) {
            why = "设置文件" + Quote(file) + "既不是 UTF-8 文字，也不是 GBK 文字：" + e.Message();
            return false;
        }
    }
    const TTextPosition p = TextPositionAt(bytes, bad);
    place = IniPlace{bad, p.line, p.column};
    char at[64];
    std::snprintf(at, sizeof at, "第 %zu 个字节（0x%02X）无效", bad + 1, static_cast<unsigned char>(bytes[bad]));
    why = "设置文件" + Quote(file) + "不是 UTF-8 文字：" + at;
    return false;
}

// Splits and classifies the decoded text; false with `why` (line number and fault) for
// a file that is not a settings file.
bool ParseIni(IniText& out, String& why, IniPlace& place) {
    const String& b = out.body;
    bool eolSeen = false;
    size_t pos = 0;
    int number = 0;
    while (pos < b.size()) {
        ++number;
        Line line;
        line.begin = pos;
        size_t nl = b.find('\n', pos);
        size_t contentEnd = nl == String::npos ? b.size() : nl;
        line.next = nl == String::npos ? b.size() : nl + 1;
        if (contentEnd > pos && b[contentEnd - 1] == '\r') --contentEnd;
        line.end = contentEnd;
        if (!eolSeen && nl != String::npos) {
            out.eol = contentEnd < nl ? "\r\n" : "\n";
            eolSeen = true;
        }
        const std::string_view content(b.data() + pos, contentEnd - pos);
        const String where = "第 " + IntToStr(number) + " 行：";
        // A GBK file's decoded text has other offsets than its bytes: only the line is said.
        place = IniPlace{out.gbk ? EParseError::npos : (out.bom ? kBom.size() : 0) + pos, number, 1};
        if (content.find('\0') != std::string_view::npos) {
            why = where + "含有 NUL 字节";
            return false;
        }
        if (content.find('\r') != std::string_view::npos) {
            why = where + "行中含有回车符";
            return false;
        }
        const std::string_view t = TrimBlanks(content);
        if (t.empty()) {
            line.kind = Line::Blank;
        } else if (t.front() == ';' || t.front() == '#') {
            line.kind = Line::Comment;
        } else if (t.front() == '[') {
            const std::string_view inner = t.substr(1, t.size() - 1);
            if (t.back() != ']' || inner.find_first_of("[") != std::string_view::npos ||
                inner.substr(0, inner.size() - 1).find(']') != std::string_view::npos) {
                why = where + "节的标题应写成 [名称]";
                return false;
            }
            line.kind = Line::Section;
            line.name.assign(TrimBlanks(inner.substr(0, inner.size() - 1)));
            if (line.name.empty()) {
                why = where + "节没有名称";
                return false;
            }
        } else {
            const size_t eq = content.find('=');
            if (eq == std::string_view::npos) {
                why = where + "既不是节，也不是“键=值”，也不是注释";
                return false;
            }
            line.kind = Line::Key;
            line.eq = pos + eq;
            line.name.assign(TrimBlanks(content.substr(0, eq)));
            if (line.name.empty()) {
                why = where + "值没有键名";
                return false;
            }
        }
        out.lines.push_back(std::move(line));
        pos = out.lines.back().next;
    }
    return true;
}

enum class ReadOutcome { Ok, Missing, Failed };

ReadOutcome ReadWholeFile(const String& path, String& bytes, String& why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT) return ReadOutcome::Missing;
        why = ErrnoText(err);
        return ReadOutcome::Failed;
    }
    struct stat st {};
    ReadOutcome outcome = ReadOutcome::Ok;
    if (::fstat(fd, &st) != 0) {
        why = ErrnoText(errno);
        outcome = ReadOutcome::Failed;
    } else if (!S_ISREG(st.st_mode)) {
        why = "不是普通文件";
        outcome = ReadOutcome::Failed;
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsBytes) {
        why = "文件太大，不是设置文件";
        outcome = ReadOutcome::Failed;
    } else {
        bytes.clear();
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                why = ErrnoText(errno);
                outcome = ReadOutcome::Failed;
                break;
            }
            if (n == 0) break;
            bytes.append(buf, static_cast<size_t>(n));
            if (bytes.size() > kMaxSettingsBytes) {
                why = "文件太大，不是设置文件";
                outcome = ReadOutcome::Failed;
                break;
            }
        }
    }
    ::close(fd);
    return outcome;
}

// The value SimpleIni finds, or false when the file is missing, unreadable or malformed.
// A file in no encoding the host reads is reported to the user: it holds settings that
// would otherwise silently read as absent.
bool LookUp(const String& file, const String& section, const String& key, String& value) {
    if (file.empty()) return false;
    String bytes, why;
    if (ReadWholeFile(file, bytes, why) != ReadOutcome::Ok) return false;
    IniText text;
    IniPlace place;
    if (!DecodeIni(file, bytes, text, why, place)) {
        (void)qvMsgBox(why + "，其中的设置没有读取。", "读取设置", 48);
        return false;
    }
    if (!ParseIni(text, why, place)) return false;
    CSimpleIniA ini(true, false, false);
    if (ini.LoadData(text.body.data(), text.body.size()) < 0) return false;
    const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    if (v == nullptr) return false;
    value = v;
    return true;
}

bool ParseWholeNumber(std::string_view s, int& out) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// ---------------------------------------------------------------------------------
// Writing.

void CheckName(const String& what, const String& name, std::string_view forbidden) {
    if (name.empty()) throw EConvertError("设置的" + what + "名为空");
    if (!IsValidUtf8(name)) throw EConvertError("设置的" + what + "名不是 UTF-8 文字");
    if (name.find_first_of(forbidden) != String::npos || name.find('\0') != String::npos)
        throw EConvertError("设置的" + what + "名“" + name + "”含有设置文件在此处不能保存的字符");
    if (IsBlank(name.front()) || IsBlank(name.back()))
        throw EConvertError("设置的" + what + "名“" + name + "”以空格开头或结尾");
}

void CheckWritable(const String& section, const String& key, const String& value) {
    CheckName("节", section, "[]\r\n");
    CheckName("键", key, "=\r\n");
    if (key.front() == ';' || key.front() == '#' || key.front() == '[')
        throw EConvertError("设置的键名“" + key + "”会被读成注释或节");
    // One value is one line: a line break would let a value write other keys.
    if (!IsValidUtf8(value)) throw EConvertError("设置“" + key + "”的值不是 UTF-8 文字");
    if (value.find_first_of(String("\r\n\0", 3)) != String::npos)
        throw EConvertError("设置“" + key + "”的值含有换行符或 NUL 字节");
    // The reader trims blanks around a value, so they would not read back.
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())))
        throw EConvertError("设置“" + key + "”的值以空格开头或结尾，设置文件不能保存");
}

// The file's text with the key set: every matching key line gets the value, else the
// key goes after the last key of the section, else a new section goes at the end.
String WithValue(const IniText& text, const String& section, const String& key, const String& value) {
    const String& b = text.body;
    String out;
    out.reserve(b.size() + key.size() + value.size() + section.size() + 8);
    if (text.bom) out.append(kBom);

    bool inSection = false;
    bool replaced = false;
    size_t insertAfter = String::npos;   // index of the line after which the key goes
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const Line& l = text.lines[i];
        if (l.kind == Line::Section) {
            inSection = SameName(l.name, section);
            if (inSection) insertAfter = i;
        } else if (inSection && l.kind == Line::Key) {
            insertAfter = i;
            if (SameName(l.name, key)) replaced = true;
        }
    }

    inSection = false;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        const Line& l = text.lines[i];
        if (l.kind == Line::Section) inSection = SameName(l.name, section);
        if (inSection && l.kind == Line::Key && SameName(l.name, key)) {
            // Keep the key as spelt and the spacing around '='.
            size_t valueStart = l.eq + 1;
            while (valueStart < l.end && IsBlank(b[valueStart])) ++valueStart;
            out.append(b, l.begin, valueStart - l.begin);
            out.append(value);
            out.append(b, l.end, l.next - l.end);
        } else {
            out.append(b, l.begin, l.next - l.begin);
            if (!replaced && i == insertAfter) {
                // The last line had no terminator, or only a CR that the reader took for
                // one: complete it, so that no CR ends up inside a line.
                if (l.next == l.end) out.append(text.eol);
                else if (b[l.next - 1] == '\r') out.append("\n");
                out.append(key).append("=").append(value).append(text.eol);
            }
        }
    }
    if (!replaced && insertAfter == String::npos) {
        if (!b.empty() && b.back() != '\n') out.append(b.back() == '\r' ? String("\n") : text.eol);
        if (!text.lines.empty() && text.lines.back().kind != Line::Blank) out.append(text.eol);
        out.append("[").append(section).append("]").append(text.eol);
        out.append(key).append("=").append(value).append(text.eol);
    }
    return out;
}

String FolderOf(const String& path) {
    const size_t slash = path.rfind('/');
    if (slash == String::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void MakeFolders(const String& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw EOSError("不能保存设置：" + Quote(dir) + "不是文件夹");
        return;
    }
    const String parent = FolderOf(dir);
    if (parent != dir) MakeFolders(parent);
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        throw EOSError("不能保存设置：不能创建文件夹" + Quote(dir) + "：" + ErrnoText(errno));
}

mode_t DefaultFileMode() {
    // The process's umask without changing it (umask(2) cannot be read alone).
    mode_t mask = 022;
    std::ifstream status("/proc/self/status");
    String line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            mask = static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
            break;
        }
    }
    return 0666 & ~mask;
}

void SyncFolder(const String& dir) {
    // Makes the rename durable; a file system that cannot sync a folder still has the
    // new file in place, so a failure here is not the write's failure.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// The exclusive lock on the settings file's lock file, held from reading the file to
// renaming its new text in place, so that concurrent writers each add to what the
// last one wrote. A writer that stopped without its lock being released (it cannot: the
// system drops it with the process) is waited for no longer than kLockWait.
class WriteLock {
public:
    explicit WriteLock(const String& target) {
        constexpr auto kLockWait = std::chrono::seconds(10);
        const String path = SettingsLockFilename(target);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno == EACCES) fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);   // another user's
        if (fd_ < 0)
            throw EOSError("不能保存设置文件" + Quote(target) + "：不能打开锁文件" + Quote(path) + "：" +
                           ErrnoText(errno));
        const auto giveUp = std::chrono::steady_clock::now() + kLockWait;
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if ((err != EWOULDBLOCK && err != EINTR) || std::chrono::steady_clock::now() > giveUp) {
                ::close(fd_);
                throw EOSError("不能保存设置文件" + Quote(target) + "：" +
                               (err == EWOULDBLOCK ? String("另一个程序正在写入它") : ErrnoText(err)));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~WriteLock() { ::close(fd_); }   // closing releases the lock
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    int fd_ = -1;
};

// The temporary files of writers killed between creating and renaming them
// (".<name>.XXXXXX", mkostemp's letters and digits): with the lock held no other
// writer has one open, so every one of this user's is stale.
void RemoveStaleTemps(const String& target) {
    const String dir = FolderOf(target);
    const size_t slash = target.rfind('/');
    const String prefix = "." + (slash == String::npos ? target : target.substr(slash + 1)) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const uid_t me = ::geteuid();
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view tag = name.substr(prefix.size());
        if (!std::all_of(tag.begin(), tag.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISREG(st.st_mode) && st.st_uid == me) (void)::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

// Writes `bytes` to a new file beside `target` and renames it over `target`. Until the
// rename the original is untouched; on failure the new file is removed.
void ReplaceFile(const String& target, const String& bytes, const struct stat* original) {
    const String dir = FolderOf(target);
    const size_t slash = target.rfind('/');
    const String base = slash == String::npos ? target : target.substr(slash + 1);
    String tmp = dir + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        throw EOSError("不能保存设置文件" + Quote(target) + "：不能在文件夹" + Quote(dir) + "中创建文件：" +
                       ErrnoText(errno));

    auto fail = [&](const String& step, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EOSError("不能保存设置文件" + Quote(target) + "（" + step + "）：" + ErrnoText(err));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("写入", errno);
        }
        done += static_cast<size_t>(n);
    }
    if (original) {
        if (::fchmod(fd, original->st_mode & 07777) != 0) fail("设置权限", errno);
        // Only a privileged process can give the file back to its owner; others own it anyway.
        (void)!::fchown(fd, original->st_uid, original->st_gid);
    } else if (::fchmod(fd, DefaultFileMode()) != 0) {
        fail("设置权限", errno);
    }
    if (::fsync(fd) != 0) fail("写入磁盘", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EOSError("不能保存设置文件" + Quote(target) + "（关闭）：" + ErrnoText(err));
    }
    SettingsRenameStep step = g_renameStep.load();
    if ((step ? step(tmp.c_str(), target.c_str()) : std::rename(tmp.c_str(), target.c_str())) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EOSError("不能保存设置文件" + Quote(target) + "（替换原文件）：" + ErrnoText(err));
    }
    SyncFolder(dir);
}

}  // namespace

String DefaultHostIniFilename() {
    String base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        base = String(home && *home ? home : "") + "/.config";
    }
    return base + "/qvhost/qvhost.ini";
}

String SettingsLockFilename(const String& file) {
    String target = file;
    if (char* real = ::realpath(file.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    const size_t slash = target.rfind('/');
    if (slash == String::npos) return "." + target + ".lock";
    return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".lock";
}

SettingsRenameStep SetSettingsRenameStep(SettingsRenameStep step) { return g_renameStep.exchange(step); }

bool ReadIniValue(const String& file, const String& section, const String& key, String& value) {
    return LookUp(file, section, key, value);
}

bool ReadIniValue(const String& file, const String& section, const String& key, int& value) {
    String text;
    if (!LookUp(file, section, key, text)) return false;
    return ParseWholeNumber(text, value);
}

void WriteIniValue(const String& file, const String& section, const String& key, const Variant& value) {
    if (file.empty()) throw EOSError("不能保存设置：没有指定设置文件");
    const String text = value.AsString();
    CheckWritable(section, key, text);

    // Through a link, the file it points to is the one replaced, so the link stays.
    String target = file;
    if (char* real = ::realpath(file.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }

    MakeFolders(FolderOf(target));
    const WriteLock lock(target);
    String bytes, why;
    IniText ini;
    IniPlace place;
    struct stat st {};
    const struct stat* original = nullptr;
    switch (ReadWholeFile(target, bytes, why)) {
        case ReadOutcome::Missing:
            break;
        case ReadOutcome::Failed:
            throw EOSError("不能读取设置文件" + Quote(file) + "：" + why);
        case ReadOutcome::Ok:
            if (!DecodeIni(file, bytes, ini, why, place))
                throw EParseError(why + "，没有写入设置。", file, place.offset, place.line, place.column);
            if (!ParseIni(ini, why, place))
                throw EParseError("设置文件" + Quote(file) + "的格式不对（" + why + "），没有写入设置。", file,
                                  place.offset, place.line, place.column);
            if (::stat(target.c_str(), &st) == 0) original = &st;
            // The rename would replace a file its owner keeps read-only: refused as writing it would be.
            if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
                const int err = errno;
                throw EOSError("不能保存设置文件" + Quote(file) + "：" +
                               (err == EACCES || err == EPERM ? String("没有写入它的权限") : ErrnoText(err)));
            }
            break;
    }
    RemoveStaleTemps(target);
    String updated = WithValue(ini, section, key, text);
    if (ini.gbk) {
        // Written back in the encoding it had, so that the host's other readers keep reading it.
        try {
            updated = ToHostCodePage(updated);
        } catch (const EEncodingError& e) {
            throw EEncodingError("设置文件" + Quote(file) + "是 GBK 文字，不能写入“" + key + "”的值：" + e.Message());
        }
    }
    ReplaceFile(target, updated, original);
}
