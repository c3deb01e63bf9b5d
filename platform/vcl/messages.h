#pragma once
// Window messages, delivered synchronously (TControl::Perform).
#include <cstdint>

struct TMessage {
    uint32_t Msg = 0;
    intptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;   // 0 unless a handler sets it
};

constexpr uint32_t WM_USER = 0x0400;
