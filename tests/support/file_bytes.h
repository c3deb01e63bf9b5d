#pragma once
// A file's bytes as they are, for tests that set a file up or check what became of it.
#include <fstream>
#include <iterator>

#include "platform/rtl/sysutils.h"

// The whole file; empty when it cannot be read.
inline String Slurp(const String& path) {
    std::ifstream f(path, std::ios::binary);
    return String(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes `bytes` as the whole file, in place.
inline void Put(const String& path, const String& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}
