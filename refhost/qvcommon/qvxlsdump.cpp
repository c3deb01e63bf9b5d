// qvxlsdump FILE: lists the records of an .xls workbook's stream, one a line
// (offset, type, length, note), to see what a writer put into a file.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "refhost/qvcommon/xls_dump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvxlsdump FILE.xls\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qvxlsdump: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        for (const XlsRecordInfo& r : ListXlsRecords(bytes))
            std::printf("%8llu  %-10s %5u  %s\n", static_cast<unsigned long long>(r.offset),
                        XlsRecordName(r.type).c_str(), r.length, r.note.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvxlsdump: %s\n", e.what());
        return 1;
    }
    return 0;
}
