#include "refhost/qvcommon/xls_reader.h"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>

#include "platform/rtl/datetime.h"
#include "refhost/qvcommon/cfb.h"
#include "refhost/qvcommon/xls_text.h"

using xls::U16;
using xls::U32;

namespace {

// Record types of the workbook stream ([MS-XLS] 2.3).
enum : uint16_t {
    rtFormula = 0x0006, rtEof = 0x000A, rtDateMode = 0x0022, rtFilePass = 0x002F, rtContinue = 0x003C,
    rtCodePage = 0x0042, rtBoundSheet = 0x0085, rtMulRk = 0x00BD, rtMulBlank = 0x00BE, rtRString = 0x00D6,
    rtXf = 0x00E0, rtSst = 0x00FC, rtLabelSst = 0x00FD, rtBlank = 0x0201, rtNumber = 0x0203,
    rtLabel = 0x0204, rtBoolErr = 0x0205, rtString = 0x0207, rtRk = 0x027E, rtFormat = 0x041E,
    rtBof = 0x0809, rtBof2 = 0x0009, rtBof3 = 0x0209, rtBof4 = 0x0409, rtShrFmla = 0x04BC,
    rtArray = 0x0221, rtTable = 0x0236, rtDimensions = 0x0200, rtRow = 0x0208, rtIndex = 0x020B,
};

String Hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

String Num(uint64_t v) { return std::to_string(v); }

const char* const kWorkbookStream = "workbook stream";

[[noreturn]] void Damaged(const String& what, size_t offset = EParseError::npos) {
    throw EXlsError(EXlsError::Damaged, "文件已损坏：" + what, kWorkbookStream, offset);
}

struct Record {
    uint16_t type;
    uint16_t len;
    uint64_t offset;   // of the header
    const uint8_t* data;
};

String RecordLabel(const Record& r) {
    String name = XlsRecordName(r.type);
    if (name[0] != '0') name += "（" + Hex4(r.type) + "）";
    return "工作簿流偏移 " + Num(r.offset) + " 处的记录 " + name;
}

// A faulty record: the message starts with its label, the place is its header.
[[noreturn]] void Damaged(const Record& r, const String& what) { Damaged(RecordLabel(r) + what, r.offset); }

[[noreturn]] void TooShort(const Record& r) {
    Damaged(r, " 太短（" + Num(r.len) + " 字节）");
}

// Walks the records of the workbook stream, checking that each lies inside it.
class RecordCursor {
public:
    explicit RecordCursor(std::span<const uint8_t> s, uint64_t pos = 0) : s_(s), pos_(pos) {}
    bool AtEnd() const { return pos_ >= s_.size(); }
    uint64_t Pos() const { return pos_; }
    Record Next() {
        if (pos_ + 4 > s_.size())
            Damaged("工作簿流在偏移 " + Num(pos_) + " 处的记录头内就结束了", pos_);
        Record r{U16(&s_[pos_]), U16(&s_[pos_ + 2]), pos_, nullptr};
        if (pos_ + 4 + r.len > s_.size())
            Damaged(r, "（" + Num(r.len) + " 字节）超出了工作簿流的末尾（共 " + Num(s_.size()) + " 字节）");
        r.data = s_.data() + pos_ + 4;
        pos_ += 4 + uint64_t{r.len};
        return r;
    }
    // The type of the next record, or 0 at the end.
    uint16_t PeekType() const { return pos_ + 4 <= s_.size() ? U16(&s_[pos_]) : 0; }

private:
    std::span<const uint8_t> s_;
    uint64_t pos_;
};

// A record and the CONTINUE records after it, read as one: raw values cross record
// boundaries freely, and a run of characters that crosses one picks up the compression
// flag that the next record begins with.
class ContinuedReader {
public:
    ContinuedReader(const Record& first, RecordCursor& cur) : label_(RecordLabel(first)), offset_(first.offset) {
        pieces_.push_back({first.data, first.len});
        while (cur.PeekType() == rtContinue) {
            Record c = cur.Next();
            pieces_.push_back({c.data, c.len});
        }
    }
    bool AtEnd() {
        while (i_ < pieces_.size() && pos_ >= pieces_[i_].n) { ++i_; pos_ = 0; }
        return i_ >= pieces_.size();
    }
    uint8_t Byte() {
        if (AtEnd()) Fail();
        return pieces_[i_].p[pos_++];
    }
    uint16_t U16v() {
        if (i_ < pieces_.size() && pos_ + 2 <= pieces_[i_].n) { uint16_t v = U16(pieces_[i_].p + pos_); pos_ += 2; return v; }
        uint16_t lo = Byte();
        return static_cast<uint16_t>(lo | (Byte() << 8));
    }
    uint32_t U32v() {
        if (i_ < pieces_.size() && pos_ + 4 <= pieces_[i_].n) { uint32_t v = U32(pieces_[i_].p + pos_); pos_ += 4; return v; }
        uint32_t lo = U16v();
        return lo | (uint32_t{U16v()} << 16);
    }
    void Skip(uint64_t n) {
        while (n > 0) {
            if (AtEnd()) Fail();
            uint64_t take = std::min<uint64_t>(n, pieces_[i_].n - pos_);
            pos_ += take;
            n -= take;
        }
    }
    void Chars(String& out, size_t cch, bool high) {
        uint32_t pending = 0;
        while (cch > 0) {
            if (i_ < pieces_.size() && pos_ >= pieces_[i_].n) {
                ++i_;
                pos_ = 0;
                if (i_ >= pieces_.size()) Fail();
                high = (Byte() & 1) != 0;
                continue;
            }
            if (i_ >= pieces_.size()) Fail();
            const size_t avail = pieces_[i_].n - pos_;
            const size_t take = std::min(cch, high ? avail / 2 : avail);
            if (take == 0) Damaged(label_ + " 把一个 UTF-16 字符拆在了两个记录中", offset_);
            const uint8_t* p = pieces_[i_].p + pos_;
            if (high) xls::AppendUtf16LE(out, p, take, pending);
            else xls::AppendLatin1(out, p, take);
            pos_ += high ? 2 * take : take;
            cch -= take;
        }
        xls::FinishUtf16(out, pending);
    }
    [[noreturn]] void Fail() const { Damaged(label_ + " 在" + what + "内就结束了", offset_); }
    String what = "一个字符串";

private:
    struct Piece { const uint8_t* p; size_t n; };
    std::vector<Piece> pieces_;
    size_t i_ = 0, pos_ = 0;
    String label_;
    size_t offset_ = 0;   // of the first record's header
};

// 8-bit texts of a BIFF5 workbook, in the code page its CODEPAGE record names.
class CodePageDecoder {
public:
    ~CodePageDecoder() { if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_); }
    void SetCodePage(uint16_t cp) {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
        cd_ = reinterpret_cast<iconv_t>(-1);
        cp_ = cp;
        String name;
        switch (cp) {
            case 367: case 20127: case 1200: return;   // ASCII / Latin-1 path
            case 32768: case 10000: name = "MACINTOSH"; break;
            case 32769: name = "CP1252"; break;
            case 936: name = "GBK"; break;
            case 950: name = "BIG5"; break;
            default: name = "CP" + std::to_string(cp); break;
        }
        cd_ = iconv_open("UTF-8", name.c_str());
    }
    void Append(String& out, const uint8_t* p, size_t n) {
        bool ascii = true;
        for (size_t i = 0; i < n && ascii; ++i) ascii = p[i] < 0x80;
        if (ascii) { out.append(reinterpret_cast<const char*>(p), n); return; }
        if (cd_ == reinterpret_cast<iconv_t>(-1)) { xls::AppendLatin1(out, p, n); return; }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::vector<char> buf(4 * n + 8);
        char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
        size_t inLeft = n;
        while (inLeft > 0) {
            char* o = buf.data();
            size_t oLeft = buf.size();
            size_t rc = iconv(cd_, &in, &inLeft, &o, &oLeft);
            out.append(buf.data(), buf.size() - oLeft);
            if (rc == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // A byte the code page does not define: one replacement character.
                qv::utf8::Append(out, 0xFFFD);
                ++in;
                --inLeft;
            }
        }
    }

private:
    iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
    uint16_t cp_ = 1252;
};

