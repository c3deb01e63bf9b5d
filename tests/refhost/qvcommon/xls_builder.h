/*
 * Turns plain values into the little-endian bytes of an .xls file, working from the inside out.
 * The Put functions append fields to a payload, Rec puts a type and length in front of it,
 * Workbook joins records into one stream, and MakeCfb lays that stream out in 512-byte sectors.
 * Byte vectors are returned by value, so no state is shared between calls. Values are not
 * validated, which lets a test pass a wrong index or a short payload on purpose, or patch the
 * finished bytes with Set32.
 */
#pragma once
// Small builders of workbook bytes for tests: BIFF8 records, a workbook stream with
// one worksheet, and a version 3 compound file around a stream, with its layout
// exposed so that a test can damage one exact place.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace xlsb {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void Put32(Bytes& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
inline void PutF64(Bytes& b, double d) { uint8_t t[8]; std::memcpy(t, &d, 8); b.insert(b.end(), t, t + 8); }
// Overwrites four bytes in place and never grows the vector, so at + 3 must already be inside it.
inline void Set32(Bytes& b, size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); }
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// UTF-16LE units of an ASCII/BMP text given as char16_t.
inline Bytes Utf16(std::u16string_view s) { Bytes b; for (char16_t c : s) Put16(b, c); return b; }
inline Bytes Latin1(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The length field has 16 bits and nothing is split here, so a caller with long data cuts it into
// CONTINUE records itself.
inline Bytes Rec(uint16_t type, const Bytes& data) {
    Bytes b;
    Put16(b, type);
    Put16(b, uint32_t(data.size()));
    Append(b, data);
    return b;
}

// Takes 20 bytes with its header. With empty globals the BOUNDSHEET record therefore starts at
// stream offset 20, which the sheet offset test relies on.
inline Bytes Bof(uint16_t dt, uint16_t vers = 0x0600) {
    Bytes d;
    Put16(d, vers); Put16(d, dt); Put16(d, 0x0DBB); Put16(d, 0x07CC); Put32(d, 0); Put32(d, 0x06);
    return Rec(0x0809, d);
}
inline Bytes Eof() { return Rec(0x000A, {}); }
inline Bytes Cell(uint16_t row, uint16_t col, uint16_t xf) { Bytes d; Put16(d, row); Put16(d, col); Put16(d, xf); return d; }

inline Bytes Number(uint16_t row, uint16_t col, double v, uint16_t xf = 0) {
    Bytes d = Cell(row, col, xf); PutF64(d, v); return Rec(0x0203, d);
}
// The value is passed already encoded: bit 0 means divide by 100, and bit 1 means the upper 30
// bits are an integer. So (1234 << 2) | 3 reads as 12.34.
inline Bytes Rk(uint16_t row, uint16_t col, uint32_t rk, uint16_t xf = 0) {
    Bytes d = Cell(row, col, xf); Put32(d, rk); return Rec(0x027E, d);
}
// isst counts from zero in the shared string table and is not checked against it.
inline Bytes LabelSst(uint16_t row, uint16_t col, uint32_t isst, uint16_t xf = 0) {
    Bytes d = Cell(row, col, xf); Put32(d, isst); return Rec(0x00FD, d);
}
// The last byte tells the two uses apart: v is 0 or 1 for a boolean, or an error code such as 0x17
// for #REF!.
inline Bytes BoolErr(uint16_t row, uint16_t col, uint8_t v, bool error) {
    Bytes d = Cell(row, col, 0); d.push_back(v); d.push_back(error ? 1 : 0); return Rec(0x0205, d);
}
inline Bytes Blank(uint16_t row, uint16_t col, uint16_t xf = 0) { return Rec(0x0201, Cell(row, col, xf)); }
// FORMULA with an 8-byte cached value and an empty formula.
inline Bytes Formula(uint16_t row, uint16_t col, const Bytes& value8, uint16_t xf = 0) {
    Bytes d = Cell(row, col, xf); Append(d, value8); Put16(d, 0); Put32(d, 0); Put16(d, 0); return Rec(0x0006, d);
}
inline Bytes FormulaNumber(double v) { Bytes b; PutF64(b, v); return b; }
// The closing 0xFFFF marks the eight bytes as something other than a double. Kind 0 is a text held
// in a following STRING record, 1 a boolean, 2 an error and 3 an empty text; v matters for 1 and
// 2.
inline Bytes FormulaSpecial(uint8_t kind, uint8_t v = 0) { return Bytes{kind, 0, v, 0, 0, 0, 0xFF, 0xFF}; }
// XLUnicodeString body: count, flags, characters.
inline Bytes UStr(std::u16string_view s, bool high) {
    // The count is in UTF-16 units, not bytes, so a character outside the BMP counts as two.
    Bytes d; Put16(d, uint32_t(s.size())); d.push_back(high ? 1 : 0);
    for (char16_t c : s) { if (high) Put16(d, c); else d.push_back(uint8_t(c)); }
    return d;
}
// Cells refer to an XF by its position among the XF records, so the order in which they are
// appended to the globals matters.
inline Bytes Xf(uint16_t ifmt) { Bytes d; Put16(d, 0); Put16(d, ifmt); d.resize(20, 0); return Rec(0x00E0, d); }
inline Bytes Format(uint16_t ifmt, std::u16string_view s) { Bytes d; Put16(d, ifmt); Append(d, UStr(s, false)); return Rec(0x041E, d); }

// A workbook stream: globals (BOF, `globals`, BOUNDSHEET "Sheet1", EOF) and one worksheet.
inline Bytes Workbook(const Bytes& globals, const Bytes& sheet, std::string_view sheetName = "Sheet1") {
    Bytes s = Bof(0x0005);
    Append(s, globals);
    Bytes bs;
    Put32(bs, 0); bs.push_back(0); bs.push_back(0); bs.push_back(uint8_t(sheetName.size())); bs.push_back(0);
    Append(bs, Latin1(sheetName));
    // The sheet's position is the first field of BOUNDSHEET, right after the 4-byte record header.
    const size_t posAt = s.size() + 4;
    Append(s, Rec(0x0085, bs));
    Append(s, Eof());
    // The worksheet's BOF comes next, so the current size is its offset. With empty globals and
    // "Sheet1" that is 20 + 18 + 4 = 42.
    Set32(s, posAt, uint32_t(s.size()));
    Append(s, Bof(0x0010));
    Append(s, sheet);
    Append(s, Eof());
    return s;
}

constexpr uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD, kDifSect = 0xFFFFFFFC;

// The fields describe the layout as built; changing bytes afterwards does not update them.
struct Cfb {
    Bytes bytes;
    uint32_t streamStart = 0;   // first sector (or mini sector) of the stream
    bool mini = false;
    uint32_t dirSector = 0;
    std::vector<uint32_t> fatSectors;
    std::vector<uint32_t> difatSectors;
    // The header fills the first 512 bytes, so sector 0 starts at offset 512.
    size_t Off(uint32_t sector) const { return (size_t(sector) + 1) * 512; }
    // The FAT entry of a sector: where in the file it is stored.
    size_t FatEntryOffset(uint32_t sector) const { return Off(fatSectors[sector / 128]) + 4 * (sector % 128); }
};

// A version 3 compound file holding `stream` as a root child named `name`. A stream
// under 4096 bytes lives in the mini stream. `minFatSectors` above 109 makes the
// FAT need DIFAT sectors.
inline Cfb MakeCfb(const Bytes& stream, std::u16string_view name = u"Workbook", uint32_t minFatSectors = 1) {
    Cfb c;
    c.mini = stream.size() < 4096;
    // Division rounded up: 1000 bytes need 16 mini sectors of 64, and those 1024 bytes need 2
    // sectors of 512.
    const auto sectorsOf = [](size_t n, size_t unit) { return uint32_t((n + unit - 1) / unit); };
    const uint32_t miniSectors = c.mini ? sectorsOf(stream.size(), 64) : 0;
    const uint32_t dataSectors = c.mini ? sectorsOf(size_t(miniSectors) * 64, 512) : sectorsOf(stream.size(), 512);
    const uint32_t miniFatSectors = c.mini ? sectorsOf(size_t(miniSectors) * 4, 512) : 0;
    uint32_t fatN = minFatSectors, difatN = 0;
    // The FAT also has to cover its own sectors and the DIFAT's, so enlarging it can raise the
    // need again. With 127 data sectors, one FAT sector gives a total of 129, too many for its 128
    // entries; two give 130, which fits.
    for (;;) {
        // The header lists 109 FAT sectors. Each DIFAT sector lists 127 more and keeps its last
        // slot for the link to the next one.
        difatN = fatN > 109 ? sectorsOf(fatN - 109, 127) : 0;
        uint32_t total = dataSectors + 1 + miniFatSectors + fatN + difatN;
        if (sectorsOf(total, 128) <= fatN) break;
        ++fatN;
    }
    // Layout: data, directory, mini FAT, FAT, DIFAT.
    uint32_t next = 0;
    const uint32_t dataStart = next; next += dataSectors;
    c.dirSector = next++;
    const uint32_t miniFatStart = next; next += miniFatSectors;
    for (uint32_t i = 0; i < fatN; ++i) c.fatSectors.push_back(next++);
    for (uint32_t i = 0; i < difatN; ++i) c.difatSectors.push_back(next++);
    const uint32_t total = next;

    std::vector<uint32_t> fat(size_t(fatN) * 128, kFree);
    // A count of zero writes nothing, which matters when there is no mini FAT and miniFatStart is
    // really the first FAT sector.
    auto chain = [&](uint32_t start, uint32_t n) { for (uint32_t i = 0; i < n; ++i) fat[start + i] = i + 1 < n ? start + i + 1 : kEnd; };
    chain(dataStart, dataSectors);
    chain(c.dirSector, 1);
    chain(miniFatStart, miniFatSectors);
    for (uint32_t s : c.fatSectors) fat[s] = kFatSect;
    for (uint32_t s : c.difatSectors) fat[s] = kDifSect;

    c.bytes.assign(size_t(total + 1) * 512, 0);
    Bytes& b = c.bytes;
    const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(b.data(), sig, 8);
    // Major version 3, the little-endian mark, and the sector sizes as powers of two: 9 for 512
    // bytes, 6 for 64.
    b[0x18] = 0x3E; b[0x1A] = 3; b[0x1C] = 0xFE; b[0x1D] = 0xFF; b[0x1E] = 9; b[0x20] = 6;
    Set32(b, 0x2C, fatN);
    Set32(b, 0x30, c.dirSector);
    Set32(b, 0x38, 4096);
    Set32(b, 0x3C, c.mini ? miniFatStart : kEnd);
    Set32(b, 0x40, miniFatSectors);
    Set32(b, 0x44, difatN ? c.difatSectors[0] : kEnd);
    Set32(b, 0x48, difatN);
    for (uint32_t i = 0; i < 109; ++i) Set32(b, 0x4C + 4 * i, i < fatN ? c.fatSectors[i] : kFree);
    for (uint32_t d = 0; d < difatN; ++d) {
        const size_t at = c.Off(c.difatSectors[d]);
        for (uint32_t i = 0; i < 127; ++i) {
            const uint32_t k = 109 + d * 127 + i;
            // With 120 FAT sectors, entries 109 to 119 fill the first 11 slots here and the rest
            // are marked free.
            Set32(b, at + 4 * i, k < fatN ? c.fatSectors[k] : kFree);
        }
        Set32(b, at + 4 * 127, d + 1 < difatN ? c.difatSectors[d + 1] : kEnd);
    }
    for (uint32_t i = 0; i < fatN; ++i)
        for (uint32_t j = 0; j < 128; ++j) Set32(b, c.Off(c.fatSectors[i]) + 4 * j, fat[i * 128 + j]);
    if (c.mini) {
        for (uint32_t i = 0; i < miniSectors; ++i) Set32(b, c.Off(miniFatStart) + 4 * i, i + 1 < miniSectors ? i + 1 : kEnd);
        for (uint32_t i = miniSectors; i < miniFatSectors * 128; ++i) Set32(b, c.Off(miniFatStart) + 4 * i, kFree);
    }
    std::memcpy(b.data() + c.Off(dataStart), stream.data(), stream.size());
    // A small stream starts at mini sector 0; dataStart is then where the mini stream itself
    // begins, recorded in the root entry.
    c.streamStart = c.mini ? 0 : dataStart;

    auto entry = [&](uint32_t idx, std::u16string_view n, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
        const size_t at = c.Off(c.dirSector) + 128 * idx;
        for (size_t i = 0; i < n.size(); ++i) { b[at + 2 * i] = uint8_t(n[i]); b[at + 2 * i + 1] = uint8_t(n[i] >> 8); }
        // The name length is in bytes and includes the terminating zero, so "Workbook" gives 18.
        b[at + 64] = uint8_t((n.size() + 1) * 2);
        b[at + 66] = type;
        b[at + 67] = 1;
        // No left or right sibling; the root reaches the stream through its child field alone.
        Set32(b, at + 68, kFree); Set32(b, at + 72, kFree); Set32(b, at + 76, child);
        Set32(b, at + 116, start); Set32(b, at + 120, size);
    };
    // The root's size is that of the whole mini stream, in full mini sectors, while the stream's
    // own entry keeps its exact length.
    entry(0, u"Root Entry", 5, 1, c.mini ? dataStart : kEnd, c.mini ? miniSectors * 64 : 0);
    entry(1, name, 2, kFree, c.streamStart, uint32_t(stream.size()));
    return c;
}

}  // namespace xlsb
