/*
 * Splits comma-separated text into records in a single forward pass, with an optional layer that
 * puts the fields into a wanted column order. Parsing works on a window of bytes: the caller's
 * whole text, or for a file a buffer refilled as parsing reaches its end. The record loop peeks at
 * a byte, handles quotes, commas and line breaks itself, and leaves the rest to a step that checks
 * and appends one character. The table layer resolves the header while it is constructed, so each
 * later read only checks the field count and rearranges.
 */
#include "refhost/book/csv_reader.h"

#include <cerrno>
#include <map>

#include "platform/rtl/utf8_decode.h"

namespace qvbook {
namespace {

constexpr size_t kBlock = 1 << 20;

// Pads to four hexadecimal digits, so a line feed (10) reads U+000A.
String Hex4(int32_t cp) {
    char b[16];
    std::snprintf(b, sizeof b, "U+%04X", static_cast<unsigned>(cp));
    return b;
}

String Place(const String& source, int line) { return source + " 第 " + std::to_string(line) + " 行"; }

}  // namespace

CsvReader::CsvReader(std::string_view text, const String& source, bool textOnly)
    : source_(source), textOnly_(textOnly), data_(text) {
    // Only pos_ moves past the mark; base_ and column_ stay, so the first character is at offset 3
    // but still in column 1.
    if (data_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

CsvReader::CsvReader(const String& path, bool textOnly) : source_(path), textOnly_(textOnly) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw EOSError("不能读取“" + path + "”：" + OSErrorText(errno));
    // A file shorter than three bytes makes Fill return false, yet its bytes stay in the window
    // and are parsed from position 0.
    if (Fill(3) && data_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

CsvReader::~CsvReader() {
    if (file_) std::fclose(file_);
}

// False means fewer than `need` bytes are left, not that none are. A refill replaces the buffer,
// so no view into data_ may be kept across a call.
bool CsvReader::Fill(size_t need) {
    while (data_.size() - pos_ < need) {
        if (!file_ || atEnd_) return false;
        // The unread rest moves to the front of the window, the file's next block after it.
        String next(data_.substr(pos_));
        // base_ + pos_ stays the same across a refill: with pos_ at 1000 and base_ at 0, they
        // become 0 and 1000.
        base_ += pos_;
        pos_ = 0;
        const size_t kept = next.size();
        next.resize(kept + kBlock);
        const size_t got = std::fread(next.data() + kept, 1, kBlock, file_);
        next.resize(kept + got);
        // A short read means either the end of the file or an error, and only ferror tells them
        // apart.
        if (got < kBlock) {
            if (std::ferror(file_)) throw EOSError("不能读取“" + source_ + "”：" + OSErrorText(errno));
            atEnd_ = true;
        }
        // data_ must be pointed at the new buffer at once, since the old one is freed when `next`
        // goes out of scope.
        block_.swap(next);
        data_ = block_;
    }
    return true;
}

void CsvReader::Advance() {
    // UTF-8 continuation bytes (10xxxxxx) do not count, which keeps column_ a count of characters.
    if ((static_cast<unsigned char>(data_[pos_]) & 0xC0) != 0x80) ++column_;
    ++pos_;
}

void CsvReader::Refuse(int line, size_t offset, int64_t column, const String& what) const {
    throw EParseError(Place(source_, line) + "第 " + std::to_string(column) + " 列：" + what, source_, offset, line,
                      column);
}

// One byte of a field, or the whole character it starts, checked on the way.
void CsvReader::TakeByte(String& field) {
    const auto b = static_cast<unsigned char>(data_[pos_]);
    if (b < 0x80) {
        if (textOnly_ && (b == '\n' || b == '\r'))   // only a quoted field holds one
            RefuseHere("字段中有换行符 " + Hex4(b) + "，或是带引号的字段缺少结束的引号");
        if (textOnly_ && ((b < 0x20 && b != '\t') || b == 0x7F)) RefuseHere("含有控制字符 " + Hex4(b));
        field.push_back(static_cast<char>(b));
        ++pos_;
        // A CRLF inside quotes counts as one line: the CR only moves the column, the LF moves the
        // line.
        if (b == '\n') {   // inside quotes
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        return;
    }
    // A character can straddle two blocks, and UTF-8 needs at most four bytes. The result is
    // ignored because a shorter character may end the text.
    Fill(4);
    int32_t cp = 0;
    const size_t len = qv::utf8::Decode(data_, pos_, cp);
    if (cp < 0) RefuseHere("不是 UTF-8 文字");
    if (textOnly_ && cp >= 0x80 && cp <= 0x9F) RefuseHere("含有控制字符 " + Hex4(cp));
    if (textOnly_ && (cp == 0xFFFE || cp == 0xFFFF)) RefuseHere("含有非字符 " + Hex4(cp));
    field.append(data_.substr(pos_, len));
    pos_ += len;
    ++column_;
}

bool CsvReader::Next(CsvRecord& rec) {
    rec.fields.clear();
    String field;
    // Tells an empty line, which is skipped, from a line holding only "", which is a record with
    // one empty field.
    bool open = false;   // something (a field or a separator) was read on this record
    for (int c; (c = Peek()) >= 0;) {
        if (!open) {
            rec.line = line_;
            rec.offset = base_ + pos_;
        }
        if (c == '"' && field.empty()) {
            // A quoted field runs to the quote that is not doubled.
            const int startLine = line_;
            const size_t startOffset = base_ + pos_;
            const int64_t startColumn = column_;
            open = true;
            Advance();
            bool closed = false;
            for (int q; (q = Peek()) >= 0;) {
                if (q == '"') {
                    Advance();
                    // In "a""b" the second quote is followed by a third, so one quote is appended
                    // and the field goes on as a"b.
                    if (Peek() == '"') {
                        field.push_back('"');
                        Advance();
                        continue;
                    }
                    closed = true;
                    break;
                }
                TakeByte(field);
            }
            if (!closed) Refuse(startLine, startOffset, startColumn, "带引号的字段缺少结束的引号");
            // Only a separator or the end may follow. Without this check, later text would be
            // joined to the field, and a quote after an empty quoted field would open another.
            const int next = Peek();
            if (next >= 0 && next != ',' && next != '\n' && next != '\r') RefuseHere("字段的结束引号后还有文字");
            continue;
        }
        if (c == ',') {
            open = true;
            rec.fields.push_back(std::move(field));
            field.clear();
            Advance();
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++pos_;
            // Peek may load the next block here, so a CRLF split between two blocks still ends
            // just one line.
            if (c == '\r' && Peek() == '\n') ++pos_;
            ++line_;
            column_ = 1;
            if (open) {
                rec.fields.push_back(std::move(field));
                return true;
            }
            continue;
        }
        if (c == '"') RefuseHere("不带引号的字段中有引号");
        open = true;
        TakeByte(field);
    }
    // A last record needs no line break. Text ending in "a," gives two fields, the second empty,
    // because the comma has already set `open`.
    if (!open) return false;
    rec.fields.push_back(std::move(field));
    return true;
}

CsvTable::CsvTable(std::string_view text, const std::vector<String>& columns, const String& source)
    : reader_(std::make_unique<CsvReader>(text, source, true)) {
    ReadHeader(columns);
}

CsvTable::CsvTable(const String& path, const std::vector<String>& columns)
    : reader_(std::make_unique<CsvReader>(path, true)) {
    ReadHeader(columns);
}

void CsvTable::ReadHeader(const std::vector<String>& columns) {
    const String& source = reader_->Source();
    CsvRecord header;
    if (!reader_->Next(header)) throw EParseError(source + " 中没有标题行", source);
    auto refuse = [&](const String& what) {
        throw EParseError(Place(source, header.line) + "：" + what, source, header.offset, header.line, 1);
    };
    std::map<String, size_t> wanted;
    // The names in `columns` must differ: a repeated one keeps only its last index, and the
    // earlier index would then be reported as missing.
    for (size_t k = 0; k < columns.size(); ++k) wanted[columns[k]] = k;
    from_.assign(columns.size(), SIZE_MAX);
    for (size_t pos = 0; pos < header.fields.size(); ++pos) {
        String name = Trim(header.fields[pos]);
        auto it = wanted.find(name);
        if (it == wanted.end()) refuse("未知的列“" + name + "”");
        if (from_[it->second] != SIZE_MAX) refuse("列“" + name + "”出现了两次");
        // For wanted columns x, y and a header "y,x", from_ becomes {1, 0}. SIZE_MAX marks a
        // column not yet found.
        from_[it->second] = pos;
    }
    for (size_t k = 0; k < columns.size(); ++k)
        if (from_[k] == SIZE_MAX) refuse("缺少列“" + columns[k] + "”");
}

bool CsvTable::Next(CsvRecord& rec) {
    if (!reader_->Next(raw_)) return false;
    const size_t columns = from_.size();
    // The header matched each wanted column exactly once, so an equal count guarantees that the
    // positions in from_ are valid for this record.
    if (raw_.fields.size() != columns) {
        const String& source = reader_->Source();
        throw EParseError(Place(source, raw_.line) + "：有 " + std::to_string(raw_.fields.size()) +
                              " 个字段，而标题行有 " + std::to_string(columns) + " 个",
                          source, raw_.offset, raw_.line, 1);
    }
    rec.line = raw_.line;
    rec.offset = raw_.offset;
    rec.fields.resize(columns);
    // Moving is fine because from_ names each position once and the reader clears raw_.fields
    // before the next record.
    for (size_t k = 0; k < columns; ++k) rec.fields[k] = std::move(raw_.fields[from_[k]]);
    return true;
}

// No header is interpreted: a heading line comes back as an ordinary record, and records may
// differ in field count.
std::vector<CsvRecord> ParseCsv(std::string_view text, const String& source) {
    CsvReader reader(text, source, false);
    std::vector<CsvRecord> records;
    for (CsvRecord rec; reader.Next(rec);) records.push_back(rec);
    return records;
}

std::vector<CsvRecord> ReadCsvTable(std::string_view text, const std::vector<String>& columns,
                                    const String& source) {
    CsvTable table(text, columns, source);
    std::vector<CsvRecord> out;
    for (CsvRecord rec; table.Next(rec);) out.push_back(rec);
    return out;
}

}  // namespace qvbook