bool BuiltinDateFormat(uint16_t ifmt) {
    // 14-22 dates and times; 45-47 times; 27-36 and 50-58 the East Asian date forms.
    return (ifmt >= 14 && ifmt <= 22) || (ifmt >= 45 && ifmt <= 47) || (ifmt >= 27 && ifmt <= 36) ||
           (ifmt >= 50 && ifmt <= 58);
}

class Parser {
public:
    explicit Parser(std::span<const uint8_t> stream) : s_(stream) {}

    XlsWorkbook Run() {
        RecordCursor cur(s_);
        if (cur.AtEnd()) Damaged("工作簿流是空的");
        Record bof = cur.Next();
        ReadBof(bof, 0x0005, "工作簿全局部分");
        ReadGlobals(cur);
        for (const auto& [name, pos] : bound_) {
            XlsSheet sheet;
            sheet.name = name;
            ReadSheet(pos, sheet);
            wb_.sheets.push_back(std::move(sheet));
        }
        return std::move(wb_);
    }

private:
    // Answers the substream kind; rejects what this reader does not read.
    uint16_t ReadBof(const Record& r, uint16_t expect, const char* what) {
        if (r.type == rtBof2 || r.type == rtBof3 || r.type == rtBof4)
            throw EXlsError(EXlsError::Unsupported,
                            "这是 Excel 2.x-4.x 格式的工作簿，请另存为 Excel 97-2003 工作簿（.xls）");
        if (r.type != rtBof) Damaged(String(what) + "不是以 BOF 记录开始的（" + RecordLabel(r) + "）", r.offset);
        if (r.len < 4) TooShort(r);
        const uint16_t vers = U16(r.data), dt = U16(r.data + 2);
        if (vers == 0x0600) wb_.biff = 8;
        else if (vers == 0x0500) wb_.biff = 5;
        else
            throw EXlsError(EXlsError::Unsupported, "未知的工作簿格式版本 " + Hex4(vers) + "（" + RecordLabel(r) + "）",
                            kWorkbookStream, r.offset);
        if (expect && dt != expect)
            Damaged(r, " 开始的是类型为 " + Hex4(dt) + " 的子流，此处应为" + what);
        return dt;
    }

