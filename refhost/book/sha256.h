#pragma once
// SHA-256 of bytes, for the statement a record names: enough to tell later whether a
// file is the one that was reconciled.
#include <cstdint>
#include <string_view>

#include "platform/rtl/sysutils.h"

namespace qvbook {

class Sha256 {
public:
    // Best: the processor's SHA instructions where it has them (several times faster on
    // a statement of megabytes), else the portable rounds. Portable: those always.
    enum class Rounds { Best, Portable };
    explicit Sha256(Rounds rounds = Rounds::Best);
    void Add(std::string_view bytes);
    String HexDigest();   // 64 lowercase hex digits; the object is spent afterwards

private:
    void Block(const unsigned char* p);
    void Blocks(const unsigned char* p, size_t count);
    uint32_t h_[8];
    unsigned char buf_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
    bool hardware_ = false;
};

String Sha256Hex(std::string_view bytes);

}  // namespace qvbook
