#pragma once
// The window mode and the records' PDF sheet need Qt. They live in the window library
// qvhost_window.so, which qvhost opens with dlopen only when a command needs one of them,
// so that the batch commands neither load nor relocate Qt. The library holds no copy of
// qvhost's own code: what it calls of the core and the book it takes from the executable
// that opens it, which exports what is marked QV_API (the host session, the reconciliation
// driver, the run's recorder, what the host remembers, the book).
#include "refhost/app/gui_mode.h"
#include "refhost/book/record_types.h"

// What the library offers, under the name kWindowEntriesSymbol. The library and qvhost are
// built together from one tree, so the types they pass are the same.
struct WindowLibraryEntries {
    int (*runGuiMode)(const GuiOptions& options);
    void (*writeRecordReport)(const ReconciliationRecord& record, const String& path, bool allRows);
    const char* (*qtVersion)();   // the run-time Qt's, as qVersion() answers it
};
inline constexpr const char* kWindowLibraryFile = "qvhost_window.so";
inline constexpr const char* kWindowEntriesSymbol = "qvhost_window_entries";

// qvhost's side (window_library.cpp): the library's entries, the library opened at the first
// call (from HostFilesDir()) and kept open until the end, since Qt's own state outlives any
// window. Exception naming the file and the loader's message when it cannot be opened.
// RunGuiMode and WriteRecordReport of qvhost hand over to the library's functions of the
// same names through it.
const WindowLibraryEntries& WindowLibrary();
