#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <tuple>

#include <xlsxwriter.h>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "refhost/qvfalib/export_record.h"
#include "refhost/qvlib/settings_file.h"

namespace {

constexpr const char* kExportFolderKey = "ExportDir";

TExportRecordHook& RecordHookSlot() {
    static TExportRecordHook hook;
    return hook;
}

TExportFileChooser& ChooserSlot() {
    static TExportFileChooser chooser;
    return chooser;
}

// 0x00BBGGRR, or a system colour, to Excel's 0xRRGGBB.
lxw_color_t ExcelColor(TColor c) {
    if ((static_cast<uint32_t>(c) & 0xFF000000u) == static_cast<uint32_t>(clSystemColor)) {
        switch (c) {
        case clWindowText: return 0x000000;
        case clBtnFace: return 0xF0F0F0;
        default: return 0xFFFFFF;
        }
    }
    const uint32_t v = static_cast<uint32_t>(c);
    return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}

uint8_t ExcelAlign(TAlignment a) {
    switch (a) {
    case taRightJustify: return LXW_ALIGN_RIGHT;
    case taCenter: return LXW_ALIGN_CENTER;
    default: return LXW_ALIGN_LEFT;
    }
}

bool IsNumber(const Variant& v) { return v.VarType() == TVarType::Double || v.VarType() == TVarType::Integer; }

String Quote(const String& path) { return "“" + path + "”"; }

[[noreturn]] void Refuse(const String& path, const String& cause) {
    throw EOSError("不能导出到" + Quote(path) + "：" + cause);
}

// The library's failure as the user reads it; `err` is errno right after the failure.
String ExportFailureText(const String& path, lxw_error code, int err) {
    const String head = "不能导出到" + Quote(path) + "：";
    switch (code) {
        case LXW_ERROR_MEMORY_MALLOC_FAILED: return head + "内存不足";
        case LXW_ERROR_CREATING_XLSX_FILE: return head + (err ? OSErrorText(err) : "不能创建文件");
        case LXW_ERROR_CREATING_TMPFILE:
        case LXW_ERROR_READING_TMPFILE:
            return head + "不能使用临时文件" + (err ? "（" + OSErrorText(err) + "）" : String());
        case LXW_ERROR_ZIP_FILE_OPERATION:
        case LXW_ERROR_ZIP_FILE_ADD:
        case LXW_ERROR_ZIP_CLOSE:
            // A full disk is the usual cause; the library's errno is the one to name.
            return head + (err ? OSErrorText(err) : String("写入文件时出错"));
        default: return head + "导出库错误（错误码 " + std::to_string(static_cast<int>(code)) + "）";
    }
}

// ---------------------------------------------------------------------------------
// Files an export must not replace.

struct Protected {
    String path;   // absolute
    String what;
};

std::mutex& ProtectedMutex() {
    static std::mutex m;
    return m;
}

std::vector<Protected>& ProtectedFiles() {
    static std::vector<Protected> files;
    return files;
}

String Absolute(const String& path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// What `target` (stat'ed into `st` when it exists) is of the files an export keeps its
// hands off, or "" when it is none of them.
String ProtectedAs(const String& target, const struct stat* st) {
    std::vector<Protected> files;
    {
        std::lock_guard<std::mutex> lock(ProtectedMutex());
        files = ProtectedFiles();
    }
    if (!IniFilename.empty()) {
        files.push_back({Absolute(IniFilename), "主机的设置文件"});
        files.push_back({Absolute(SettingsLockFilename(IniFilename)), "主机设置文件的锁文件"});
    }
    const String absolute = Absolute(target);
    for (const Protected& f : files) {
        struct stat fst {};
        if (st ? ::stat(f.path.c_str(), &fst) == 0 && SameFile(*st, fst) : f.path == absolute) return f.what;
    }
    return String();
}

// ---------------------------------------------------------------------------------
// The file being written: a temporary file in the target's folder, renamed over the
// target once complete. A name that says what it is, and not one that looks like an
// export: ".<name>.unfinished-export-XXXXXX".

constexpr const char* kUnfinishedTag = ".unfinished-export-";
constexpr size_t kUnfinishedRandom = 6;
constexpr time_t kStaleAfterSeconds = 24 * 60 * 60;

String FolderOf(const String& path) {
    const size_t slash = path.rfind('/');
    if (slash == String::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

String NameOf(const String& path) {
    const size_t slash = path.rfind('/');
    return slash == String::npos ? path : path.substr(slash + 1);
}

bool IsUnfinishedExportName(const String& name) {
    if (name.size() < 2 || name[0] != '.') return false;
    const size_t tag = name.rfind(kUnfinishedTag);
    if (tag == String::npos || tag < 2) return false;
    const size_t random = tag + std::char_traits<char>::length(kUnfinishedTag);
    if (name.size() != random + kUnfinishedRandom) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(random), name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Unfinished exports of killed processes: this user's, more than a day old. A younger
// one may be another export running now.
void RemoveStaleUnfinished(const String& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const time_t now = std::time(nullptr);
    const uid_t me = ::geteuid();
    while (const dirent* e = ::readdir(d)) {
        const String name = e->d_name;
        if (!IsUnfinishedExportName(name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != me || now - st.st_mtime <= kStaleAfterSeconds) continue;
        (void)::unlinkat(::dirfd(d), name.c_str(), 0);
    }
    ::closedir(d);
}

String RandomTag() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    String tag;
    for (size_t i = 0; i < kUnfinishedRandom; ++i) tag += kChars[pick(rng)];
    return tag;
}

void SyncFolder(const String& dir) {
    // Makes the rename durable; the new file is in place even where a folder cannot be synced.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

class ExportFile {
public:
    // `shown` is the path as the user gave it, for messages. Refuses (EOSError) a target
    // that is a folder or no regular file, one of the protected files, or one this user
    // may not write; the target is left as it is.
    explicit ExportFile(const String& shown) : shown_(shown) {
        // Through a link, the file it points to is the one replaced, so the link stays.
        target_ = shown;
        if (char* real = ::realpath(shown.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
        struct stat st {};
        const bool exists = ::stat(target_.c_str(), &st) == 0;
        if (exists) {
            if (S_ISDIR(st.st_mode)) Refuse(shown_, OSErrorText(EISDIR));
            if (!S_ISREG(st.st_mode)) Refuse(shown_, "这不是普通文件");
        }
        if (const String what = ProtectedAs(target_, exists ? &st : nullptr); !what.empty())
            Refuse(shown_, "这是" + what + "，导出不能覆盖它");
        // A rename would replace a file its owner keeps read-only: refused as writing it would be.
        if (exists && ::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) Refuse(shown_, OSErrorText(errno));
        if (exists) original_ = st;

        const String dir = FolderOf(target_);
        RemoveStaleUnfinished(dir);
        for (int attempt = 0; fd_ < 0; ++attempt) {
            temp_ = dir + "/." + NameOf(target_) + kUnfinishedTag + RandomTag();
            fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0 && (errno != EEXIST || attempt == 100)) {
                const int err = errno;
                temp_.clear();
                Refuse(shown_, OSErrorText(err));
            }
        }
    }
    ~ExportFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!temp_.empty()) ::unlink(temp_.c_str());
    }
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Where the workbook is written.
    const String& TempPath() const { return temp_; }

    // The written file on disk, with the target's mode, renamed over the target.
    void Commit() {
        auto fail = [&](int err) { Refuse(shown_, OSErrorText(err)); };
        if (original_) {
            if (::fchmod(fd_, original_->st_mode & 07777) != 0) fail(errno);
            // Only a privileged process can give the file back to its owner; others own it anyway.
            (void)!::fchown(fd_, original_->st_uid, original_->st_gid);
        }
        if (::fsync(fd_) != 0) fail(errno);
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail(errno);
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
        temp_.clear();
        SyncFolder(FolderOf(target_));
    }

private:
    String shown_, target_, temp_;
    int fd_ = -1;
    std::optional<struct stat> original_;
};

// libxlsxwriter tells its failures on stderr as well as in the error codes it answers.
// The codes become the user's message; its own lines are sent nowhere for the time the
// library is at work. (glibc's stderr is a variable meant to be set.)
class LibraryLinesDropped {
public:
    LibraryLinesDropped() : sink_(std::fopen("/dev/null", "we")) {
        if (sink_) {
            saved_ = stderr;
            stderr = sink_;
        }
    }
    ~LibraryLinesDropped() {
        if (sink_) {
            stderr = saved_;
            std::fclose(sink_);
        }
    }
    LibraryLinesDropped(const LibraryLinesDropped&) = delete;
    LibraryLinesDropped& operator=(const LibraryLinesDropped&) = delete;

private:
    FILE* sink_ = nullptr;
    FILE* saved_ = nullptr;
};

// The workbook being written into `file`; closing it is what writes the file.
class Workbook {
public:
    Workbook(const String& shown, const String& file) : shown_(shown) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        wb_ = workbook_new_opt(file.c_str(), &options);
        if (!wb_) throw Exception("不能导出到" + Quote(shown) + "：内存不足");
    }
    ~Workbook() {
        // Abandoned: closing frees it; what it writes is the temporary file, removed after.
        if (wb_) workbook_close(wb_);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return wb_; }
    void Close() {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        errno = 0;
        const lxw_error err = workbook_close(wb);
        const int saved = errno;
        if (err != LXW_NO_ERROR) throw EOSError(ExportFailureText(shown_, err, saved));
    }

private:
    String shown_;
    lxw_workbook* wb_ = nullptr;
};

// Cell formats are workbook-wide; one per combination in use.
class Formats {
public:
    explicit Formats(lxw_workbook* wb) : wb_(wb) {}

    lxw_format* Title() {
        if (!title_) {
            title_ = workbook_add_format(wb_);
            format_set_bold(title_);
            format_set_font_size(title_, 14);
            format_set_align(title_, LXW_ALIGN_CENTER);
            format_set_align(title_, LXW_ALIGN_VERTICAL_CENTER);
        }
        return title_;
    }
    lxw_format* Header(TAlignment a) {
        lxw_format*& f = header_[a];
        if (!f) {
            f = workbook_add_format(wb_);
            format_set_bold(f);
            format_set_align(f, ExcelAlign(a));
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            format_set_border(f, LXW_BORDER_THIN);
            format_set_bg_color(f, 0xF0F0F0);
        }
        return f;
    }
    // nullptr for a plain cell of the general format.
    lxw_format* Cell(TAlignment a, const String* numFormat, const TGridCell& cell) {
        const bool fill = cell.Highlighted;
        if (!fill && !numFormat && a == taLeftJustify) return nullptr;
        const Key key{a, numFormat ? *numFormat : String(), fill, fill ? cell.Background : 0,
                      fill ? cell.FontColor : 0};
        auto it = cells_.find(key);
        if (it != cells_.end()) return it->second;
        lxw_format* f = workbook_add_format(wb_);
        if (a != taLeftJustify) format_set_align(f, ExcelAlign(a));
        if (numFormat) format_set_num_format(f, numFormat->c_str());
        if (fill) {
            format_set_bg_color(f, ExcelColor(cell.Background));
            format_set_font_color(f, ExcelColor(cell.FontColor));
        }
        cells_.emplace(key, f);
        return f;
    }

private:
    using Key = std::tuple<TAlignment, String, bool, TColor, TColor>;
    lxw_workbook* wb_;
    lxw_format* title_ = nullptr;
    std::map<TAlignment, lxw_format*> header_;
    std::map<Key, lxw_format*> cells_;
};

void Check(lxw_error err, const char* what) {
    if (err != LXW_NO_ERROR)
        throw Exception(String("不能写入工作簿的") + what + "（导出库错误码 " + std::to_string(static_cast<int>(err)) + "）");
}

// How the sheet prints and scrolls: landscape A4, one page wide, the title and header
// lines (rows above `firstDataRow`) on every page, and the panes frozen below them and
// right of the first column, which names the row.
void PrintSetup(lxw_worksheet* ws, lxw_row_t firstDataRow, int ncols) {
    worksheet_set_landscape(ws);
    worksheet_set_paper(ws, 9);   // A4
    worksheet_fit_to_pages(ws, 1, 0);
    Check(worksheet_repeat_rows(ws, 0, firstDataRow - 1), "重复打印的标题行");
    worksheet_freeze_panes(ws, firstDataRow, ncols > 1 ? 1 : 0);
}

}  // namespace

void ProtectFromExport(const String& path, const String& what) {
    if (path.empty()) return;
    const String absolute = Absolute(path);
    std::lock_guard<std::mutex> lock(ProtectedMutex());
    for (const Protected& f : ProtectedFiles())
        if (f.path == absolute) return;
    ProtectedFiles().push_back({absolute, what});
}

const TExportFileChooser& ExportFileChooser() { return ChooserSlot(); }
void SetExportFileChooser(TExportFileChooser chooser) { ChooserSlot() = std::move(chooser); }
const TExportRecordHook& ExportRecordHook() { return RecordHookSlot(); }
void SetExportRecordHook(TExportRecordHook hook) { RecordHookSlot() = std::move(hook); }

TRepExportExcel::TRepExportExcel(TComponent* owner) : TAction(owner) {
    OnExecute = [this](TObject*) { Export(); };
}

TRepExportExcel::~TRepExportExcel() {
    if (grid_) RemoveFreeNotification(grid_);
}

void TRepExportExcel::SetDBGrid(TDBGridEh* grid) {
    if (grid == grid_) return;
    if (grid_) RemoveFreeNotification(grid_);
    grid_ = grid;
    if (grid_) grid_->FreeNotification(this);
}

void TRepExportExcel::Notification(TComponent* c, TOperation op) {
    TAction::Notification(c, op);
    if (op == opRemove && c == grid_) grid_ = nullptr;
}

String TRepExportExcel::SheetName() const {
    // Excel's rules: at most 31 characters (UTF-16 units), none of []:*?/\, and no
    // apostrophe at either end.
    String out;
    int units = 0;
    const String& s = sheetTitle_;
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        const size_t take = std::min(len, s.size() - i);
        if (len == 1 && String("[]:*?/\\").find(s[i]) != String::npos) { ++i; continue; }
        const int need = len == 4 ? 2 : 1;
        if (units + need > 31) break;
        out.append(s, i, take);
        units += need;
        i += take;
    }
    while (!out.empty() && out.front() == '\'') out.erase(out.begin());
    while (!out.empty() && out.back() == '\'') out.pop_back();
    return out.empty() ? String("Sheet1") : out;
}

String TRepExportExcel::Export() {
    if (!grid_) throw Exception("导出Excel：没有要导出的表格");
    String path = fileName_;
    if (path.empty()) {
        const TExportFileChooser& chooser = FileChooser ? FileChooser : ExportFileChooser();
        if (!chooser) throw Exception("导出Excel：没有给出文件名，也无法询问文件名");
        String offered = SheetName() + ".xlsx";
        String folder;
        if (!IniFilename.empty() && ReadIniValue(IniFilename, kHostIniSection, kExportFolderKey, folder) && !folder.empty())
            offered = folder + (folder.back() == '/' ? "" : "/") + offered;
        path = chooser(*this, offered);
        if (path.empty()) return String();
        ExportTo(path);
        // The workbook is written; a settings file that cannot take the folder costs the
        // user only the convenience next time: said, but not a failed export.
        if (!IniFilename.empty()) {
            try {
                WriteIniValue(IniFilename, kHostIniSection, kExportFolderKey, Variant(ExtractFileDir(path)));
            } catch (const Exception& e) {
                (void)qvMsgBox("已导出到" + Quote(path) + "。" + e.Message() + "，导出的文件夹没有记住。", "导出Excel", 48);
            }
        }
        return path;
    }
    ExportTo(path);
    return path;
}

void TRepExportExcel::ExportTo(const String& path) {
    if (!grid_) throw Exception("导出Excel：没有要导出的表格");
    if (path.empty()) throw Exception("导出Excel：没有给出文件名");
    TGridSnapshot snap = grid_->Snapshot(!visibleOnly_);
    // A failing cell event would fail on every row: end the export at the first.
    snap.SetEventErrorsPropagate(true);
    snap.SetNumberTexts(false);   // numbers are written as values
    const std::vector<std::pair<String, String>> recordLines =
        ExportRecordHook() ? ExportRecordHook()(*this) : std::vector<std::pair<String, String>>{};

    ExportFile file(path);
    LibraryLinesDropped quiet;
    Workbook wb(path, file.TempPath());
    const String sheetName = SheetName();
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), sheetName.c_str());
    if (!ws) throw Exception("导出Excel：不能使用工作表名“" + sheetName + "”");
    Formats formats(wb.get());

