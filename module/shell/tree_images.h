#pragma once
// The navigation tree's four pictures, embedded at build time from module/shell/images:
// 0 closed folder, 1 open folder, 2 page, 3 selected page.
#include <cstddef>
#include <cstdint>

struct TEmbeddedPng {
    const uint8_t* Data;
    size_t Size;
};

extern const TEmbeddedPng TreeImages[4];
