/*
 * Reads OLE compound files, the container of binary .xls workbooks, and hands out the streams
 * directly under the root by name. The CfbFile constructor checks the header, then loads the FAT,
 * the directory, the mini FAT and the mini stream in that order, since each step follows chains
 * through what was loaded before. Opening a stream checks its whole chain and yields either file
 * runs or an in-memory copy, which CfbStream::Read then serves without checking again. Broken
 * structures throw EXlsError. A stream points at the file's bytes_ and must not outlive it.
 */
#include "refhost/qvcommon/cfb.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "refhost/qvcommon/xls_error.h"
#include "refhost/qvcommon/xls_text.h"

using xls::U16;
using xls::U32;
using xls::U64;

namespace {

// Values above this are markers and not sector numbers, so they must be tested before indexing the
// FAT.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
// Same bits as kFreeSect but for a different field: it ends a left, right or child link between
// directory entries.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
// Not a marker from the file: passed as a size, it asks ChainRuns to follow the chain to its end
// mark.
constexpr uint64_t kUntilEnd = UINT64_MAX;
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void Damaged(const String& what, size_t offset = EParseError::npos) {
    throw EXlsError(EXlsError::Damaged, "文件已损坏：" + what, "compound file", offset);
}

String Num(uint64_t v) { return std::to_string(v); }

// Folds A to Z alone, so "WORKBOOK" equals "Workbook", while bytes outside ASCII have to match
// exactly.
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

// Does not check the range against memory_; the caller must have made sure that offset + n lies
// within the source.
void CfbBytes::Read(uint64_t offset, size_t n, uint8_t* out) const {
    if (n == 0) return;
    if (!memory_.empty() || fd_ < 0) {
        std::memcpy(out, memory_.data() + offset, n);
        return;
    }
    while (n > 0) {
        // pread takes its own offset and does not move the descriptor's position. It may return
        // less than asked: 1000 of 4096 bytes leads to a second call for 3096 at offset + 1000.
        const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(offset));
        // A signal interrupted the call before it read anything, so it is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            throw EXlsError(EXlsError::Damaged, "读取文件时出错：" + OSErrorText(errno), "compound file", offset);
        // End of file although the size taken earlier promised more bytes.
        if (got == 0)
            Damaged("文件在读取时变短了（共 " + Num(size_) + " 字节，偏移 " + Num(offset) +
                        " 之后就没有了），可能正被其他程序改写，请稍后再试",
                    offset);
        out += got;
        offset += static_cast<uint64_t>(got);
        n -= static_cast<size_t>(got);
    }
}

// The caller keeps pos + n within the stream's size; past the last run there is nothing to index.
void CfbStream::Read(uint64_t pos, size_t n, uint8_t* out) const {
    if (!runs_.empty() || whole_.empty()) {
        // From the run that holds pos (the last one that starts at or before it) on.
        size_t i = static_cast<size_t>(
            std::upper_bound(runs_.begin(), runs_.end(), pos, [](uint64_t p, const Run& r) { return p < r.pos; }) -
            runs_.begin() - 1);
        // With runs at 0 (1024 bytes) and 1024 (512 bytes), pos 1100 starts in the second run at
        // in = 76. Once a run is used up, pos equals the next run's start and in is 0.
        for (; n > 0; ++i) {
            const uint64_t in = pos - runs_[i].pos;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n, runs_[i].length - in));
            bytes_->Read(runs_[i].offset + in, take, out);
            out += take;
            pos += take;
            n -= take;
        }
        return;
    }
    std::memcpy(out, whole_.data() + pos, n);
}

