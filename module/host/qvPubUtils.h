#pragma once
// The working date and the statement reader, over the host library file "qvCommon.dll".
#include <cstdint>

#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"
#include "platform/rtl/datetime.h"

// The entries of "qvCommon.dll", in the forms they are called.
using TGetDatabaseDate = double (*)();
using TReadExcelFile = uint8_t(QV_STDCALL*)(const char* query, const char* fileName, uint8_t option,
                                            TRecordset** recordset, BSTR* error);

// The host's database date moved by "AccountDateStep" days (section "SysInfo" of the
// settings file beside the host executable), as a whole day. Nothing is cached.
TDateTime GetWorkingDate();
// The host's database date with its time of day, or Now() when the host offers none.
TDateTime GetDatabaseDateOrNow();
// Reads a statement workbook through the host: true only when the host answered 1. The
// outputs are cleared first and then hold what the host left in them. A text the host
// code page cannot hold answers false with that said in `error`, without calling the host.
bool ReadStatementWorkbook(const String& query, const String& fileName, bool option, _RecordsetPtr& recordset,
                           WideString& error);
