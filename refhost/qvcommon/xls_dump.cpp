/*
 * Walks the workbook stream of a compound file record by record, up to its zero padding, and lists
 * offset, type and length, with a note decoded from BOF, FORMULA, SST and CONTINUE records.
 */
#include "refhost/qvcommon/xls_dump.h"

#include <algorithm>
#include <cstring>

#include "refhost/qvcommon/cfb.h"
#include "refhost/qvcommon/xls_records.h"

using namespace xls;

std::vector<XlsRecordInfo> ListXlsRecords(std::span<const uint8_t> bytes) {
    if (!HasCfbSignature(bytes)) NotAWorkbook(bytes);
    const CfbBytes source(bytes);
    CfbFile cfb(source);
    // The stream view points either into the input bytes or into this buffer, so both must stay
    // alive while records are read.
    std::vector<uint8_t> storage;
    std::span<const uint8_t> stream;
    if (!cfb.ReadRootStream({"Workbook", "Book"}, storage, stream))
        throw EXlsError(EXlsError::NotWorkbook, "这不是 .xls 工作簿：没有工作簿流");
    std::vector<XlsRecordInfo> out;
    StreamWindow window(stream);
    RecordCursor cur(window);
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
            // Holds the last type other than CONTINUE, so in SST, CONTINUE, CONTINUE both
            // followers name SST.
            continued = r.type;
        }
        if (r.type == rtBof && r.len >= 4) {
            const uint16_t dt = U16(r.data + 2);
            info.note = (U16(r.data) == 0x0600 ? "BIFF8 " : U16(r.data) == 0x0500 ? "BIFF5 " : "BIFF? ") +
                        String(dt == 0x0005 ? "globals" : dt == 0x0010 ? "worksheet" : dt == 0x0020 ? "chart"
                                                                                                 : Hex4(dt));
        } else if (r.type == rtFormula && r.len >= 20) {
            const uint8_t* v = r.data + 6;
            // As a double, 0xFFFF in the top two bytes would be a NaN, so it can mark a result
            // that is no number, its kind in the first byte.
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
            // The count the record itself declares, after the four-byte total; the strings are not
            // counted here.
            info.note = Num(U32(r.data + 4)) + " unique strings";
        }
        out.push_back(std::move(info));
    }
    return out;
}