CfbFile::CfbFile(const CfbBytes& bytes) : bytes_(bytes), fileSize_(bytes.Size()) {
    uint8_t h[512];
    // The signature is tested on its own first, so a short or foreign file is reported as not a
    // workbook and not as a damaged one.
    bytes.Read(0, std::min<uint64_t>(fileSize_, 8), h);
    if (!HasCfbSignature(std::span<const uint8_t>(h, std::min<uint64_t>(fileSize_, 8))))
        throw EXlsError(EXlsError::NotWorkbook, "不是复合文档文件", "compound file", 0);
    if (fileSize_ < 512)
        Damaged("文件在复合文档文件头内就结束了（共 " + Num(fileSize_) + " 字节）");
    bytes.Read(0, 512, h);
    const uint16_t major = U16(h + 0x1A);
    const uint16_t byteOrder = U16(h + 0x1C);
    shift_ = U16(h + 0x1E);
    const uint16_t miniShift = U16(h + 0x20);
    if (byteOrder != 0xFFFE) Damaged("复合文档文件头的字节序标记不对");
    // Version 3 has 512-byte sectors (shift 9) and version 4 has 4096-byte ones (shift 12); other
    // pairs are refused before the shift is used.
    if (!((major == 3 && shift_ == 9) || (major == 4 && shift_ == 12)))
        Damaged("未知的复合文档版本 " + Num(major) + "（扇区移位 " + Num(shift_) + "）");
    if (miniShift != 6) Damaged("未知的小扇区移位 " + Num(miniShift));
    sectorSize_ = 1u << shift_;
    // The header takes up a whole sector, so a version 4 file needs 4096 bytes and not just the
    // 512 checked above.
    if (fileSize_ < sectorSize_)
        Damaged("文件在复合文档文件头内就结束了（共 " + Num(fileSize_) + " 字节）");
    miniCutoff_ = U32(h + 0x38);
    if (miniCutoff_ != 4096) Damaged("意外的小流界限 " + Num(miniCutoff_));
    const uint32_t numFat = U32(h + 0x2C);
    const uint32_t firstDir = U32(h + 0x30);
    const uint32_t firstMiniFat = U32(h + 0x3C);
    const uint32_t numMiniFat = U32(h + 0x40);
    uint32_t difat = U32(h + 0x44);
    const uint32_t numDifat = U32(h + 0x48);

    // Sectors whose first byte lies inside the file.
    const uint64_t sectorsInFile = (fileSize_ - 1) / sectorSize_;
    // Besides catching nonsense, this limit keeps the FAT allocation below in proportion to the
    // file's real size.
    if (numFat == 0 || numFat > sectorsInFile)
        Damaged("文件头声明了 " + Num(numFat) + " 个 FAT 扇区，而文件只有 " + Num(sectorsInFile) + " 个扇区");

    std::vector<uint8_t> sector(sectorSize_);
    // Returns a pointer into the one shared buffer, valid until the next call, so callers copy
    // what they need first. FAT and DIFAT sectors must be complete, unlike the last sector of a
    // stream.
    auto fullSector = [&](uint32_t s, const char* what) -> const uint8_t* {
        if (s > kMaxRegSect || s >= sectorsInFile)
            Damaged(String(what) + " 扇区 " + Num(s) + " 超出了文件末尾（共 " + Num(fileSize_) + " 字节）");
        const uint64_t off = SectorOffset(s);
        if (off + sectorSize_ > fileSize_)
            Damaged("偏移 " + Num(off) + " 处的 " + what + " 扇区 " + Num(s) + " 被文件末尾截断（共 " +
                        Num(fileSize_) + " 字节）",
                    off);
        bytes_.Read(off, sectorSize_, sector.data());
        return sector.data();
    };

    std::vector<uint32_t> fatSectors;
    fatSectors.reserve(numFat);
    // The header itself lists up to 109 FAT sectors; the rest come from the DIFAT chain.
    for (uint32_t i = 0; i < 109 && fatSectors.size() < numFat; ++i) fatSectors.push_back(U32(h + 0x4C + 4 * i));
    // The last slot of a DIFAT sector links to the next one, which leaves 127 entries in 512
    // bytes. With 200 FAT sectors, 109 come from the header and 91 from the first DIFAT sector.
    const uint32_t perDifat = sectorSize_ / 4 - 1;
    uint32_t difatRead = 0;
    while (fatSectors.size() < numFat) {
        if (difat == kEndOfChain || difat == kFreeSect)
            Damaged("DIFAT 在 " + Num(numFat) + " 个 FAT 扇区中的第 " + Num(fatSectors.size()) + " 个之后就结束了");
        // Counting the sectors read also stops a DIFAT chain that loops.
        if (++difatRead > numDifat || difatRead > sectorsInFile)
            Damaged("DIFAT 链比文件头声明的 " + Num(numDifat) + " 个扇区长");
        const uint8_t* d = fullSector(difat, "DIFAT");
        for (uint32_t i = 0; i < perDifat && fatSectors.size() < numFat; ++i) fatSectors.push_back(U32(d + 4 * i));
        difat = U32(d + 4 * perDifat);
    }

    fat_.resize(size_t{numFat} * (sectorSize_ / 4));
    for (size_t i = 0; i < fatSectors.size(); ++i) {
        const uint8_t* f = fullSector(fatSectors[i], "FAT");
        // Slot j of the i-th FAT sector describes sector i * 128 + j when sectors have 512 bytes:
        // sector 130 is slot 2 of the second one.
        for (uint32_t j = 0; j < sectorSize_ / 4; ++j) fat_[i * (sectorSize_ / 4) + j] = U32(f + 4 * j);
    }

    // The directory is read up to its end mark instead of by a declared size. This needs fat_ to
    // be complete.
    const std::vector<uint8_t> dir = ReadChainCopy(firstDir, kUntilEnd, "目录");
    const size_t count = dir.size() / 128;
    entries_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = dir.data() + 128 * i;
        Entry& out = entries_[i];
        out.type = e[66];
        // An unused entry keeps its place, because the tree links refer to entries by index.
        if (out.type == 0) continue;
        uint16_t nameBytes = U16(e + 64);
        if (nameBytes > 64 || nameBytes % 2)
            Damaged("目录项 " + Num(i) + " 的名称长度为 " + Num(nameBytes) + " 字节");
        uint32_t high = 0;
        // The stored length counts the terminating zero: "Workbook" is stored as 18 bytes and
        // gives 8 units.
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
    // Entry 0 must be the root: its child starts the search in FindRootStream and its chain holds
    // the mini stream.
    if (entries_.empty() || entries_[0].type != 5) Damaged("目录没有根目录项");

    if (numMiniFat > 0 && firstMiniFat != kEndOfChain) {
        // Checked before the multiplication below turns the count into a byte size.
        if (numMiniFat > sectorsInFile) Damaged("文件头声明了 " + Num(numMiniFat) + " 个 mini FAT 扇区");
        std::vector<uint8_t> mf = ReadChainCopy(firstMiniFat, uint64_t{numMiniFat} * sectorSize_, "mini FAT");
        miniFat_.resize(mf.size() / 4);
        for (size_t i = 0; i < miniFat_.size(); ++i) miniFat_[i] = U32(mf.data() + 4 * i);
    }
    // The mini stream lies in ordinary sectors however small it is, so it is read through the FAT
    // and not by the size rule in OpenStream.
    if (entries_[0].size > 0) miniStream_ = ReadChainCopy(entries_[0].start, entries_[0].size, "小流");
}

