#include "module/host/qvPubUtils.h"

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/rtl/codepage.h"

namespace {
const String kHostLibrary = "qvCommon.dll";
}

TDateTime GetWorkingDate() {
    int step = 0;
    // Whatever the read leaves counts; a file without the key leaves the 0.
    (void)ReadIniValue(ChangeFileExt(ExeFileName(), ".ini"), "SysInfo", "AccountDateStep", step);
    // The offset goes in before the truncation, so the time of day never moves the day.
    return DateOf(TDateTime(GetDatabaseDateOrNow().Value + step));
}

TDateTime GetDatabaseDateOrNow() {
    if (auto entry = reinterpret_cast<TGetDatabaseDate>(GetLibProcAddress(kHostLibrary, "GetDatabaseDate")))
        return TDateTime(entry());
    return Now();
}

bool ReadStatementWorkbook(const String& query, const String& fileName, bool option, _RecordsetPtr& recordset,
                           WideString& error) {
    recordset.reset();
    error.Clear();
    auto entry = reinterpret_cast<TReadExcelFile>(GetLibProcAddress(kHostLibrary, "ReadExcelFile"));
    if (!entry) return false;
    // Handing the reader a mangled text would run another query or open another file (or
    // none): say which text the host code page cannot hold instead.
    std::string ansiQuery, ansiFile;
    try {
        ansiQuery = ToHostCodePage(query);
    } catch (const EEncodingError& e) {
        error = WideString("对账单的查询文本不能用主机代码页交给对账单读取程序：" + e.Message());
        return false;
    }
    try {
        ansiFile = ToHostCodePage(fileName);
    } catch (const EEncodingError& e) {
        error = WideString("对账单文件“" + fileName + "”的路径不能用主机代码页交给对账单读取程序：" + e.Message());
        return false;
    }
    const uint8_t answer = entry(ansiQuery.empty() ? nullptr : ansiQuery.c_str(),
                                 ansiFile.empty() ? nullptr : ansiFile.c_str(), option ? 1 : 0, recordset.put(),
                                 error.Address());
    return answer == 1;
}
