#pragma once
// The scripted stand-in of the host library file (view-fakes/scripted/qvCommon.so): a
// test reaches its script through the entry "FakeScript" and sets what
// "GetDatabaseDate" and "ReadExcelFile" answer.
#include <cstdint>
#include <string>

#include "platform/data/recordset.h"

struct FakeHostScript {
    double databaseDate = 45443.645833;   // 31 May 2024, 15:30
    bool databaseDateThrows = false;      // GetDatabaseDate raises Exception("database date unavailable")

    uint8_t readAnswer = 1;
    TRecordset* readRecordset = nullptr;  // handed out with a reference of its own; none when null
    std::string readError;                // UTF-8; "" leaves the error text empty

    int readCalls = 0;
    std::string lastQuery, lastFile;      // the ANSI bytes received
    uint32_t lastOption = 0xFFFFFFFF;

    void Reset() { *this = FakeHostScript(); }
};

using FakeHostScriptFn = FakeHostScript* (*)();
