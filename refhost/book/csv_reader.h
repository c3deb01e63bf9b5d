#pragma once
// Comma-separated text as RFC 4180 writes it: quoted fields with doubled quotes and
// line breaks inside, CRLF or LF between records, a header row naming the columns.
// Read record by record, from a text in memory or from a file in blocks, so that a
// load holds one record at a time whatever the file's size.
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace qvbook {

struct CsvRecord {
    int line = 0;                  // line on which the record starts (1-based)
    size_t offset = 0;             // byte offset of its start in the text
    std::vector<String> fields;
};

// The records of a text one after the other. A UTF-8 byte order mark is skipped (offsets
// still count it), empty lines are no records. EParseError "<source> 第 N 行第 M 列：..."
// (the column counts characters) on a malformed text or one that is not UTF-8; with
// `textOnly`, also on a field holding a character that the book's texts and answers do
// not carry: a control character other than tab (line breaks inside quotes included),
// or U+FFFE, U+FFFF.
class QV_API CsvReader {
public:
    // Over `text`, which the caller keeps while the reader lives.
    CsvReader(std::string_view text, const String& source, bool textOnly);
    // Over the file `path` (EOSError naming it when it cannot be read).
    CsvReader(const String& path, bool textOnly);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    const String& Source() const { return source_; }
    // The next record into `rec`; false at the end of the text.
    bool Next(CsvRecord& rec);

private:
    bool Fill(size_t need);   // `need` bytes from the position on are in the window
    int Peek() { return Fill(1) ? static_cast<unsigned char>(data_[pos_]) : -1; }
    void Advance();
    void TakeByte(String& field);
    [[noreturn]] void Refuse(int line, size_t offset, int64_t column, const String& what) const;
    [[noreturn]] void RefuseHere(const String& what) const { Refuse(line_, base_ + pos_, column_, what); }

    String source_;
    bool textOnly_;
    std::FILE* file_ = nullptr;
    bool atEnd_ = false;      // the file has given its last byte
    String block_;            // the file's bytes in the window
    std::string_view data_;   // the window: the caller's text, or block_
    size_t pos_ = 0;          // in data_
    size_t base_ = 0;         // offset in the caller's bytes of data_[0]
    int line_ = 1;
    int64_t column_ = 1;
};

// The records after a header row that holds exactly `columns` (in any order), each
// record's fields rearranged into the order of `columns`, read as CsvReader reads them
// with `textOnly`. EParseError naming the missing, unknown or repeated column, or the
// line of a record with a wrong field count.
class QV_API CsvTable {
public:
    CsvTable(std::string_view text, const std::vector<String>& columns, const String& source);
    CsvTable(const String& path, const std::vector<String>& columns);   // from the file
    const String& Source() const { return reader_->Source(); }
    bool Next(CsvRecord& rec);

private:
    void ReadHeader(const std::vector<String>& columns);

    std::unique_ptr<CsvReader> reader_;
    std::vector<size_t> from_;   // position in the file of each wanted column
    CsvRecord raw_;
};

// Every record of `text` (no check of the characters a field holds but UTF-8).
QV_API std::vector<CsvRecord> ParseCsv(std::string_view text, const String& source);
// Every record of CsvTable over `text`.
QV_API std::vector<CsvRecord> ReadCsvTable(std::string_view text, const std::vector<String>& columns,
                                           const String& source);

}  // namespace qvbook