    const auto& cols = snap.Columns();
    const int ncols = static_cast<int>(cols.size());
    for (int c = 0; c < ncols; ++c)
        Check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                   cols[static_cast<size_t>(c)].Width / 7.0, nullptr),
              "列宽");

    // In constant memory mode a row is flushed when the next one is begun, so every
    // write below goes in row order, and within a row in column order.
    lxw_row_t r = 0;
    Check(worksheet_set_row(ws, 0, 24, nullptr), "标题行");
    if (ncols > 1) Check(worksheet_merge_range(ws, 0, 0, 0, static_cast<lxw_col_t>(ncols - 1), title_.c_str(), formats.Title()), "标题");
    else Check(worksheet_write_string(ws, 0, 0, title_.c_str(), formats.Title()), "标题");
    ++r;

    // Header: each line in full (texts, and the formatted blanks of the cells spanning
    // it). A merged range is registered once the writer has reached its last line: the
    // streaming sheet refuses a range that ends above the current row, and ignores the
    // range's own writes into lines already flushed (they hold the same content).
    const auto& header = snap.HeaderRows();
    const lxw_row_t headerTop = r;
    const int hrows = static_cast<int>(header.size());
    if (hrows > 0) {
        // cover[line][column]: the cell covering that place.
        std::vector<std::vector<const TGridHeaderCell*>> cover(static_cast<size_t>(hrows),
                                                               std::vector<const TGridHeaderCell*>(static_cast<size_t>(ncols)));
        std::vector<std::vector<const TGridHeaderCell*>> endingAt(static_cast<size_t>(hrows));
        for (const auto& line : header)
            for (const TGridHeaderCell& h : line) {
                const int last = std::min(h.Row + h.RowSpan, hrows) - 1;
                for (int y = h.Row; y <= last; ++y)
                    for (int x = h.Column; x < h.Column + h.ColSpan && x < ncols; ++x)
                        cover[static_cast<size_t>(y)][static_cast<size_t>(x)] = &h;
                if (h.ColSpan > 1 || h.RowSpan > 1) endingAt[static_cast<size_t>(last)].push_back(&h);
            }
        for (int y = 0; y < hrows; ++y, ++r) {
            for (int x = 0; x < ncols; ++x) {
                const TGridHeaderCell* h = cover[static_cast<size_t>(y)][static_cast<size_t>(x)];
                if (!h) continue;
                lxw_format* f = formats.Header(h->Alignment);
                if (h->Row == y && h->Column == x)
                    Check(worksheet_write_string(ws, r, static_cast<lxw_col_t>(x), h->Text.c_str(), f), "表头单元格");
                else
                    Check(worksheet_write_blank(ws, r, static_cast<lxw_col_t>(x), f), "表头单元格");
            }
            for (const TGridHeaderCell* h : endingAt[static_cast<size_t>(y)]) {
                const lxw_row_t top = headerTop + static_cast<lxw_row_t>(h->Row);
                Check(worksheet_merge_range(ws, top, static_cast<lxw_col_t>(h->Column), r,
                                            static_cast<lxw_col_t>(std::min(h->Column + h->ColSpan, ncols) - 1),
                                            h->Text.c_str(), formats.Header(h->Alignment)),
                      "合并的表头");
            }
        }
    }

    PrintSetup(ws, headerTop + static_cast<lxw_row_t>(hrows), ncols);

    // Rows: the number format of each column, from its field's display format.
    std::vector<String> numFormats(static_cast<size_t>(ncols));
    std::vector<bool> hasFormat(static_cast<size_t>(ncols), false), numeric(static_cast<size_t>(ncols), false);
    for (int c = 0; c < ncols; ++c) {
        const TColumnEh* col = cols[static_cast<size_t>(c)].Column;
        const TField* f = col ? col->Field() : nullptr;
        numeric[static_cast<size_t>(c)] = f && f->IsNumeric();
        if (useFormats_) {
            if (f && f->IsNumeric() && !f->DisplayFormat().empty()) {
                numFormats[static_cast<size_t>(c)] = f->DisplayFormat();
                hasFormat[static_cast<size_t>(c)] = true;
            }
        }
    }
    // Formats of plain cells per column, found once; highlighted cells look theirs up.
    std::vector<lxw_format*> plainNumber(static_cast<size_t>(ncols)), plainText(static_cast<size_t>(ncols));
    for (int c = 0; c < ncols; ++c) {
        const auto i = static_cast<size_t>(c);
        const TGridCell plain;
        plainNumber[i] = formats.Cell(cols[i].Alignment, hasFormat[i] ? &numFormats[i] : nullptr, plain);
        plainText[i] = formats.Cell(cols[i].Alignment, nullptr, plain);
    }
    const int rows = snap.RowCount();
    if (rows > 0) {
        snap.ReadRows(0, rows, [&](const TGridRow& row) {
            for (int c = 0; c < ncols; ++c) {
                const auto i = static_cast<size_t>(c);
                const TGridCell& cell = row.Cells[i];
                const auto col = static_cast<lxw_col_t>(c);
                if (IsNumber(cell.Value) || (numeric[i] && cell.Value.IsEmptyOrNull())) {
                    lxw_format* f = cell.Highlighted
                                        ? formats.Cell(cols[i].Alignment, hasFormat[i] ? &numFormats[i] : nullptr, cell)
                                        : plainNumber[i];
                    if (IsNumber(cell.Value)) Check(worksheet_write_number(ws, r, col, cell.Value.AsDouble(), f), "单元格");
                    else if (f) Check(worksheet_write_blank(ws, r, col, f), "单元格");
                    continue;
                }
                lxw_format* f = cell.Highlighted ? formats.Cell(cols[i].Alignment, nullptr, cell) : plainText[i];
                if (!cell.Text.empty()) Check(worksheet_write_string(ws, r, col, cell.Text.c_str(), f), "单元格");
                else if (f) Check(worksheet_write_blank(ws, r, col, f), "单元格");
            }
            ++r;
            return true;
        });
    }
    if (!recordLines.empty()) {
        lxw_worksheet* rs = workbook_add_worksheet(wb.get(), kExportRecordSheet);
        if (!rs) throw Exception(String("导出Excel：不能使用工作表名“") + kExportRecordSheet + "”");
        Check(worksheet_set_column(rs, 0, 0, 16, nullptr), "列宽");
        Check(worksheet_set_column(rs, 1, 1, 70, nullptr), "列宽");
        for (size_t i = 0; i < recordLines.size(); ++i) {
            const auto row = static_cast<lxw_row_t>(i);
            Check(worksheet_write_string(rs, row, 0, recordLines[i].first.c_str(), nullptr), "对账记录");
            Check(worksheet_write_string(rs, row, 1, recordLines[i].second.c_str(), nullptr), "对账记录");
        }
    }
    wb.Close();
    file.Commit();
}