    String ReadShortName(const Record& r, size_t at) {
        // BIFF8: ShortXLUnicodeString (count, flags, characters); BIFF5: count and bytes.
        String out;
        if (at + 1 > r.len) TooShort(r);
        const size_t cch = r.data[at];
        if (wb_.biff == 8) {
            if (at + 2 > r.len) TooShort(r);
            const bool high = r.data[at + 1] & 1;
            if (at + 2 + cch * (high ? 2 : 1) > r.len) TooShort(r);
            uint32_t pending = 0;
            if (high) xls::AppendUtf16LE(out, r.data + at + 2, cch, pending);
            else xls::AppendLatin1(out, r.data + at + 2, cch);
            xls::FinishUtf16(out, pending);
        } else {
            if (at + 1 + cch > r.len) TooShort(r);
            cp_.Append(out, r.data + at + 1, cch);
        }
        return out;
    }

    // XLUnicodeString (BIFF8) or a 16-bit count and bytes (BIFF5), inside one record.
    String ReadLongString(const Record& r, size_t at) {
        String out;
        if (at + 2 > r.len) TooShort(r);
        const size_t cch = U16(r.data + at);
        if (wb_.biff == 8) {
            if (cch == 0) return out;
            if (at + 3 > r.len) TooShort(r);
            const uint8_t flags = r.data[at + 2];
            const bool high = flags & 1;
            if (at + 3 + cch * (high ? 2 : 1) > r.len) TooShort(r);
            uint32_t pending = 0;
            if (high) xls::AppendUtf16LE(out, r.data + at + 3, cch, pending);
            else xls::AppendLatin1(out, r.data + at + 3, cch);
            xls::FinishUtf16(out, pending);
        } else {
            if (at + 2 + cch > r.len) TooShort(r);
            cp_.Append(out, r.data + at + 2, cch);
        }
        return out;
    }

    void ReadGlobals(RecordCursor& cur) {
        std::vector<uint16_t> xfFormats;
        std::unordered_map<uint16_t, bool> customDate;
        for (;;) {
            if (cur.AtEnd()) Damaged("工作簿流在工作簿全局部分结束之前就结束了");
            Record r = cur.Next();
            switch (r.type) {
                case rtFilePass:
                    throw EXlsError(EXlsError::Encrypted,
                                    "工作簿已加密（有密码保护），请去掉密码另存后再试");
                case rtCodePage:
                    if (r.len < 2) TooShort(r);
                    cp_.SetCodePage(U16(r.data));
                    break;
                case rtDateMode:
                    if (r.len < 2) TooShort(r);
                    wb_.date1904 = U16(r.data) == 1;
                    break;
                case rtBoundSheet: {
                    if (r.len < 6) TooShort(r);
                    const uint32_t pos = U32(r.data);
                    const uint8_t dt = r.data[5];
                    String name = ReadShortName(r, 6);
                    if (dt == 0) bound_.emplace_back(std::move(name), pos);
                    break;
                }
                case rtFormat: {
                    if (r.len < 2) TooShort(r);
                    const uint16_t ifmt = U16(r.data);
                    String text = wb_.biff == 8 ? ReadLongString(r, 2) : ReadShortName(r, 2);
                    customDate[ifmt] = IsDateFormatText(text);
                    break;
                }
                case rtXf:
                    if (r.len < 4) TooShort(r);
                    xfFormats.push_back(U16(r.data + 2));
                    break;
                case rtSst:
                    ReadSst(r, cur);
                    break;
                case rtEof:
                    wb_.xfIsDate.resize(xfFormats.size());
                    for (size_t i = 0; i < xfFormats.size(); ++i) {
                        auto it = customDate.find(xfFormats[i]);
                        wb_.xfIsDate[i] = it != customDate.end() ? it->second : BuiltinDateFormat(xfFormats[i]);
                    }
                    sstCount_ = static_cast<uint32_t>(wb_.strings.size());
                    return;
                case rtBof: case rtBof2: case rtBof3: case rtBof4:
                    Damaged(r, " 位于工作簿全局部分之内");
                default:
                    break;
            }
        }
    }

    void ReadSst(const Record& r, RecordCursor& cur) {
        if (r.len < 8) TooShort(r);
        const uint32_t unique = U32(r.data + 4);
        ContinuedReader in(r, cur);
        in.Skip(8);
        // Each string takes at least three bytes; never reserve more than the record can hold.
        wb_.strings.reserve(std::min<uint64_t>(unique, uint64_t{r.len} / 3 + 1));
        for (uint32_t i = 0; i < unique; ++i) {
            // Some writers count more strings than they store; a table that ends between
            // two strings is complete.
            if (in.AtEnd()) break;
            in.what = "共享字符串 " + Num(i);
            const uint16_t cch = in.U16v();
            const uint8_t flags = in.Byte();
            uint16_t runs = 0;
            uint32_t ext = 0;
            if (flags & 0x08) runs = in.U16v();
            if (flags & 0x04) ext = in.U32v();
            String s;
            s.reserve(cch);
            in.Chars(s, cch, flags & 1);
            in.Skip(uint64_t{runs} * 4);
            in.Skip(ext);
            wb_.strings.push_back(std::move(s));
        }
    }

    static void Decode(XlsCell& c, uint32_t rk) {
        double v;
        if (rk & 2) {
            v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
        } else {
            uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
            std::memcpy(&v, &bits, 8);
        }
        if (rk & 1) v /= 100;
        c.kind = XlsCellKind::Number;
        c.number = v;
    }

    static XlsCell At(const Record& r) {
        XlsCell c;
        c.row = U16(r.data);
        c.col = U16(r.data + 2);
        c.xf = U16(r.data + 4);
        return c;
    }

    uint32_t AddString(String s) {
        wb_.strings.push_back(std::move(s));
        return static_cast<uint32_t>(wb_.strings.size() - 1);
    }

