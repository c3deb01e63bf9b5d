#include "refhost/qt/records_report.h"

// A build without Qt has no PDF writer.
void WriteRecordReport(const ReconciliationRecord&, const String& path, bool) {
    throw Exception("这个 qvhost 没有窗口模式（Qt），不能写PDF文件“" + path + "”");
}
