/*
 * Computes a SHA-256 digest through libcrypto's EVP interface: the constructor starts the hash,
 * Add feeds it bytes in order over one or more calls, and HexDigest finishes it and spells it out
 * in hex.
 */
#include "refhost/book/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qvbook {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    // EVP_MD_CTX_free accepts null, so this also serves when the allocation failed.
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
    if (!ctx_->md || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::Add(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_->md, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

String Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(ctx_->md, digest, &n) != 1) throw std::runtime_error("SHA-256 failed");
    static const char* hex = "0123456789abcdef";
    String out;
    out.reserve(2 * n);
    for (unsigned int i = 0; i < n; ++i) {
        // The high half comes first: byte 0x3f gives "3f".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

String Sha256Hex(std::string_view bytes) {
    Sha256 s;
    s.Add(bytes);
    return s.HexDigest();
}

}  // namespace qvbook
