#include "refhost/book/csv_reader.h"

#include <map>

namespace qvbook {
namespace {

[[noreturn]] void Refuse(const String& source, int line, size_t offset, int64_t column, const String& what) {
    throw EParseError(source + ": line " + std::to_string(line) + ": " + what, source, offset, line, column);
}

// A fault of a whole record: its place is where the record starts.
[[noreturn]] void Refuse(const String& source, const CsvRecord& rec, const String& what) {
    Refuse(source, rec.line, rec.offset, 1, what);
}

}  // namespace

std::vector<CsvRecord> ParseCsv(std::string_view text, const String& source) {
    size_t skipped = 0;   // the byte order mark, so that offsets count the caller's bytes
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        skipped = 3;
    }
    if (const size_t bad = InvalidUtf8At(text); bad != std::string_view::npos)
        throw EParseError(source + ": not UTF-8 text", source, skipped + bad);

    std::vector<CsvRecord> records;
    CsvRecord current;
    String field;
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    bool recordOpen = false;   // something (a field or a separator) was read on this record
    size_t lineStart = 0;
    auto refuseAt = [&](int atLine, size_t at, size_t atLineStart, const String& what) {
        Refuse(source, atLine, skipped + at, TextPositionAt(text.substr(atLineStart, at - atLineStart), at - atLineStart).column, what);
    };

    auto endField = [&] {
        current.fields.push_back(std::move(field));
        field.clear();
    };
    auto endRecord = [&] {
        if (recordOpen) {
            endField();
            records.push_back(std::move(current));
        }
        current = CsvRecord{};
        recordOpen = false;
    };

    while (i < n) {
        if (!recordOpen) {
            current.line = line;
            current.offset = skipped + i;
        }
        char c = text[i];
        if (c == '"' && field.empty()) {
            // A quoted field runs to the quote that is not doubled.
            int startLine = line;
            const size_t opening = i, openingLineStart = lineStart;
            recordOpen = true;
            ++i;
            bool closed = false;
            while (i < n) {
                char q = text[i];
                if (q == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                if (q == '\n') {
                    ++line;
                    lineStart = i + 1;
                }
                field.push_back(q);
                ++i;
            }
            if (!closed) refuseAt(startLine, opening, openingLineStart, "a quoted field is not closed");
            if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                refuseAt(line, i, lineStart, "text after the closing quote of a field");
            continue;
        }
        if (c == ',') {
            recordOpen = true;
            endField();
            ++i;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            ++i;
            endRecord();
            ++line;
            lineStart = i;
            continue;
        }
        if (c == '"') refuseAt(line, i, lineStart, "a quote inside an unquoted field");
        recordOpen = true;
        field.push_back(c);
        ++i;
    }
    endRecord();
    return records;
}

std::vector<CsvRecord> ReadCsvTable(std::string_view text, const std::vector<String>& columns,
                                    const String& source) {
    std::vector<CsvRecord> records = ParseCsv(text, source);
    if (records.empty()) throw EParseError(source + ": no header row", source);

    const CsvRecord& header = records.front();
    std::map<String, size_t> wanted;
    for (size_t k = 0; k < columns.size(); ++k) wanted[columns[k]] = k;
    // position in the file of each wanted column
    std::vector<size_t> from(columns.size(), SIZE_MAX);
    for (size_t pos = 0; pos < header.fields.size(); ++pos) {
        String name = Trim(header.fields[pos]);
        auto it = wanted.find(name);
        if (it == wanted.end()) Refuse(source, header, "unknown column \"" + name + "\"");
        if (from[it->second] != SIZE_MAX) Refuse(source, header, "column \"" + name + "\" appears twice");
        from[it->second] = pos;
    }
    for (size_t k = 0; k < columns.size(); ++k)
        if (from[k] == SIZE_MAX) Refuse(source, header, "missing column \"" + columns[k] + "\"");

    std::vector<CsvRecord> out;
    out.reserve(records.size() - 1);
    for (size_t r = 1; r < records.size(); ++r) {
        CsvRecord& rec = records[r];
        if (rec.fields.size() != columns.size())
            Refuse(source, rec,
                   std::to_string(rec.fields.size()) + " fields where the header has " +
                       std::to_string(columns.size()));
        CsvRecord arranged;
        arranged.line = rec.line;
        arranged.offset = rec.offset;
        arranged.fields.reserve(columns.size());
        for (size_t k = 0; k < columns.size(); ++k) arranged.fields.push_back(std::move(rec.fields[from[k]]));
        out.push_back(std::move(arranged));
    }
    return out;
}

}  // namespace qvbook
