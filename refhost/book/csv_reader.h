#pragma once
// Comma-separated text as RFC 4180 writes it: quoted fields with doubled quotes and
// line breaks inside, CRLF or LF between records, a header row naming the columns.
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

namespace qvbook {

struct CsvRecord {
    int line = 0;                  // line on which the record starts (1-based)
    size_t offset = 0;             // byte offset of its start in the text
    std::vector<String> fields;
};

// Every record of `text` (a UTF-8 byte order mark is skipped, empty lines are not
// records). EParseError "<source>: line N: ..." on a malformed text.
QV_API std::vector<CsvRecord> ParseCsv(std::string_view text, const String& source);

// The records after a header row that holds exactly `columns` (in any order), each
// record's fields rearranged into the order of `columns`. EParseError naming the
// missing, unknown or repeated column, or the line of a record with a wrong field count.
QV_API std::vector<CsvRecord> ReadCsvTable(std::string_view text, const std::vector<String>& columns,
                                           const String& source);

}  // namespace qvbook
