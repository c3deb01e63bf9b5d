#include "refhost/book/csv_reader.h"

#include <map>

namespace qvbook {
namespace {

[[noreturn]] void Refuse(const String& source, int line, const String& what) {
    throw EParseError(source + ": line " + std::to_string(line) + ": " + what);
}

}  // namespace

std::vector<CsvRecord> ParseCsv(std::string_view text, const String& source) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!IsValidUtf8(text)) throw EParseError(source + ": not UTF-8 text");

    std::vector<CsvRecord> records;
    CsvRecord current;
    String field;
    int line = 1;
    size_t i = 0;
    const size_t n = text.size();
    bool recordOpen = false;   // something (a field or a separator) was read on this record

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
        if (!recordOpen) current.line = line;
        char c = text[i];
        if (c == '"' && field.empty()) {
            // A quoted field runs to the quote that is not doubled.
            int startLine = line;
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
                if (q == '\n') ++line;
                field.push_back(q);
                ++i;
            }
            if (!closed) Refuse(source, startLine, "a quoted field is not closed");
            if (i < n && text[i] != ',' && text[i] != '\n' && text[i] != '\r')
                Refuse(source, line, "text after the closing quote of a field");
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
            continue;
        }
        if (c == '"') Refuse(source, line, "a quote inside an unquoted field");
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
    if (records.empty()) throw EParseError(source + ": no header row");

    const CsvRecord& header = records.front();
    std::map<String, size_t> wanted;
    for (size_t k = 0; k < columns.size(); ++k) wanted[columns[k]] = k;
    // position in the file of each wanted column
    std::vector<size_t> from(columns.size(), SIZE_MAX);
    for (size_t pos = 0; pos < header.fields.size(); ++pos) {
        String name = Trim(header.fields[pos]);
        auto it = wanted.find(name);
        if (it == wanted.end()) Refuse(source, header.line, "unknown column \"" + name + "\"");
        if (from[it->second] != SIZE_MAX) Refuse(source, header.line, "column \"" + name + "\" appears twice");
        from[it->second] = pos;
    }
    for (size_t k = 0; k < columns.size(); ++k)
        if (from[k] == SIZE_MAX) Refuse(source, header.line, "missing column \"" + columns[k] + "\"");

    std::vector<CsvRecord> out;
    out.reserve(records.size() - 1);
    for (size_t r = 1; r < records.size(); ++r) {
        CsvRecord& rec = records[r];
        if (rec.fields.size() != columns.size())
            Refuse(source, rec.line,
                   std::to_string(rec.fields.size()) + " fields where the header has " +
                       std::to_string(columns.size()));
        CsvRecord arranged;
        arranged.line = rec.line;
        arranged.fields.reserve(columns.size());
        for (size_t k = 0; k < columns.size(); ++k) arranged.fields.push_back(std::move(rec.fields[from[k]]));
        out.push_back(std::move(arranged));
    }
    return out;
}

}  // namespace qvbook