// The chain's sectors as runs of the file, checked whole: a stream whose sectors follow
// each other (the usual case) is one run.
std::vector<CfbStream::Run> CfbFile::ChainRuns(uint32_t start, uint64_t size, const char* what) const {
    // Subtracting 1 counts a partial last sector and leaves out the header: with 512-byte sectors,
    // 1536 bytes give 2 sectors and 1537 give 3.
    const uint64_t sectorsInFile = (fileSize_ - 1) / sectorSize_;
    if (size != kUntilEnd && size > sectorsInFile * sectorSize_)
        Damaged(String(what) + " 声称有 " + Num(size) + " 字节，超过了文件的大小");
    std::vector<CfbStream::Run> runs;
    std::vector<bool> seen(fat_.size());
    uint64_t remaining = size, total = 0;
    uint32_t cur = start;
    while (remaining > 0) {
        // Reaching the end mark is normal just when no size was given; with a known size it means
        // the chain is too short and falls through to the error.
        if (cur == kEndOfChain && size == kUntilEnd) break;
        if (cur > kMaxRegSect) {
            if (size == kUntilEnd)
                Damaged(String(what) + " 的扇区链含有无效的扇区号 " + Num(cur));
            Damaged(String(what) + " 的扇区链在 " + Num(size) + " 字节中的第 " + Num(total) + " 字节之后就结束了");
        }
        if (cur >= fat_.size() || cur >= sectorsInFile)
            Damaged(String(what) + " 指向扇区 " + Num(cur) + "，超出了文件末尾（共 " + Num(fileSize_) + " 字节）");
        // A sector may occur once per chain, so a loop is caught at its first repeat and the walk
        // is bounded by the FAT's length.
        if (seen[cur]) Damaged(String(what) + " 的扇区链在扇区 " + Num(cur) + " 处循环");
        seen[cur] = true;
        const uint64_t n = std::min<uint64_t>(sectorSize_, remaining);
        const uint64_t off = SectorOffset(cur);
        // Checks the bytes used and not the whole sector, so a sized stream may end in a sector
        // that the file cuts short after its data.
        if (off + n > fileSize_)
            Damaged("偏移 " + Num(off) + " 处的 " + what + " 扇区 " + Num(cur) + " 被文件末尾截断（共 " +
                    Num(fileSize_) + " 字节）");
        // Sectors 5, 6 and 9 of 512 bytes become two runs: 1024 bytes at stream position 0 and 512
        // at position 1024.
        if (!runs.empty() && runs.back().offset + runs.back().length == off) runs.back().length += n;
        else runs.push_back({total, off, n});
        total += n;
        // An open-ended walk leaves remaining at its maximum, so n stays a full sector and the end
        // mark is what stops the loop.
        if (size != kUntilEnd) remaining -= n;
        cur = fat_[cur];
    }
    return runs;
}