    void ReadSheet(uint32_t pos, XlsSheet& sheet) {
        const String where = "工作表“" + sheet.name + "”";
        if (pos >= s_.size()) Damaged(where + " 从偏移 " + Num(pos) + " 开始，超出了工作簿流");
        RecordCursor cur(s_, pos);
        Record bof = cur.Next();
        if (bof.type != rtBof) Damaged(where + " 在偏移 " + Num(pos) + " 处不是以 BOF 记录开始的", pos);
        if (bof.len < 4) TooShort(bof);
        if (U16(bof.data + 2) != 0x0010) return;   // a chart or macro sheet listed as a worksheet
        int depth = 1;
        size_t pendingString = SIZE_MAX;   // the FORMULA cell that waits for its STRING record
        auto& cells = sheet.cells;
        // The smallest cell record takes ten bytes; this saves the regrowth of a large sheet.
        cells.reserve(std::min<size_t>((s_.size() - pos) / 10, size_t{1} << 22));
        for (;;) {
            if (cur.AtEnd()) Damaged("工作簿流在" + where + "内就结束了");
            Record r = cur.Next();
            if (r.type == rtBof) { ++depth; continue; }
            if (r.type == rtEof) { if (--depth == 0) return; continue; }
            if (depth != 1) continue;
            switch (r.type) {
                case rtNumber: {
                    if (r.len < 14) TooShort(r);
                    XlsCell c = At(r);
                    std::memcpy(&c.number, r.data + 6, 8);
                    cells.push_back(c);
                    break;
                }
                case rtRk: {
                    if (r.len < 10) TooShort(r);
                    XlsCell c = At(r);
                    Decode(c, U32(r.data + 6));
                    cells.push_back(c);
                    break;
                }
                case rtMulRk: {
                    if (r.len < 6 || (r.len - 6) % 6) TooShort(r);
                    const size_t n = (r.len - 6) / 6;
                    XlsCell c;
                    c.row = U16(r.data);
                    const uint16_t first = U16(r.data + 2);
                    if (first + n > 0x10000) Damaged(r, " 超出了最后一列");
                    for (size_t i = 0; i < n; ++i) {
                        c.col = static_cast<uint16_t>(first + i);
                        c.xf = U16(r.data + 4 + 6 * i);
                        Decode(c, U32(r.data + 6 + 6 * i));
                        cells.push_back(c);
                    }
                    break;
                }
                case rtLabelSst: {
                    if (r.len < 10) TooShort(r);
                    XlsCell c = At(r);
                    const uint32_t isst = U32(r.data + 6);
                    if (isst >= sstCount_)
                        Damaged(r, " 引用了共享字符串 " + Num(isst) + "，而共享字符串只有 " + Num(sstCount_) + " 个");
                    c.kind = XlsCellKind::Text;
                    c.text = isst;
                    cells.push_back(c);
                    break;
                }
                case rtLabel: case rtRString: {
                    if (r.len < 8) TooShort(r);
                    XlsCell c = At(r);
                    c.kind = XlsCellKind::Text;
                    c.text = AddString(ReadLongString(r, 6));
                    cells.push_back(c);
                    break;
                }
                case rtBoolErr: {
                    if (r.len < 8) TooShort(r);
                    XlsCell c = At(r);
                    c.kind = r.data[7] ? XlsCellKind::Error : XlsCellKind::Boolean;
                    c.code = r.data[6];
                    cells.push_back(c);
                    break;
                }
                case rtFormula: {
                    if (r.len < 20) TooShort(r);
                    XlsCell c = At(r);
                    const uint8_t* v = r.data + 6;
                    pendingString = SIZE_MAX;
                    if (U16(v + 6) != 0xFFFF) {
                        std::memcpy(&c.number, v, 8);
                    } else {
                        switch (v[0]) {
                            case 0:   // the text follows in a STRING record
                                c.kind = XlsCellKind::EmptyText;
                                pendingString = cells.size();
                                break;
                            case 1: c.kind = XlsCellKind::Boolean; c.code = v[2]; break;
                            case 2: c.kind = XlsCellKind::Error; c.code = v[2]; break;
                            case 3: c.kind = XlsCellKind::EmptyText; break;
                            default: Damaged(r, " 含有未知类型的结果 " + Num(v[0]));
                        }
                    }
                    cells.push_back(c);
                    break;
                }
                case rtString: {
                    if (wb_.biff == 8) {
                        ContinuedReader in(r, cur);
                        String s;
                        const uint16_t cch = in.U16v();
                        if (cch > 0) in.Chars(s, cch, in.Byte() & 1);
                        if (pendingString != SIZE_MAX) {
                            XlsCell& c = cells[pendingString];
                            c.kind = XlsCellKind::Text;
                            c.text = AddString(std::move(s));
                        }
                    } else if (pendingString != SIZE_MAX) {
                        XlsCell& c = cells[pendingString];
                        c.kind = XlsCellKind::Text;
                        c.text = AddString(ReadLongString(r, 0));
                    }
                    pendingString = SIZE_MAX;
                    break;
                }
                case rtFilePass:
                    throw EXlsError(EXlsError::Encrypted, "工作簿已加密（有密码保护），请去掉密码另存后再试");
                default:
                    break;
            }
        }
    }

    std::span<const uint8_t> s_;
    XlsWorkbook wb_;
    CodePageDecoder cp_;
    std::vector<std::pair<String, uint32_t>> bound_;
    uint32_t sstCount_ = 0;
};

