/*
 * Puts names and error messages to what the .xls reader meets in a file's bytes. A record type
 * becomes a readable name, a record header or body that runs past the end of the workbook stream
 * is reported through Damaged with its position or sizes, and a file that is no compound file is
 * told apart by its first bytes. Nothing is kept between calls.
 */
#include "refhost/qvcommon/xls_records.h"

#include <cstring>
#include <string_view>

using namespace xls;

// The name of a record type, for messages and the record dump.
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

namespace xls {
namespace {

// The size is compared first, so memcmp reads no byte past a file shorter than the signature.
bool StartsWith(std::span<const uint8_t> b, std::string_view p) {
    return b.size() >= p.size() && std::memcmp(b.data(), p.data(), p.size()) == 0;
}

// Says what a file that is no compound file looks like, for the user's message.
[[noreturn]] void NotAWorkbookBecause(const String& why) {
    throw EXlsError(EXlsError::NotWorkbook, "这不是 .xls 工作簿：" + why);
}

}  // namespace

void HeaderPastEnd(uint64_t pos) { Damaged("工作簿流在偏移 " + Num(pos) + " 处的记录头内就结束了", pos); }

void RecordPastEnd(const Record& r, uint64_t streamSize) {
    Damaged(r, "（" + Num(r.len) + " 字节）超出了工作簿流的末尾（共 " + Num(streamSize) + " 字节）");
}

// Never returns: the tests run from the most specific signature to the loosest, and the last call
// throws when none matched. The BOF test reads little-endian fields, so bytes 09 02 are type
// 0x0209, and b[3] is the high byte of the record's length.
[[noreturn]] void NotAWorkbook(std::span<const uint8_t> b) {
    if (b.empty()) NotAWorkbookBecause("文件是空的");
    // 03 04 marks a zip's first entry; 05 06 is what an archive without entries starts with.
    if (StartsWith(b, "PK\x03\x04") || StartsWith(b, "PK\x05\x06"))
        NotAWorkbookBecause("这是 zip 压缩文件，可能是 .xlsx 工作簿，请另存为 Excel 97-2003 工作簿（.xls）");
    // A bare BOF record: the workbook formats before the compound file (Excel 2.x-4.x).
    if (b.size() >= 4 && b[0] == 0x09 && (b[1] == 0x00 || b[1] == 0x02 || b[1] == 0x04) && b[3] == 0x00)
        throw EXlsError(EXlsError::Unsupported,
                        "这是 Excel 2.x-4.x 格式的工作簿，请另存为 Excel 97-2003 工作簿（.xls）");
    if (StartsWith(b, "\x89PNG")) NotAWorkbookBecause("这是 PNG 图片");
    if (StartsWith(b, "%PDF")) NotAWorkbookBecause("这是 PDF 文档");
    // Markup may follow a UTF-8 byte order mark and blank space: for EF BB BF 0D 0A "<html", i
    // goes from 3 to 5, where the '<' is.
    size_t i = StartsWith(b, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t' || b[i] == '\r' || b[i] == '\n')) ++i;
    // The bound is tested again because a file of nothing but blanks leaves i at b.size().
    if (i < b.size() && b[i] == '<') NotAWorkbookBecause("这是 HTML 或 XML 文件");
    NotAWorkbookBecause("文件开头没有 .xls 工作簿的标志");
}

}  // namespace xls
