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

class QV_API CfbFile {
public:
    // Reads the header, the FAT (with its DIFAT chain), the directory and the mini FAT.
    explicit CfbFile(std::span<const uint8_t> bytes);

    // The contents of the first stream directly under the root storage whose name
    // matches one of `names` (letter case ignored), trying the names in order;
    // false when none is there. `out` points into the file's bytes when the stream's
    // sectors are contiguous, otherwise into `storage`.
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
    // The bytes of a stream entry, from the FAT or the mini stream by its size.
    std::span<const uint8_t> ReadStream(const Entry& e, std::vector<uint8_t>& storage) const;

private:
    std::span<const uint8_t> ReadChain(uint32_t start, uint64_t size, const char* what,
                                       std::vector<uint8_t>& storage) const;
    std::vector<uint8_t> ReadChainCopy(uint32_t start, uint64_t size, const char* what) const;
    std::vector<uint8_t> ReadMiniChain(uint32_t start, uint64_t size, const char* what) const;
    uint64_t SectorOffset(uint32_t sector) const { return (uint64_t{sector} + 1) << shift_; }

    std::span<const uint8_t> bytes_;
    unsigned shift_ = 9;
    uint32_t sectorSize_ = 512;
    uint32_t miniCutoff_ = 4096;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint8_t> miniStream_;
    std::vector<Entry> entries_;
};