bool StartsWith(std::span<const uint8_t> b, std::string_view p) {
    return b.size() >= p.size() && std::memcmp(b.data(), p.data(), p.size()) == 0;
}

// Says what a file that is no compound file looks like, for the user's message.
[[noreturn]] void NotAWorkbookBecause(const String& why) {
    throw EXlsError(EXlsError::NotWorkbook, "这不是 .xls 工作簿：" + why);
}

[[noreturn]] void NotAWorkbook(std::span<const uint8_t> b) {
    if (b.empty()) NotAWorkbookBecause("文件是空的");
    if (StartsWith(b, "PK\x03\x04") || StartsWith(b, "PK\x05\x06"))
        NotAWorkbookBecause("这是 zip 压缩文件，可能是 .xlsx 工作簿，请另存为 Excel 97-2003 工作簿（.xls）");
    // A bare BOF record: the workbook formats before the compound file (Excel 2.x-4.x).
    if (b.size() >= 4 && b[0] == 0x09 && (b[1] == 0x00 || b[1] == 0x02 || b[1] == 0x04) && b[3] == 0x00)
        throw EXlsError(EXlsError::Unsupported,
                        "这是 Excel 2.x-4.x 格式的工作簿，请另存为 Excel 97-2003 工作簿（.xls）");
    if (StartsWith(b, "\x89PNG")) NotAWorkbookBecause("这是 PNG 图片");
    if (StartsWith(b, "%PDF")) NotAWorkbookBecause("这是 PDF 文档");
    size_t i = StartsWith(b, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
    if (i < b.size() && b[i] == '<') NotAWorkbookBecause("这是 HTML 或 XML 文件");
    NotAWorkbookBecause("文件开头没有 .xls 工作簿的标志");
}

}  // namespace

XlsWorkbook OpenXls(std::span<const uint8_t> bytes) {
    if (!HasCfbSignature(bytes)) NotAWorkbook(bytes);
    CfbFile cfb(bytes);
    std::vector<uint8_t> storage;
    std::span<const uint8_t> stream;
    if (!cfb.ReadRootStream({"Workbook", "Book"}, storage, stream)) {
        for (const auto& e : cfb.Entries())
            if (e.type == 2 && (e.name == "EncryptedPackage" || e.name == "EncryptionInfo"))
                throw EXlsError(EXlsError::Encrypted,
                                "工作簿已加密（有密码保护），请去掉密码另存后再试");
        throw EXlsError(EXlsError::NotWorkbook,
                        "这不是 .xls 工作簿：复合文档中没有工作簿流（可能是其他 Office 文档）");
    }
    return Parser(stream).Run();
}

XlsWorkbook OpenXlsFile(const String& path) {
    struct stat st {};
    if (path.empty()) throw EXlsError(EXlsError::NoSuchFile, "没有给出文件名");
    if (::stat(path.c_str(), &st) != 0) throw EXlsError(EXlsError::NoSuchFile, OSErrorText(errno));
    if (!S_ISREG(st.st_mode)) throw EXlsError(EXlsError::NoSuchFile, "这是文件夹或设备，不是文件");
    // Far beyond any workbook Excel writes (65,536 rows of 256 cells).
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    if (static_cast<uint64_t>(st.st_size) > kLimit)
        throw EXlsError(EXlsError::NotWorkbook, "这不是 .xls 工作簿：文件大于 2 GB");
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) throw EXlsError(EXlsError::NoSuchFile, "不能打开文件：" + OSErrorText(errno));
    // Not zero-filled first: the bytes are read over at once.
    const size_t size = static_cast<size_t>(st.st_size);
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    const size_t got = size ? std::fread(bytes.get(), 1, size, f.get()) : 0;
    return OpenXls(std::span<const uint8_t>(bytes.get(), got));
}

// ---------------------------------------------------------------------------------
// Cell texts

namespace {

// A number cell reads as the field text of the host's platform: 15 significant digits,
// so that binary noise of a ledger's sums (0.1 + 0.2) reads as the amount it stands for.
void NumberTextTo(double x, String& out) {
    if (!std::isfinite(x)) { out.assign("#NUM!"); return; }
    static const TFormatSettings kPlain{'.', 0};
    out = FloatToStrF(x, ffGeneral, 15, 0, kPlain);
}

}  // namespace

String XlsNumberText(double x) {
    String s;
    NumberTextTo(x, s);
    return s;
}

String XlsDateText(double serial, bool date1904) {
    // Days since 30 December 1899 (the OLE date). The 1900 system counts a 29 February
    // 1900 that never was, so serials before it are one day short.
    if (!std::isfinite(serial) || serial < 0) return XlsNumberText(serial);
    // To the nearest second first, so that 23:59:59.6 is the next day's midnight.
    double day = std::floor(serial);
    long long secs = std::llround((serial - day) * 86400.0);
    if (secs >= 86400) { secs -= 86400; day += 1; }
    const double time = static_cast<double>(secs) / 86400.0;
    if (date1904) {
        day += 1462;
    } else if (day == 60) {
        return secs ? "1900-02-29" + DateTimeToStr(TDateTime(1 + time)).substr(10) : "1900-02-29";
    } else if (day >= 1 && day < 60) {
        day += 1;
    }
    if (day > 2958465) return XlsNumberText(serial);   // after 9999-12-31
    return DateTimeToStr(TDateTime(day + time));
}

