#include "refhost/qvcommon/xls_reader.h"

#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "refhost/qvcommon/cfb.h"
#include "refhost/qvcommon/xls_records.h"
#include "refhost/qvcommon/xls_text.h"

using namespace xls;

namespace {

// A record and the CONTINUE records after it, read as one: raw values cross record
// boundaries freely, and a run of characters that crosses one picks up the compression
// flag that the next record begins with.
class ContinuedReader {
public:
    // The records' bytes are copied: the cursor's window moves on under them.
    ContinuedReader(const Record& first, RecordCursor& cur) : label_(RecordLabel(first)), offset_(first.offset) {
        bytes_.assign(first.data, first.data + first.len);
        std::vector<size_t> ends{bytes_.size()};
        while (cur.PeekType() == rtContinue) {
            Record c = cur.Next();
            bytes_.insert(bytes_.end(), c.data, c.data + c.len);
            ends.push_back(bytes_.size());
        }
        size_t begin = 0;
        for (size_t end : ends) {
            pieces_.push_back({bytes_.data() + begin, end - begin});
            begin = end;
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
    std::vector<uint8_t> bytes_;
    std::vector<Piece> pieces_;
    size_t i_ = 0, pos_ = 0;
    String label_;
    size_t offset_ = 0;   // of the first record's header
};

// 8-bit texts of a BIFF5 workbook, in the code page its CODEPAGE record names.
class CodePageDecoder {
public:
    CodePageDecoder() = default;
    CodePageDecoder(const CodePageDecoder&) = delete;   // owns the iconv descriptor
    CodePageDecoder& operator=(const CodePageDecoder&) = delete;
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

class Parser {
public:
    Parser(const CfbStream& stream, XlsTableBuilder* table) : s_(stream), table_(table) {}

    XlsWorkbook Run() {
        RecordCursor cur(s_);
        if (cur.AtEnd()) Damaged("工作簿流是空的");
        Record bof = cur.Next();
        ReadBof(bof, 0x0005, "工作簿全局部分");
        ReadGlobals(cur);
        wb_.sheets.resize(bound_.size());
        for (size_t i = 0; i < bound_.size(); ++i) wb_.sheets[i].name = bound_[i].first;
        // A table read as its sheet is: the other sheets are read for their faults only.
        const ptrdiff_t target = table_ ? table_->Begin(wb_) : -1;
        for (size_t i = 0; i < bound_.size(); ++i) {
            XlsSheet& sheet = wb_.sheets[i];
            const uint32_t pos = bound_[i].second;
            if (!table_) {
                SheetCells sink{sheet.cells};
                ReadSheet(pos, sheet.name, sink);
            } else if (static_cast<ptrdiff_t>(i) == target) {
                TableCells sink(*table_);
                ReadSheet(pos, sheet.name, sink);
            } else {
                NoCells sink;
                ReadSheet(pos, sheet.name, sink);
            }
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
            AppendChars(out, r, at + 2, cch, r.data[at + 1] & 1);
        } else {
            if (at + 1 + cch > r.len) TooShort(r);
            cp_.Append(out, r.data + at + 1, cch);
        }
        return out;
    }

    // `cch` characters of a BIFF8 string's body at `at`, within one record: two bytes
    // each when the high-byte flag is set, one otherwise.
    void AppendChars(String& out, const Record& r, size_t at, size_t cch, bool high) {
        if (at + cch * (high ? 2 : 1) > r.len) TooShort(r);
        uint32_t pending = 0;
        if (high) xls::AppendUtf16LE(out, r.data + at, cch, pending);
        else xls::AppendLatin1(out, r.data + at, cch);
        xls::FinishUtf16(out, pending);
    }

    // XLUnicodeString (BIFF8) or a 16-bit count and bytes (BIFF5), inside one record.
    String ReadLongString(const Record& r, size_t at) {
        String out;
        if (at + 2 > r.len) TooShort(r);
        const size_t cch = U16(r.data + at);
        if (wb_.biff == 8) {
            if (cch == 0) return out;
            if (at + 3 > r.len) TooShort(r);
            AppendChars(out, r, at + 3, cch, r.data[at + 2] & 1);
        } else {
            if (at + 2 + cch > r.len) TooShort(r);
            cp_.Append(out, r.data + at + 2, cch);
        }
        return out;
    }

    // The workbook globals up to their EOF: code page, date system, sheets, number
    // formats, XFs and the shared strings.
    void ReadGlobals(RecordCursor& cur) {
        for (;;) {
            if (cur.AtEnd()) Damaged("工作簿流在工作簿全局部分结束之前就结束了");
            Record r = cur.Next();
            switch (r.type) {
                case rtFilePass: Encrypted();
                case rtCodePage: ReadCodePage(r); break;
                case rtDateMode: ReadDateMode(r); break;
                case rtBoundSheet: ReadBoundSheet(r); break;
                case rtFormat: ReadFormat(r); break;
                case rtXf: ReadXf(r); break;
                case rtSst: ReadSst(r, cur); break;
                case rtEof: EndGlobals(); return;
                case rtBof: case rtBof2: case rtBof3: case rtBof4:
                    Damaged(r, " 位于工作簿全局部分之内");
                default:
                    break;
            }
        }
    }

    [[noreturn]] static void Encrypted() {
        throw EXlsError(EXlsError::Encrypted, "工作簿已加密（有密码保护），请去掉密码另存后再试");
    }

    void ReadCodePage(const Record& r) {
        if (r.len < 2) TooShort(r);
        cp_.SetCodePage(U16(r.data));
    }

    void ReadDateMode(const Record& r) {
        if (r.len < 2) TooShort(r);
        wb_.date1904 = U16(r.data) == 1;
    }

    // Worksheets only; chart, macro and dialog sheets are passed over.
    void ReadBoundSheet(const Record& r) {
        if (r.len < 6) TooShort(r);
        const uint32_t pos = U32(r.data);
        const uint8_t dt = r.data[5];
        String name = ReadShortName(r, 6);
        if (dt == 0) bound_.emplace_back(std::move(name), pos);
    }

    void ReadFormat(const Record& r) {
        if (r.len < 2) TooShort(r);
        const uint16_t ifmt = U16(r.data);
        String text = wb_.biff == 8 ? ReadLongString(r, 2) : ReadShortName(r, 2);
        customDate_[ifmt] = IsDateFormatText(text);
    }

    void ReadXf(const Record& r) {
        if (r.len < 4) TooShort(r);
        xfFormats_.push_back(U16(r.data + 2));
    }

    // Which XF shows a date, now that every number format is known.
    void EndGlobals() {
        wb_.xfIsDate.resize(xfFormats_.size());
        for (size_t i = 0; i < xfFormats_.size(); ++i) {
            auto it = customDate_.find(xfFormats_[i]);
            wb_.xfIsDate[i] = it != customDate_.end() ? it->second : XlsBuiltinDateFormat(xfFormats_[i]);
        }
        sstCount_ = static_cast<uint32_t>(wb_.strings.size());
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

    // Where a sheet's cells go: into the sheet, into a table, nowhere. Put hands on a
    // cell; Hold a FORMULA cell whose text may follow in a STRING record, which Resolve
    // gives it; Release lets a held cell go as it is.
    struct SheetCells {
        std::vector<XlsCell>& cells;
        size_t held = SIZE_MAX;
        void Expect(uint64_t toStreamEnd, uint64_t) {
            // The smallest cell record takes ten bytes; this saves the regrowth of a large sheet.
            cells.reserve(static_cast<size_t>(std::min<uint64_t>(toStreamEnd / 10, uint64_t{1} << 22)));
        }
        void Put(const XlsCell& c) { cells.push_back(c); }
        void Hold(const XlsCell& c) {
            held = cells.size();
            cells.push_back(c);
        }
        void Resolve(uint32_t text) {
            cells[held].kind = XlsCellKind::Text;
            cells[held].text = text;
        }
        void Release() { held = SIZE_MAX; }
    };
    // A held cell keeps its place in file order: the cells read after it wait with it,
    // so that a later cell at the same place still wins.
    struct TableCells {
        explicit TableCells(XlsTableBuilder& t) : table(t) {}
        XlsTableBuilder& table;
        bool holding = false;
        XlsCell held;
        std::vector<XlsCell> waiting;
        void Expect(uint64_t, uint64_t sheetBytes) { table.Expect(sheetBytes); }
        void Put(const XlsCell& c) {
            if (holding) waiting.push_back(c);
            else table.Add(c, {}, 0);
        }
        void Hold(const XlsCell& c) {
            held = c;
            holding = true;
        }
        void Resolve(uint32_t text) {
            held.kind = XlsCellKind::Text;
            held.text = text;
        }
        void Release() {
            if (!holding) return;
            holding = false;
            table.Add(held, {}, 0);
            for (const XlsCell& c : waiting) table.Add(c, {}, 0);
            waiting.clear();
        }
    };
    struct NoCells {
        void Expect(uint64_t, uint64_t) {}
        void Put(const XlsCell&) {}
        void Hold(const XlsCell&) {}
        void Resolve(uint32_t) {}
        void Release() {}
    };

    // The bytes from `pos` to the next sheet's start or the stream's end.
    uint64_t SheetBytes(uint32_t pos) const {
        uint64_t end = s_.Size();
        for (const auto& b : bound_)
            if (b.second > pos) end = std::min<uint64_t>(end, b.second);
        return end - pos;
    }

    template <class Sink>
    void ReadSheet(uint32_t pos, const String& name, Sink& cells) {
        const String where = "工作表“" + name + "”";
        if (pos >= s_.Size()) Damaged(where + " 从偏移 " + Num(pos) + " 开始，超出了工作簿流");
        RecordCursor cur(s_, pos);
        Record bof = cur.Next();
        if (bof.type != rtBof) Damaged(where + " 在偏移 " + Num(pos) + " 处不是以 BOF 记录开始的", pos);
        if (bof.len < 4) TooShort(bof);
        if (U16(bof.data + 2) != 0x0010) return;   // a chart or macro sheet listed as a worksheet
        int depth = 1;
        pending_ = false;
        cells.Expect(s_.Size() - pos, SheetBytes(pos));
        for (;;) {
            if (cur.AtEnd()) Damaged("工作簿流在" + where + "内就结束了");
            Record r = cur.Next();
            if (r.type == rtBof) { ++depth; continue; }
            if (r.type == rtEof) {
                if (--depth > 0) continue;
                cells.Release();
                return;
            }
            if (depth != 1) continue;
            switch (r.type) {
                case rtNumber: ReadNumber(r, cells); break;
                case rtRk: ReadRk(r, cells); break;
                case rtMulRk: ReadMulRk(r, cells); break;
                case rtLabelSst: ReadLabelSst(r, cells); break;
                case rtLabel: case rtRString: ReadLabel(r, cells); break;
                case rtBoolErr: ReadBoolErr(r, cells); break;
                case rtFormula: ReadFormula(r, cells); break;
                case rtString: ReadString(r, cur, cells); break;
                case rtFilePass: Encrypted();
                default: break;
            }
        }
    }

    template <class Sink>
    void ReadNumber(const Record& r, Sink& cells) {
        if (r.len < 14) TooShort(r);
        XlsCell c = At(r);
        std::memcpy(&c.number, r.data + 6, 8);
        cells.Put(c);
    }

    template <class Sink>
    void ReadRk(const Record& r, Sink& cells) {
        if (r.len < 10) TooShort(r);
        XlsCell c = At(r);
        Decode(c, U32(r.data + 6));
        cells.Put(c);
    }

    template <class Sink>
    void ReadMulRk(const Record& r, Sink& cells) {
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
            cells.Put(c);
        }
    }

    template <class Sink>
    void ReadLabelSst(const Record& r, Sink& cells) {
        if (r.len < 10) TooShort(r);
        XlsCell c = At(r);
        const uint32_t isst = U32(r.data + 6);
        if (isst >= sstCount_)
            Damaged(r, " 引用了共享字符串 " + Num(isst) + "，而共享字符串只有 " + Num(sstCount_) + " 个");
        c.kind = XlsCellKind::Text;
        c.text = isst;
        cells.Put(c);
    }

    // LABEL and RSTRING: a text cell with its text inline.
    template <class Sink>
    void ReadLabel(const Record& r, Sink& cells) {
        if (r.len < 8) TooShort(r);
        XlsCell c = At(r);
        c.kind = XlsCellKind::Text;
        c.text = AddString(ReadLongString(r, 6));
        cells.Put(c);
    }

    template <class Sink>
    void ReadBoolErr(const Record& r, Sink& cells) {
        if (r.len < 8) TooShort(r);
        XlsCell c = At(r);
        c.kind = r.data[7] ? XlsCellKind::Error : XlsCellKind::Boolean;
        c.code = r.data[6];
        cells.Put(c);
    }

    // The cached result of a formula; a text result follows in a STRING record.
    template <class Sink>
    void ReadFormula(const Record& r, Sink& cells) {
        if (r.len < 20) TooShort(r);
        XlsCell c = At(r);
        const uint8_t* v = r.data + 6;
        pending_ = false;
        cells.Release();
        if (U16(v + 6) != 0xFFFF) {
            std::memcpy(&c.number, v, 8);
        } else {
            switch (v[0]) {
                case 0:   // the text follows in a STRING record
                    c.kind = XlsCellKind::EmptyText;
                    pending_ = true;
                    cells.Hold(c);
                    return;
                case 1: c.kind = XlsCellKind::Boolean; c.code = v[2]; break;
                case 2: c.kind = XlsCellKind::Error; c.code = v[2]; break;
                case 3: c.kind = XlsCellKind::EmptyText; break;
                default: Damaged(r, " 含有未知类型的结果 " + Num(v[0]));
            }
        }
        cells.Put(c);
    }

    // The text result of the FORMULA before it; a STRING without one is passed over.
    template <class Sink>
    void ReadString(const Record& r, RecordCursor& cur, Sink& cells) {
        if (wb_.biff == 8) {
            ContinuedReader in(r, cur);
            String s;
            const uint16_t cch = in.U16v();
            if (cch > 0) in.Chars(s, cch, in.Byte() & 1);
            if (pending_) cells.Resolve(AddString(std::move(s)));
        } else if (pending_) {
            cells.Resolve(AddString(ReadLongString(r, 0)));
        }
        pending_ = false;
        cells.Release();
    }

    StreamWindow s_;
    XlsWorkbook wb_;
    CodePageDecoder cp_;
    std::vector<std::pair<String, uint32_t>> bound_;
    std::vector<uint16_t> xfFormats_;                  // per XF record, its number format
    std::unordered_map<uint16_t, bool> customDate_;    // per FORMAT record: shows a date
    uint32_t sstCount_ = 0;
    XlsTableBuilder* table_ = nullptr;
    bool pending_ = false;   // a FORMULA cell waits for its STRING record
};

}  // namespace

namespace {

XlsWorkbook ReadXls(const CfbBytes& bytes, XlsTableBuilder* table) {
    const CfbFile cfb(bytes);
    CfbStream stream;
    if (!cfb.OpenRootStream({"Workbook", "Book"}, stream)) {
        for (const auto& e : cfb.Entries())
            if (e.type == 2 && (e.name == "EncryptedPackage" || e.name == "EncryptionInfo"))
                throw EXlsError(EXlsError::Encrypted,
                                "工作簿已加密（有密码保护），请去掉密码另存后再试");
        throw EXlsError(EXlsError::NotWorkbook,
                        "这不是 .xls 工作簿：复合文档中没有工作簿流（可能是其他 Office 文档）");
    }
    return Parser(stream, table).Run();
}

}  // namespace

XlsWorkbook OpenXls(std::span<const uint8_t> bytes, XlsTableBuilder* table) {
    if (!HasCfbSignature(bytes)) NotAWorkbook(bytes);
    return ReadXls(CfbBytes(bytes), table);
}

XlsWorkbook OpenXlsFile(const String& path, XlsTableBuilder* table) {
    struct stat st {};
    if (path.empty()) throw EXlsError(EXlsError::NoSuchFile, "没有给出文件名");
    if (::stat(path.c_str(), &st) != 0) throw EXlsError(EXlsError::NoSuchFile, OSErrorText(errno));
    if (!S_ISREG(st.st_mode)) throw EXlsError(EXlsError::NoSuchFile, "这是文件夹或设备，不是文件");
    // Far beyond any workbook Excel writes (65,536 rows of 256 cells).
    constexpr uint64_t kLimit = uint64_t{1} << 31;
    if (static_cast<uint64_t>(st.st_size) > kLimit)
        throw EXlsError(EXlsError::NotWorkbook, "这不是 .xls 工作簿：文件大于 2 GB");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw EXlsError(EXlsError::NoSuchFile, "不能打开文件：" + OSErrorText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{fd};
    // What the file is made of is told from its first bytes; a workbook is then read
    // piece by piece, never copied whole.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw EXlsError(EXlsError::NoSuchFile, "这是文件夹或设备，不是文件");
    const CfbBytes file(fd, static_cast<uint64_t>(st.st_size));
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(file.Size(), 64 << 10)));
    file.Read(0, head.size(), head.data());
    if (!HasCfbSignature(head)) NotAWorkbook(head);
    return ReadXls(file, table);
}
