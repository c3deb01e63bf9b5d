// The workbook reader over any bytes, in two shapes. With the first byte even, the rest
// is the file as it is (a ZIP archive, a compound file or anything). With it odd, the
// rest is the text of a package's parts, split at each "\n--part--\n", stored without
// compression under fixed names, so that mutations reach the XML rather than dying in
// the ZIP's check sums. Either way: EXlsError with a message, or a workbook whose query
// answers records as wide as its headings, headings unique ignoring case, every text
// valid UTF-8.
#include <zip.h>

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/statement_query_check.h"
#include "refhost/qvcommon/xlsx_reader.h"

namespace {

const char* const kMembers[] = {
    "[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
    "xl/styles.xml", "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
};

std::vector<uint8_t> StoredPackage(std::string_view text) {
    std::vector<std::string_view> parts;
    constexpr std::string_view kSep = "\n--part--\n";
    while (parts.size() + 1 < std::size(kMembers)) {
        const size_t at = text.find(kSep);
        if (at == std::string_view::npos) break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + kSep.size());
    }
    parts.push_back(text);
    std::vector<uint8_t> out;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!src) return out;
    zip_source_keep(src);
    if (zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err)) {
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i] == "-") continue;   // a part left out
            const zip_int64_t idx =
                zip_file_add(za, kMembers[i], zip_source_buffer(za, parts[i].data(), parts[i].size(), 0), 0);
            if (idx >= 0) zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
        }
        zip_close(za);
        if (zip_source_open(src) == 0) {
            zip_source_seek(src, 0, SEEK_END);
            out.resize(static_cast<size_t>(zip_source_tell(src)));
            zip_source_seek(src, 0, SEEK_SET);
            if (zip_source_read(src, out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) out.clear();
            zip_source_close(src);
        }
    }
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

bool ValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> stored;
    std::span<const uint8_t> bytes(data + 1, size - 1);
    if (choice & 1) {
        stored = StoredPackage(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        bytes = stored;
    }
    // Small caps, so that a bomb is found without taking the fuzzer's memory.
    XlsxLimits limits;
    limits.memberBytes = 16u << 20;
    limits.totalBytes = 32u << 20;
    XlsWorkbook wb;
    String failure;
    bool placed = false;   // a fault at a place of a part's text
    try {
        wb = OpenWorkbook(bytes, limits);
    } catch (const EXlsError& e) {
        FUZZ_CHECK(!e.Message().empty(), "an error without a message");
        FUZZ_CHECK(ValidUtf8(e.Message()), "a message that is not UTF-8");
        failure = e.what();
        placed = e.Offset() != EXlsError::npos;
    }
    // Through a window of a few bytes the large parts read alike.
    if (choice & 2) {
        XlsxLimits narrow = limits;
        narrow.scanWindow = 16 + (choice >> 4) * 3;
        String again;
        try {
            const XlsWorkbook other = OpenWorkbook(bytes, narrow);
            FUZZ_CHECK(failure.empty(), "a package read through a narrow window only");
            FUZZ_CHECK(other.sheets.size() == wb.sheets.size(), "sheets differ through a narrow window");
            for (size_t s = 0; s < wb.sheets.size(); ++s) {
                const std::vector<XlsCell>& a = wb.sheets[s].cells;
                const std::vector<XlsCell>& b = other.sheets[s].cells;
                FUZZ_CHECK(a.size() == b.size(), "cells differ through a narrow window");
                for (size_t i = 0; i < a.size(); ++i)
                    FUZZ_CHECK(a[i].row == b[i].row && a[i].col == b[i].col && wb.CellText(a[i]) == other.CellText(b[i]),
                               "a cell differs through a narrow window");
            }
        } catch (const EXlsError& e) {
            // A part's text is checked as it comes: a narrower window may meet a fault of
            // the text before one of the archive further on, or the other way round.
            FUZZ_CHECK(!failure.empty(), "a package refused through a narrow window only");
            if (placed && e.Offset() != EXlsError::npos)
                FUZZ_CHECK(failure == e.what(), "another fault of a part's text through a narrow window");
        }
    }
    CheckTableAsRead([&](XlsTableBuilder* table) { return OpenWorkbook(bytes, limits, table); }, wb, failure, choice);
    if (!failure.empty()) return 0;
    for (const XlsSheet& sheet : wb.sheets) {
        FUZZ_CHECK(ValidUtf8(sheet.name), "a sheet name that is not UTF-8");
        for (const XlsCell& c : sheet.cells) FUZZ_CHECK(ValidUtf8(wb.CellText(c)), "a cell text that is not UTF-8");
    }
    CheckStatementQuery(wb, choice >> 1, (choice & 8) != 0);
    return 0;
}