bool IsDateFormatText(std::string_view f) {
    for (size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        switch (c) {
            case '"': {
                size_t j = f.find('"', i + 1);
                if (j == std::string_view::npos) return false;
                i = j;
                break;
            }
            case '[': {
                size_t j = f.find(']', i + 1);
                if (j == std::string_view::npos) return false;
                i = j;
                break;
            }
            case '\\': case '_': case '*':
                ++i;   // the next character is a literal, a padding width or a fill
                break;
            case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
                return true;
            default:
                break;
        }
    }
    return false;
}

namespace {

const char* ErrorText(uint8_t code) {
    switch (code) {
        case 0x00: return "#NULL!";
        case 0x07: return "#DIV/0!";
        case 0x0F: return "#VALUE!";
        case 0x17: return "#REF!";
        case 0x1D: return "#NAME?";
        case 0x24: return "#NUM!";
        case 0x2A: return "#N/A";
        case 0x2B: return "#GETTING_DATA";
        default: return "#ERROR!";
    }
}

}  // namespace

void XlsWorkbook::CellTextTo(const XlsCell& c, String& out) const {
    switch (c.kind) {
        case XlsCellKind::Number:
            if (c.xf < xfIsDate.size() && xfIsDate[c.xf]) out = XlsDateText(c.number, date1904);
            else NumberTextTo(c.number, out);
            return;
        case XlsCellKind::Text:
            if (c.text < strings.size()) out.assign(strings[c.text]);
            else out.clear();
            return;
        case XlsCellKind::EmptyText: out.clear(); return;
        case XlsCellKind::Boolean: out.assign(c.code ? "TRUE" : "FALSE"); return;
        case XlsCellKind::Error: out.assign(ErrorText(c.code)); return;
    }
    out.clear();
}

String XlsWorkbook::CellText(const XlsCell& c) const {
    String s;
    CellTextTo(c, s);
    return s;
}

bool XlsWorkbook::IsBlank(const XlsCell& c) const {
    if (c.kind == XlsCellKind::EmptyText) return true;
    if (c.kind == XlsCellKind::Text) return c.text >= strings.size() || strings[c.text].empty();
    return false;
}

const XlsSheet* XlsWorkbook::FindSheet(std::string_view name) const {
    for (const auto& s : sheets)
        if (SameText(s.name, name)) return &s;
    return nullptr;
}

// ---------------------------------------------------------------------------------
// The table query

namespace {

[[noreturn]] void BadQuery(std::string_view q, const String& why) {
    throw EXlsError(EXlsError::BadQuery, "不能理解查询“" + String(q) + "”：" + why);
}

struct Table {
    String sheet;
    bool hasSheet = false;
    bool whole = false;
    uint32_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;   // 0-based, inclusive
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool ParseCell(std::string_view t, uint32_t& row, uint32_t& col) {
    size_t i = 0;
    uint32_t c = 0;
    while (i < t.size() && i < 3 && std::isalpha(static_cast<unsigned char>(t[i]))) {
        c = c * 26 + static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(t[i])) - 'A' + 1);
        ++i;
    }
    if (i == 0 || c > 256) return false;
    uint32_t r = 0;
    size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])) && digits < 6) {
        r = r * 10 + static_cast<uint32_t>(t[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || i != t.size() || r < 1 || r > 65536) return false;
    row = r - 1;
    col = c - 1;
    return true;
}

Table ParseQuery(std::string_view q) {
    size_t i = 0;
    auto skip = [&] { while (i < q.size() && IsSpace(q[i])) ++i; };
    auto keyword = [&](std::string_view kw) {
        skip();
        if (q.size() - i < kw.size()) return false;
        for (size_t k = 0; k < kw.size(); ++k)
            if (std::tolower(static_cast<unsigned char>(q[i + k])) != kw[k]) return false;
        i += kw.size();
        return true;
    };
    if (!keyword("select")) BadQuery(q, "查询应以“select * from”开头");
    if (i < q.size() && !IsSpace(q[i]) && q[i] != '*') BadQuery(q, "查询应以“select * from”开头");
    if (!keyword("*")) BadQuery(q, "只支持“select *”");
    if (!keyword("from")) BadQuery(q, "“select *”之后应为“from”");
    skip();
    if (i >= q.size() || q[i] != '[')
        BadQuery(q, "表应写在方括号中，如 [Sheet1$A1:B10] 或 [Sheet1$]");
    const size_t close = q.find(']', i + 1);
    if (close == std::string_view::npos) BadQuery(q, "缺少右方括号“]”");
    std::string_view inner = q.substr(i + 1, close - i - 1);
    i = close + 1;
    skip();
    if (i < q.size() && q[i] == ';') ++i;
    skip();
    if (i < q.size()) BadQuery(q, "第 " + Num(i + 1) + " 个字符处在表之后有多余的文字");

    if (inner.size() >= 2 && inner.front() == '\'' && inner.back() == '\'') inner = inner.substr(1, inner.size() - 2);
    const size_t dollar = inner.rfind('$');
    if (dollar == std::string_view::npos)
        BadQuery(q, "不支持命名区域，请把表写成 [Sheet1$A1:B10] 或 [Sheet1$]");
    Table t;
    std::string_view name = inner.substr(0, dollar);
    if (name.size() >= 2 && name.front() == '\'' && name.back() == '\'') name = name.substr(1, name.size() - 2);
    t.sheet = String(name);
    t.hasSheet = !name.empty();
    std::string_view range = inner.substr(dollar + 1);
    if (range.empty()) {
        t.whole = true;
        return t;
    }
    const size_t colon = range.find(':');
    std::string_view a = range.substr(0, colon);
    std::string_view b = colon == std::string_view::npos ? a : range.substr(colon + 1);
    if (!ParseCell(a, t.r0, t.c0) || !ParseCell(b, t.r1, t.c1))
        BadQuery(q, "“" + String(range) + "”不是 A1:B10 这样的单元格区域");
    if (t.r0 > t.r1) std::swap(t.r0, t.r1);
    if (t.c0 > t.c1) std::swap(t.c0, t.c1);
    return t;
}

String FieldName(size_t position) { return "F" + std::to_string(position + 1); }

// Field names must differ regardless of letter case; a repeat gets the first free suffix.
void MakeUnique(std::vector<String>& names) {
    std::unordered_map<String, int> used;
    for (const auto& n : names) used.emplace(FoldCase(n), 0);
    std::unordered_map<String, int> seen;
    for (auto& n : names) {
        const String key = FoldCase(n);
        if (seen[key]++ == 0) continue;
        for (int k = 1;; ++k) {
            String candidate = n + std::to_string(k);
            if (used.emplace(FoldCase(candidate), 0).second) {
                n = std::move(candidate);
                break;
            }
        }
    }
}

}  // namespace

