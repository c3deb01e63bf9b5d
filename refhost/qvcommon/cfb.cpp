#include "refhost/qvcommon/cfb.h"

#include <algorithm>
#include <cstring>

#include "refhost/qvcommon/xls_error.h"
#include "refhost/qvcommon/xls_text.h"

using xls::U16;
using xls::U32;
using xls::U64;

namespace {

constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint64_t kUntilEnd = UINT64_MAX;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void Damaged(const String& what) {
    throw EXlsError(EXlsError::Damaged, "the file is damaged: " + what);
}

String Num(uint64_t v) { return std::to_string(v); }

bool SameAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

EXlsError::~EXlsError() = default;

bool HasCfbSignature(std::span<const uint8_t> bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

CfbFile::CfbFile(std::span<const uint8_t> bytes) : bytes_(bytes) {
    if (!HasCfbSignature(bytes)) throw EXlsError(EXlsError::NotWorkbook, "not a compound file");
    if (bytes.size() < 512)
        Damaged("the file ends inside the compound file header (" + Num(bytes.size()) + " bytes)");
    const uint8_t* h = bytes.data();
    const uint16_t major = U16(h + 0x1A);
    const uint16_t byteOrder = U16(h + 0x1C);
    shift_ = U16(h + 0x1E);
    const uint16_t miniShift = U16(h + 0x20);
    if (byteOrder != 0xFFFE) Damaged("bad byte order mark in the compound file header");
    if (!((major == 3 && shift_ == 9) || (major == 4 && shift_ == 12)))
        Damaged("unknown compound file version " + Num(major) + " with sector shift " + Num(shift_));
    if (miniShift != 6) Damaged("unknown mini sector shift " + Num(miniShift));
    sectorSize_ = 1u << shift_;
    if (bytes.size() < sectorSize_)
        Damaged("the file ends inside the compound file header (" + Num(bytes.size()) + " bytes)");
    miniCutoff_ = U32(h + 0x38);
    if (miniCutoff_ != 4096) Damaged("unexpected mini stream cutoff " + Num(miniCutoff_));
    const uint32_t numFat = U32(h + 0x2C);
    const uint32_t firstDir = U32(h + 0x30);
    const uint32_t firstMiniFat = U32(h + 0x3C);
    const uint32_t numMiniFat = U32(h + 0x40);
    uint32_t difat = U32(h + 0x44);
    const uint32_t numDifat = U32(h + 0x48);

    // Sectors whose first byte lies inside the file.
    const uint64_t sectorsInFile = (bytes.size() - 1) / sectorSize_;
    if (numFat == 0 || numFat > sectorsInFile)
        Damaged("the header declares " + Num(numFat) + " FAT sectors in a file of " + Num(sectorsInFile) +
                " sectors");

    auto fullSector = [&](uint32_t s, const char* what) -> const uint8_t* {
        if (s > kMaxRegSect || s >= sectorsInFile)
            Damaged(String(what) + " sector " + Num(s) + " lies beyond the end of the file (" +
                    Num(bytes.size()) + " bytes)");
        const uint64_t off = SectorOffset(s);
        if (off + sectorSize_ > bytes.size())
            Damaged(String(what) + " sector " + Num(s) + " at offset " + Num(off) +
                    " is cut short by the end of the file (" + Num(bytes.size()) + " bytes)");
        return bytes.data() + off;
    };

    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(numFat);
    for (uint32_t i = 0; i < 109 && fatSectors.size() < numFat; ++i) fatSectors.push_back(U32(h + 0x4C + 4 * i));
    const uint32_t perDifat = sectorSize_ / 4 - 1;
    uint32_t difatRead = 0;
    while (fatSectors.size() < numFat) {
        if (difat == kEndOfChain || difat == kFreeSect)
            Damaged("the DIFAT ends after " + Num(fatSectors.size()) + " of " + Num(numFat) + " FAT sectors");
        if (++difatRead > numDifat || difatRead > sectorsInFile)
            Damaged("the DIFAT chain is longer than the " + Num(numDifat) + " sectors the header declares");
        const uint8_t* d = fullSector(difat, "DIFAT");
        for (uint32_t i = 0; i < perDifat && fatSectors.size() < numFat; ++i) fatSectors.push_back(U32(d + 4 * i));
        difat = U32(d + 4 * perDifat);
    }

    fat_.resize(size_t{numFat} * (sectorSize_ / 4));
    for (size_t i = 0; i < fatSectors.size(); ++i) {
        const uint8_t* f = fullSector(fatSectors[i], "FAT");
        for (uint32_t j = 0; j < sectorSize_ / 4; ++j) fat_[i * (sectorSize_ / 4) + j] = U32(f + 4 * j);
    }

    const std::vector<uint8_t> dir = ReadChainCopy(firstDir, kUntilEnd, "directory");
    const size_t count = dir.size() / 128;
    entries_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = dir.data() + 128 * i;
        Entry& out = entries_[i];
        out.type = e[66];
        if (out.type == 0) continue;
        uint16_t nameBytes = U16(e + 64);
        if (nameBytes > 64 || nameBytes % 2)
            Damaged("directory entry " + Num(i) + " has a name length of " + Num(nameBytes) + " bytes");
        uint32_t high = 0;
        size_t units = nameBytes >= 2 ? nameBytes / 2 - 1 : 0;
        xls::AppendUtf16LE(out.name, e, units, high);
        xls::FinishUtf16(out.name, high);
        out.left = U32(e + 68);
        out.right = U32(e + 72);
        out.child = U32(e + 76);
        out.start = U32(e + 116);
        // Version 3 files may leave garbage in the upper half of the size.
        out.size = major == 3 ? U32(e + 120) : U64(e + 120);
    }
    if (entries_.empty() || entries_[0].type != 5) Damaged("the directory has no root entry");

    if (numMiniFat > 0 && firstMiniFat != kEndOfChain) {
        if (numMiniFat > sectorsInFile) Damaged("the header declares " + Num(numMiniFat) + " mini FAT sectors");
        std::vector<uint8_t> mf = ReadChainCopy(firstMiniFat, uint64_t{numMiniFat} * sectorSize_, "mini FAT");
        miniFat_.resize(mf.size() / 4);
        for (size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = U32(mf.data() + 4 * i);
    }
    if (entries_[0].size > 0) miniStream_ = ReadChainCopy(entries_[0].start, entries_[0].size, "mini stream");
}

std::span<const uint8_t> CfbFile::ReadChain(uint32_t start, uint64_t size, const char* what,
                                           std::vector<uint8_t>& storage) const {
    const uint64_t sectorsInFile = (bytes_.size() - 1) / sectorSize_;
    if (size != kUntilEnd && size > sectorsInFile * sectorSize_)
        Damaged(String("the ") + what + " claims " + Num(size) + " bytes, more than the file holds");
    // First the whole chain is checked; a stream whose sectors follow each other (the
    // usual case) is then answered in place, without a copy.
    std::vector<uint32_t> sectors;
    std::vector<bool> seen(fat_.size());
    uint64_t remaining = size, total = 0;
    uint32_t cur = start;
    bool contiguous = true;
    while (remaining > 0) {
        if (cur == kEndOfChain && size == kUntilEnd) break;
        if (cur > kMaxRegSect) {
            if (size == kUntilEnd)
                Damaged(String("the sector chain of the ") + what + " holds the invalid sector number " + Num(cur));
            Damaged(String("the sector chain of the ") + what + " ends after " + Num(total) + " of " +
                    Num(size) + " bytes");
        }
        if (cur >= fat_.size() || cur >= sectorsInFile)
            Damaged(String("the ") + what + " refers to sector " + Num(cur) + ", beyond the end of the file (" +
                    Num(bytes_.size()) + " bytes)");
        if (seen[cur]) Damaged(String("the sector chain of the ") + what + " loops at sector " + Num(cur));
        seen[cur] = true;
        const uint64_t n = std::min<uint64_t>(sectorSize_, remaining);
        const uint64_t off = SectorOffset(cur);
        if (off + n > bytes_.size())
            Damaged(String("the ") + what + " sector " + Num(cur) + " at offset " + Num(off) +
                    " is cut short by the end of the file (" + Num(bytes_.size()) + " bytes)");
        if (!sectors.empty() && cur != sectors.back() + 1) contiguous = false;
        sectors.push_back(cur);
        total += n;
        if (size != kUntilEnd) remaining -= n;
        cur = fat_[cur];
    }
    if (sectors.empty()) return {};
    if (contiguous) return bytes_.subspan(SectorOffset(sectors[0]), total);
    storage.clear();
    storage.reserve(total);
    for (size_t i = 0; i < sectors.size(); ++i) {
        const uint64_t off = SectorOffset(sectors[i]);
        const uint64_t n = std::min<uint64_t>(sectorSize_, total - i * uint64_t{sectorSize_});
        storage.insert(storage.end(), bytes_.begin() + static_cast<ptrdiff_t>(off),
                       bytes_.begin() + static_cast<ptrdiff_t>(off + n));
    }
    return storage;
}

std::vector<uint8_t> CfbFile::ReadChainCopy(uint32_t start, uint64_t size, const char* what) const {
    std::vector<uint8_t> storage;
    std::span<const uint8_t> s = ReadChain(start, size, what, storage);
    if (s.data() == storage.data() && s.size() == storage.size()) return storage;
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> CfbFile::ReadMiniChain(uint32_t start, uint64_t size, const char* what) const {
    std::vector<uint8_t> out;
    if (size > miniStream_.size())
        Damaged(String("the ") + what + " claims " + Num(size) + " bytes in a mini stream of " +
                Num(miniStream_.size()) + " bytes");
    out.reserve(size);
    std::vector<bool> seen(miniFat_.size());
    uint64_t remaining = size;
    uint32_t cur = start;
    while (remaining > 0) {
        if (cur > kMaxRegSect)
            Damaged(String("the mini sector chain of the ") + what + " ends after " + Num(out.size()) + " of " +
                    Num(size) + " bytes");
        if (cur >= miniFat_.size())
            Damaged(String("the ") + what + " refers to mini sector " + Num(cur) + ", beyond the mini FAT");
        if (seen[cur]) Damaged(String("the mini sector chain of the ") + what + " loops at mini sector " + Num(cur));
        seen[cur] = true;
        const uint64_t n = std::min<uint64_t>(64, remaining);
        const uint64_t off = uint64_t{cur} * 64;
        if (off + n > miniStream_.size())
            Damaged(String("the ") + what + " mini sector " + Num(cur) + " lies beyond the end of the mini stream");
        out.insert(out.end(), miniStream_.begin() + static_cast<ptrdiff_t>(off),
                   miniStream_.begin() + static_cast<ptrdiff_t>(off + n));
        remaining -= n;
        cur = miniFat_[cur];
    }
    return out;
}

std::span<const uint8_t> CfbFile::ReadStream(const Entry& e, std::vector<uint8_t>& storage) const {
    const String what = "stream \"" + e.name + "\"";
    if (e.size < miniCutoff_) {
        storage = ReadMiniChain(e.start, e.size, what.c_str());
        return storage;
    }
    return ReadChain(e.start, e.size, what.c_str(), storage);
}

bool CfbFile::ReadRootStream(std::initializer_list<std::string_view> names, std::vector<uint8_t>& storage,
                             std::span<const uint8_t>& out) const {
    // The root's children form a binary tree through left/right links; walk it all.
    std::vector<uint32_t> children;
    std::vector<bool> seen(entries_.size());
    std::vector<uint32_t> stack{entries_[0].child};
    while (!stack.empty()) {
        uint32_t i = stack.back();
        stack.pop_back();
        if (i == kNoStream) continue;
        if (i >= entries_.size()) Damaged("directory entry " + Num(i) + " does not exist");
        if (seen[i]) Damaged("the directory tree loops at entry " + Num(i));
        seen[i] = true;
        children.push_back(i);
        stack.push_back(entries_[i].right);
        stack.push_back(entries_[i].left);
    }
    for (std::string_view name : names)
        for (uint32_t i : children)
            if (entries_[i].type == 2 && SameAscii(entries_[i].name, name)) {
                out = ReadStream(entries_[i], storage);
                return true;
            }
    return false;
}
