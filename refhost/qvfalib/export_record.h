#pragma once
// The host's part in an export: before the workbook is written the host may record the
// run it shows and answer lines (a name, a value) for a second sheet "对账记录"; no
// lines, no second sheet.
#include <functional>
#include <utility>
#include <vector>

#include "platform/rtl/sysutils.h"

class TRepExportExcel;

using TExportRecordHook = std::function<std::vector<std::pair<String, String>>(const TRepExportExcel& action)>;
QV_API void SetExportRecordHook(TExportRecordHook hook);
QV_API const TExportRecordHook& ExportRecordHook();

constexpr const char* kExportRecordSheet = "对账记录";
