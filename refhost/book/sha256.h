#pragma once
// SHA-256 of bytes, for the statement a record names: enough to tell later whether a
// file is the one that was reconciled. The digest is libcrypto's, which uses the
// processor's SHA instructions where it has them.
#include <memory>
#include <string_view>

#include "platform/rtl/sysutils.h"

namespace qvbook {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Add(std::string_view bytes);
    String HexDigest();   // 64 lowercase hex digits; the object is spent afterwards

private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

String Sha256Hex(std::string_view bytes);

}  // namespace qvbook