XlsTableQuery::XlsTableQuery(const XlsWorkbook& wb, std::string_view query, bool noHeadingRow) : wb_(wb) {
    Table t = ParseQuery(query);
    const XlsSheet* sheet = nullptr;
    if (t.hasSheet) {
        sheet = wb.FindSheet(t.sheet);
        if (!sheet) throw EXlsError(EXlsError::NoSuchSheet, "工作簿中没有工作表“" + t.sheet + "”");
    } else {
        if (wb.sheets.empty()) throw EXlsError(EXlsError::NoSuchSheet, "工作簿中没有工作表");
        sheet = &wb.sheets.front();
    }
    sheet_ = sheet;

    // The extent of the table: the last row and column holding a non-empty text.
    bool any = false;
    uint32_t lastRow = 0, lastCol = 0, firstRow = UINT32_MAX, firstCol = UINT32_MAX;
    if (t.whole) {
        t.r0 = 0; t.c0 = 0; t.r1 = 65535; t.c1 = 255;
    }
    // Meanwhile: whether the cells come row by row, and where each row begins.
    bool inFileOrder = true;
    constexpr uint32_t kNoCell = UINT32_MAX;
    std::vector<uint32_t> rowBegin(65536, kNoCell);
    uint32_t previousRow = UINT32_MAX;
    const auto& cells = sheet->cells;
    for (size_t i = 0; i < cells.size(); ++i) {
        const XlsCell& c = cells[i];
        if (c.row != previousRow) {
            if (previousRow != UINT32_MAX && c.row < previousRow) inFileOrder = false;
            if (rowBegin[c.row] == kNoCell) rowBegin[c.row] = static_cast<uint32_t>(i);
            previousRow = c.row;
        }
        if (c.row < t.r0 || c.row > t.r1 || c.col < t.c0 || c.col > t.c1 || wb.IsBlank(c)) continue;
        any = true;
        lastRow = std::max<uint32_t>(lastRow, c.row);
        lastCol = std::max<uint32_t>(lastCol, c.col);
        firstRow = std::min<uint32_t>(firstRow, c.row);
        firstCol = std::min<uint32_t>(firstCol, c.col);
    }
    if (t.whole && any) {
        // A whole sheet starts at its upper-most, left-most non-blank cell.
        t.r0 = firstRow;
        t.c0 = firstCol;
    }
    const size_t ncols = any ? lastCol - t.c0 + 1 : 1;
    dataRow_ = noHeadingRow ? t.r0 : t.r0 + 1;
    const size_t nrows = any && lastRow >= dataRow_ ? lastRow - dataRow_ + 1 : 0;
    headings_.assign(ncols, String());

    c0_ = t.c0;
    lastCol_ = lastCol;
    auto heading = [&](const XlsCell& c) {
        if (any && !noHeadingRow && c.row == t.r0 && c.col >= t.c0 && c.col <= lastCol)
            wb.CellTextTo(c, headings_[c.col - t.c0]);
    };
    if (inFileOrder) {
        // Each record's cells run from the first cell of its row to the first cell of a
        // later row; the heading row's cells are one such run.
        if (!noHeadingRow && any)
            for (size_t i = rowBegin[t.r0]; i < cells.size() && cells[i].row == t.r0; ++i) heading(cells[i]);
        uint32_t next = static_cast<uint32_t>(cells.size());
        rowStart_.assign(nrows + 1, next);
        for (size_t row = rowBegin.size(); row-- > dataRow_;) {
            if (rowBegin[row] != kNoCell) next = rowBegin[row];
            if (row - dataRow_ <= nrows) rowStart_[row - dataRow_] = next;
        }
    } else {
        // A counting sort by row keeps file order within a row, so that a later cell at
        // the same place still wins.
        rowStart_.assign(nrows + 1, 0);
        auto inTable = [&](const XlsCell& c) {
            return any && c.row >= dataRow_ && c.row <= lastRow && c.col >= t.c0 && c.col <= lastCol;
        };
        for (const XlsCell& c : cells) {
            if (inTable(c)) ++rowStart_[c.row - dataRow_ + 1];
            else heading(c);
        }
        for (size_t r = 0; r < nrows; ++r) rowStart_[r + 1] += rowStart_[r];
        order_.resize(rowStart_[nrows]);
        std::vector<uint32_t> fill(rowStart_.begin(), rowStart_.end() - 1);
        for (size_t i = 0; i < cells.size(); ++i)
            if (inTable(cells[i])) order_[fill[cells[i].row - dataRow_]++] = static_cast<uint32_t>(i);
    }
    inFileOrder_ = inFileOrder;

    for (size_t k = 0; k < ncols; ++k)
        if (noHeadingRow || headings_[k].empty()) headings_[k] = FieldName(k);
    MakeUnique(headings_);
}