std::vector<uint8_t> CfbFile::ReadChainCopy(uint32_t start, uint64_t size, const char* what) const {
    CfbStream s;
    s.bytes_ = &bytes_;
    s.runs_ = ChainRuns(start, size, what);
    // The length is where the last run ends, which for an open-ended chain is known just now.
    if (!s.runs_.empty()) s.size_ = s.runs_.back().pos + s.runs_.back().length;
    std::vector<uint8_t> out(s.size_);
    if (s.size_ > 0) s.Read(0, out.size(), out.data());
    return out;
}

std::vector<uint8_t> CfbFile::ReadMiniChain(uint32_t start, uint64_t size, const char* what) const {
    std::vector<uint8_t> out;
    // Refused before reserve(), so a false size cannot ask for more memory than the mini stream
    // has.
    if (size > miniStream_.size())
        Damaged(String(what) + " 声称有 " + Num(size) + " 字节，而小流只有 " + Num(miniStream_.size()) + " 字节");
    out.reserve(size);
    std::vector<bool> seen(miniFat_.size());
    uint64_t remaining = size;
    uint32_t cur = start;
    while (remaining > 0) {
        if (cur > kMaxRegSect)
            Damaged(String(what) + " 的小扇区链在 " + Num(size) + " 字节中的第 " + Num(out.size()) + " 字节之后就结束了");
        if (cur >= miniFat_.size())
            Damaged(String(what) + " 指向小扇区 " + Num(cur) + "，超出了 mini FAT");
        if (seen[cur]) Damaged(String(what) + " 的小扇区链在小扇区 " + Num(cur) + " 处循环");
        seen[cur] = true;
        const uint64_t n = std::min<uint64_t>(64, remaining);
        // Mini sectors are 64 bytes counted from the start of the mini stream. A 70-byte stream in
        // mini sectors 3 and 8 takes 64 bytes from 192 and 6 from 512.
        const uint64_t off = uint64_t{cur} * 64;
        if (off + n > miniStream_.size())
            Damaged(String(what) + " 的小扇区 " + Num(cur) + " 超出了小流末尾");
        out.insert(out.end(), miniStream_.begin() + static_cast<ptrdiff_t>(off),
                   miniStream_.begin() + static_cast<ptrdiff_t>(off + n));
        remaining -= n;
        cur = miniFat_[cur];
    }
    return out;
}

