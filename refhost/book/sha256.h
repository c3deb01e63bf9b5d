#pragma once
// SHA-256 of bytes, for the statement a record names: enough to tell later whether a
// file is the one that was reconciled.
#include <cstdint>
#include <string_view>

#include "platform/rtl/sysutils.h"

namespace qvbook {

class Sha256 {
public:
    Sha256();
    void Add(std::string_view bytes);
    String HexDigest();   // 64 lowercase hex digits; the object is spent afterwards

private:
    void Block(const unsigned char* p);
    uint32_t h_[8];
    unsigned char buf_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

String Sha256Hex(std::string_view bytes);

}  // namespace qvbook
