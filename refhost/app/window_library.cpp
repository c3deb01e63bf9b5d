// qvhost's side of the window library.
#include "refhost/app/window_library.h"

#include <cstdio>

#include "platform/rtl/dynlib.h"
#include "refhost/app/host_session.h"
#include "refhost/qt/records_report.h"

// The pointer is kept only after a successful lookup, so a failed call throws and the next one
// tries again.
const WindowLibraryEntries& WindowLibrary() {
    static const WindowLibraryEntries* entries = nullptr;
    if (entries) return *entries;
    const String path = HostFilesDir() + "/" + kWindowLibraryFile;
    String why;
    LibHandle lib = LoadLib(path, &why);
    if (lib) {
        entries = static_cast<const WindowLibraryEntries*>(LibSymbol(lib, kWindowEntriesSymbol));
        if (!entries) {
            why = String("它没有 ") + kWindowEntriesSymbol;
            // Only a library without the entries is closed; otherwise the handle stays open,
            // because the entries point into it.
            FreeLib(lib);
        }
    }
    if (!entries)
        throw Exception("无法打开窗口模式的库“" + path + "”：" + why);
    return *entries;
}

// A library that cannot be opened becomes a message and exit code 1; exceptions from the window
// mode itself are not caught here.
int RunGuiMode(const GuiOptions& options) {
    const WindowLibraryEntries* entries = nullptr;
    try {
        entries = &WindowLibrary();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvhost: %s\n", e.what());
        return 1;
    }
    return entries->runGuiMode(options);
}

// Unlike RunGuiMode, lets the loading exception reach the caller.
void WriteRecordReport(const ReconciliationRecord& record, const String& path, bool allRows) {
    WindowLibrary().writeRecordReport(record, path, allRows);
}
