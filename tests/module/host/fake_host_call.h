#pragma once
// What the recording stand-in of the host library file saw at its last "ReadExcelFile".
#include <cstdint>
#include <string>

struct FakeReadCall {
    int calls = 0;
    bool queryNull = false, fileNull = false;
    std::string query, file;     // the bytes received, when not null
    uint32_t option = 0;
    bool recordsetWasEmpty = false, errorWasEmpty = false;
};

using FakeLastCallFn = const FakeReadCall* (*)();
using FakeSetAnswerFn = void (*)(uint8_t answer);
using FakeSetDateFn = void (*)(double date);