void XlsTableQuery::FillRecords(size_t first, size_t last,
                                const std::function<void(size_t, std::vector<String>&)>& take) const {
    std::vector<String> texts(headings_.size());
    last = std::min(last, RecordCount());
    for (size_t r = first; r < last; ++r) {
        for (String& s : texts) s.clear();
        for (uint32_t i = rowStart_[r]; i < rowStart_[r + 1]; ++i) {
            const XlsCell& c = sheet_->cells[inFileOrder_ ? i : order_[i]];
            if (c.col < c0_ || c.col > lastCol_) continue;
            wb_.CellTextTo(c, texts[c.col - c0_]);
        }
        take(r, texts);
    }
}

XlsQueryResult RunStatementQuery(const XlsWorkbook& wb, std::string_view query, bool noHeadingRow) {
    XlsTableQuery q(wb, query, noHeadingRow);
    XlsQueryResult res;
    res.headings = q.Headings();
    const size_t width = res.headings.size();
    res.cells.resize(q.RecordCount() * width);
    q.FillRecords(0, q.RecordCount(), [&](size_t r, std::vector<String>& texts) {
        for (size_t k = 0; k < width; ++k) res.cells[r * width + k] = std::move(texts[k]);
    });
    return res;
}

// ---------------------------------------------------------------------------------
// The record dump

String XlsRecordName(uint16_t type) {
    switch (type) {
        case rtFormula: return "FORMULA";
        case rtEof: return "EOF";
        case rtDateMode: return "DATEMODE";
        case rtFilePass: return "FILEPASS";
        case rtContinue: return "CONTINUE";
        case rtCodePage: return "CODEPAGE";
        case rtBoundSheet: return "BOUNDSHEET";
        case rtMulRk: return "MULRK";
        case rtMulBlank: return "MULBLANK";
        case rtRString: return "RSTRING";
        case rtXf: return "XF";
        case rtSst: return "SST";
        case rtLabelSst: return "LABELSST";
        case rtBlank: return "BLANK";
        case rtNumber: return "NUMBER";
        case rtLabel: return "LABEL";
        case rtBoolErr: return "BOOLERR";
        case rtString: return "STRING";
        case rtRk: return "RK";
        case rtFormat: return "FORMAT";
        case rtBof: return "BOF";
        case rtShrFmla: return "SHRFMLA";
        case rtArray: return "ARRAY";
        case rtTable: return "TABLE";
        case rtDimensions: return "DIMENSIONS";
        case rtRow: return "ROW";
        case rtIndex: return "INDEX";
        default: return Hex4(type);
    }
}

std::vector<XlsRecordInfo> ListXlsRecords(std::span<const uint8_t> bytes) {
    if (!HasCfbSignature(bytes)) NotAWorkbook(bytes);
    CfbFile cfb(bytes);
    std::vector<uint8_t> storage;
    std::span<const uint8_t> stream;
    if (!cfb.ReadRootStream({"Workbook", "Book"}, storage, stream))
        throw EXlsError(EXlsError::NotWorkbook, "这不是 .xls 工作簿：没有工作簿流");
    std::vector<XlsRecordInfo> out;
    RecordCursor cur(stream);
    uint16_t continued = 0;
    while (!cur.AtEnd()) {
        // Writers pad the stream to a whole number of sectors with zero bytes.
        if (std::all_of(stream.begin() + static_cast<ptrdiff_t>(cur.Pos()), stream.end(),
                        [](uint8_t b) { return b == 0; }))
            break;
        Record r = cur.Next();
        XlsRecordInfo info{r.offset, r.type, r.len, {}};
        if (r.type == rtContinue) {
            info.note = "continues " + XlsRecordName(continued);
        } else {
            continued = r.type;
        }
        if (r.type == rtBof && r.len >= 4) {
            const uint16_t dt = U16(r.data + 2);
            info.note = (U16(r.data) == 0x0600 ? "BIFF8 " : U16(r.data) == 0x0500 ? "BIFF5 " : "BIFF? ") +
                        String(dt == 0x0005 ? "globals" : dt == 0x0010 ? "worksheet" : dt == 0x0020 ? "chart"
                                                                                                 : Hex4(dt));
        } else if (r.type == rtFormula && r.len >= 20) {
            const uint8_t* v = r.data + 6;
            if (U16(v + 6) != 0xFFFF) {
                double d;
                std::memcpy(&d, v, 8);
                info.note = "result number " + XlsNumberText(d);
            } else {
                static const char* kinds[] = {"result text (STRING follows)", "result boolean", "result error",
                                              "result empty text"};
                info.note = v[0] < 4 ? kinds[v[0]] : "result of unknown kind";
            }
        } else if (r.type == rtSst && r.len >= 8) {
            info.note = Num(U32(r.data + 4)) + " unique strings";
        }
        out.push_back(std::move(info));
    }
    return out;
}