CfbStream CfbFile::OpenStream(const Entry& e) const {
    const String what = "流“" + e.name + "”";
    CfbStream s;
    s.bytes_ = &bytes_;
    // Streams under 4096 bytes live in the mini stream and are copied at once; from 4096 on, just
    // the runs are worked out and the data is read on demand.
    if (e.size < miniCutoff_) {
        s.whole_ = ReadMiniChain(e.start, e.size, what.c_str());
        s.size_ = s.whole_.size();
    } else {
        s.runs_ = ChainRuns(e.start, e.size, what.c_str());
        if (!s.runs_.empty()) s.size_ = s.runs_.back().pos + s.runs_.back().length;
    }
    return s;
}

const CfbFile::Entry* CfbFile::FindRootStream(std::initializer_list<std::string_view> names) const {
    // The root's children form a binary tree through left/right links; walk it all.
    std::vector<uint32_t> children;
    std::vector<bool> seen(entries_.size());
    // Follows left and right links from the root's child but not the child links of those entries,
    // so streams inside sub-storages are not found.
    std::vector<uint32_t> stack{entries_[0].child};
    while (!stack.empty()) {
        uint32_t i = stack.back();
        stack.pop_back();
        if (i == kNoStream) continue;
        if (i >= entries_.size()) Damaged("目录项 " + Num(i) + " 不存在");
        // An entry reached twice means a loop or a shared branch, either of which is damage in a
        // tree.
        if (seen[i]) Damaged("目录树在目录项 " + Num(i) + " 处循环");
        seen[i] = true;
        children.push_back(i);
        stack.push_back(entries_[i].right);
        stack.push_back(entries_[i].left);
    }
    // The names are tried in the caller's order, so an earlier name wins wherever its entry stands
    // in the tree. The pointer returned leads into entries_.
    for (std::string_view name : names)
        for (uint32_t i : children)
            if (entries_[i].type == 2 && SameAscii(entries_[i].name, name)) return &entries_[i];
    return nullptr;
}

bool CfbFile::OpenRootStream(std::initializer_list<std::string_view> names, CfbStream& out) const {
    const Entry* e = FindRootStream(names);
    // False means that no such stream exists and out is left alone; damage is reported by an
    // exception.
    if (!e) return false;
    out = OpenStream(*e);
    return true;
}

bool CfbFile::ReadRootStream(std::initializer_list<std::string_view> names, std::vector<uint8_t>& storage,
                             std::span<const uint8_t>& out) const {
    CfbStream s;
    if (!OpenRootStream(names, s)) return false;
    const std::span<const uint8_t> memory = bytes_.Memory();
    // A stream in one run over a source held in memory is returned as a view, without a copy and
    // with storage untouched. The view is good for as long as that memory is.
    if (s.runs_.size() == 1 && !memory.empty()) {
        out = memory.subspan(s.runs_[0].offset, s.runs_[0].length);
        return true;
    }
    storage.resize(s.size_);
    if (s.size_ > 0) s.Read(0, storage.size(), storage.data());
    // Here out looks into storage, so the caller must keep storage alive and unchanged while using
    // it.
    out = storage;
    return true;
}
