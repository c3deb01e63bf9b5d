#pragma once
// The record dump of qvxlsdump: every record of the workbook stream, with a note for the
// ones whose content matters (BOF's kind, FORMULA's cached result, which record a
// CONTINUE extends). A developer's view of what a writer put into a file.
#include <cstdint>
#include <span>
#include <vector>

#include "refhost/qvcommon/xls_reader.h"

struct XlsRecordInfo {
    uint64_t offset = 0;   // of the record header in the workbook stream
    uint16_t type = 0;
    uint16_t length = 0;
    String note;
};
std::vector<XlsRecordInfo> ListXlsRecords(std::span<const uint8_t> bytes);
