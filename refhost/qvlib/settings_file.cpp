#include "refhost/qvlib/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "module/host/qvLib.h"

namespace {

// Settings files are small; anything larger is not one.
constexpr size_t kMaxSettingsBytes = 16u << 20;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::atomic<SettingsRenameStep> g_renameStep{nullptr};

String Quote(const String& path) { return "'" + path + "'"; }

String ErrnoText(int err) { return std::strerror(err); }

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

// Splits and classifies; false with `why` (line number and fault) for a file that is
// not a settings file.
bool ParseIni(std::string_view bytes, IniText& out, String& why) {
    out = IniText{};
    if (bytes.substr(0, kBom.size()) == kBom) {
        out.bom = true;
        bytes.remove_prefix(kBom.size());
    }
    out.body.assign(bytes);
    const String& b = out.body;
    if (!IsValidUtf8(b)) {
        why = "not UTF-8 text";
        return false;
    }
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
        const String where = "line " + IntToStr(number) + ": ";
        if (content.find('\0') != std::string_view::npos) {
            why = where + "a NUL byte";
            return false;
        }
        if (content.find('\r') != std::string_view::npos) {
            why = where + "a carriage return inside the line";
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
                why = where + "a section header must be [name]";
                return false;
            }
            line.kind = Line::Section;
            line.name.assign(TrimBlanks(inner.substr(0, inner.size() - 1)));
            if (line.name.empty()) {
                why = where + "a section without a name";
                return false;
            }
        } else {
            const size_t eq = content.find('=');
            if (eq == std::string_view::npos) {
                why = where + "neither a section, a key=value pair nor a comment";
                return false;
            }
            line.kind = Line::Key;
            line.eq = pos + eq;
            line.name.assign(TrimBlanks(content.substr(0, eq)));
            if (line.name.empty()) {
                why = where + "a value without a key";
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
        why = "not a regular file";
        outcome = ReadOutcome::Failed;
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxSettingsBytes) {
        why = "larger than a settings file can be";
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
                why = "larger than a settings file can be";
                outcome = ReadOutcome::Failed;
                break;
            }
        }
    }
    ::close(fd);
    return outcome;
}

// The value SimpleIni finds, or false when the file is missing, unreadable or malformed.
bool LookUp(const String& file, const String& section, const String& key, String& value) {
    if (file.empty()) return false;
    String bytes, why;
    if (ReadWholeFile(file, bytes, why) != ReadOutcome::Ok) return false;
    IniText text;
    if (!ParseIni(bytes, text, why)) return false;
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
    if (name.empty()) throw EConvertError("settings: the " + what + " name is empty");
    if (!IsValidUtf8(name)) throw EConvertError("settings: the " + what + " name is not UTF-8 text");
    if (name.find_first_of(forbidden) != String::npos || name.find('\0') != String::npos)
        throw EConvertError("settings: the " + what + " name '" + name + "' holds a character a settings file cannot carry there");
    if (IsBlank(name.front()) || IsBlank(name.back()))
        throw EConvertError("settings: the " + what + " name '" + name + "' begins or ends with a blank");
}

void CheckWritable(const String& section, const String& key, const String& value) {
    CheckName("section", section, "[]\r\n");
    CheckName("key", key, "=\r\n");
    if (key.front() == ';' || key.front() == '#' || key.front() == '[')
        throw EConvertError("settings: the key name '" + key + "' would read as a comment or a section");
    // One value is one line: a line break would let a value write other keys.
    if (!IsValidUtf8(value)) throw EConvertError("settings: the value of '" + key + "' is not UTF-8 text");
    if (value.find_first_of(String("\r\n\0", 3)) != String::npos)
        throw EConvertError("settings: the value of '" + key + "' holds a line break or a NUL byte");
    // The reader trims blanks around a value, so they would not read back.
    if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())))
        throw EConvertError("settings: the value of '" + key + "' begins or ends with a blank, which a settings file does not keep");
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
        if (!S_ISDIR(st.st_mode)) throw EOSError("settings: " + Quote(dir) + " is not a folder");
        return;
    }
    const String parent = FolderOf(dir);
    if (parent != dir) MakeFolders(parent);
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        throw EOSError("settings: cannot create the folder " + Quote(dir) + ": " + ErrnoText(errno));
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

// Writes `bytes` to a new file beside `target` and renames it over `target`. Until the
// rename the original is untouched; on failure the new file is removed.
void ReplaceFile(const String& target, const String& bytes, const struct stat* original) {
    const String dir = FolderOf(target);
    const size_t slash = target.rfind('/');
    const String base = slash == String::npos ? target : target.substr(slash + 1);
    String tmp = dir + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        throw EOSError("settings: cannot create a file in " + Quote(dir) + " to write " + Quote(target) + ": " +
                       ErrnoText(errno));

    auto fail = [&](const String& step, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EOSError("settings: cannot write " + Quote(target) + " (" + step + "): " + ErrnoText(err));
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("write", errno);
        }
        done += static_cast<size_t>(n);
    }
    if (original) {
        if (::fchmod(fd, original->st_mode & 07777) != 0) fail("permissions", errno);
        // Only a privileged process can give the file back to its owner; others own it anyway.
        (void)!::fchown(fd, original->st_uid, original->st_gid);
    } else if (::fchmod(fd, DefaultFileMode()) != 0) {
        fail("permissions", errno);
    }
    if (::fsync(fd) != 0) fail("sync", errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EOSError("settings: cannot write " + Quote(target) + " (close): " + ErrnoText(err));
    }
    SettingsRenameStep step = g_renameStep.load();
    if ((step ? step(tmp.c_str(), target.c_str()) : std::rename(tmp.c_str(), target.c_str())) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EOSError("settings: cannot replace " + Quote(target) + ": " + ErrnoText(err));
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
    if (file.empty()) throw EOSError("settings: no settings file named");
    const String text = value.AsString();
    CheckWritable(section, key, text);

    // Through a link, the file it points to is the one replaced, so the link stays.
    String target = file;
    if (char* real = ::realpath(file.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }

    String bytes, why;
    IniText ini;
    struct stat st {};
    const struct stat* original = nullptr;
    switch (ReadWholeFile(target, bytes, why)) {
        case ReadOutcome::Missing:
            MakeFolders(FolderOf(target));
            break;
        case ReadOutcome::Failed:
            throw EOSError("settings: cannot read " + Quote(file) + ": " + why);
        case ReadOutcome::Ok:
            if (!ParseIni(bytes, ini, why))
                throw EParseError("settings: " + Quote(file) + " is not a settings file (" + why + ")");
            if (::stat(target.c_str(), &st) == 0) original = &st;
            break;
    }
    ReplaceFile(target, WithValue(ini, section, key, text), original);
}
