#pragma once
// Reading streams out of a compound file ([MS-CFB], versions 3 and 4). Every sector
// number, chain and length taken from the file is checked before it is used; a fault
// throws EXlsError (Damaged) naming the sector or offset.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"

// The compound file signature, D0 CF 11 E0 A1 B1 1A E1.
QV_API bool HasCfbSignature(std::span<const uint8_t> bytes);

// Where a compound file's bytes come from: bytes in memory, or an open file read piece
// by piece (a statement is not copied whole; a file mapped instead would bring the
// process down if another program cut it short while it is read).
class QV_API CfbBytes {
public:
    explicit CfbBytes(std::span<const uint8_t> memory) : memory_(memory), size_(memory.size()) {}
    // `fd` stays open and owned by the caller; `size` is what fstat said.
    CfbBytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
    uint64_t Size() const { return size_; }
    // Copies [offset, offset + n), which must lie within Size(); a file that has become
    // shorter meanwhile throws EXlsError (Damaged).
    void Read(uint64_t offset, size_t n, uint8_t* out) const;
    // The bytes themselves when they are in memory, otherwise empty.
    std::span<const uint8_t> Memory() const { return memory_; }

private:
    std::span<const uint8_t> memory_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// One stream of a compound file, its bytes read on demand: runs of the file's sectors
// (checked when the stream is opened), or the stream held whole when it lives in the
// mini stream.
class QV_API CfbStream {
public:
    uint64_t Size() const { return size_; }
    // Copies [pos, pos + n) of the stream, which must lie within Size().
    void Read(uint64_t pos, size_t n, uint8_t* out) const;

private:
    friend class CfbFile;
    struct Run {
        uint64_t pos, offset, length;   // stream position, file offset, bytes
    };
    const CfbBytes* bytes_ = nullptr;
    std::vector<Run> runs_;
    std::vector<uint8_t> whole_;   // a small stream, held here
    uint64_t size_ = 0;
};

class QV_API CfbFile {
public:
    // Reads the header, the FAT (with its DIFAT chain), the directory and the mini FAT;
    // `bytes` must outlive the CfbFile and its streams.
    explicit CfbFile(const CfbBytes& bytes);

    // The first stream directly under the root storage whose name matches one of
    // `names` (letter case ignored), trying the names in order; false when none is there.
    bool OpenRootStream(std::initializer_list<std::string_view> names, CfbStream& out) const;
    // The same stream's contents: `out` points into the file's bytes when they are in
    // memory and the stream's sectors are contiguous, otherwise into `storage`.
    bool ReadRootStream(std::initializer_list<std::string_view> names, std::vector<uint8_t>& storage,
                        std::span<const uint8_t>& out) const;

    struct Entry {
        String name;           // UTF-8
        uint8_t type = 0;      // 1 storage, 2 stream, 5 root
        uint32_t left = 0, right = 0, child = 0;
        uint32_t start = 0;
        uint64_t size = 0;
    };
    const std::vector<Entry>& Entries() const { return entries_; }
    // A stream entry, from the FAT or the mini stream by its size.
    CfbStream OpenStream(const Entry& e) const;

private:
    const Entry* FindRootStream(std::initializer_list<std::string_view> names) const;
    std::vector<CfbStream::Run> ChainRuns(uint32_t start, uint64_t size, const char* what) const;
    std::vector<uint8_t> ReadChainCopy(uint32_t start, uint64_t size, const char* what) const;
    std::vector<uint8_t> ReadMiniChain(uint32_t start, uint64_t size, const char* what) const;
    uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) << shift_; }

    const CfbBytes& bytes_;
    uint64_t fileSize_ = 0;
    unsigned shift_ = 9;
    uint32_t sectorSize_ = 512;
    uint32_t miniCutoff_ = 4096;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint8_t> miniStream_;
    std::vector<Entry> entries_;
};
