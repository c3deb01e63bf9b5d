/*
 * Starts a host run step by step and takes it down again. The constructor opens the book, hands it
 * and the UI backend to host-wide setters, then loads the module, obtains its window and builds
 * the tree through the host interface. Those setters receive plain pointers to objects the session
 * owns, so the session must outlive the module's use of them. A failed start and a normal end go
 * through the same Shutdown, which therefore has to cope with a session that is only partly built.
 */
#include "refhost/app/host_session.h"

#include <cstdio>
#include <filesystem>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/rtl/bstr.h"
#include "platform/vcl/application.h"
#include "refhost/book/business_methods.h"
#include "refhost/book/pg_db.h"
#include "refhost/qvfalib/host_book.h"
#include "refhost/qvlib/settings_file.h"

namespace {
constexpr const char* kModuleFile = "qvZizivezidero.so";
using TAsCompFormEntry = TForm*(QV_STDCALL*)(BSTR, int32_t, int32_t*);
}

String HostFilesDir() {
    const String exeDir = ExtractFileDir(ExeFileName());
    const String installed = std::filesystem::path(exeDir + "/" QVHOST_LIBDIR_FROM_BINDIR).lexically_normal();
    // When neither folder holds the module the executable's own is answered, so a later load error
    // names that path.
    if (!FileExists(exeDir + "/" + kModuleFile) && FileExists(installed + "/" + kModuleFile)) return installed;
    return exeDir;
}

String DefaultModulePath() { return HostFilesDir() + "/" + kModuleFile; }

HostSession::HostSession(const String& bookPath, const String& modulePath) {
    try {
        book_ = std::make_unique<Book>(bookPath, Book::OpenMode::ExistingOnly);
        // An export over the book, or over its journal beside it, would destroy it.
        if (!qvbook::IsPostgresUri(bookPath))
            for (const char* suffix : {"", "-journal", "-wal", "-shm"})
                ProtectFromExport(bookPath + suffix, "正在使用的账簿");
        IniFilename = DefaultHostIniFilename();
        SetHostBook(book_.get());
        RegisterBookBusinessMethods(*book_);
        SetUiBackend(&ui_);
        // The caption of the default error box: the name the user sees on the window.
        Application().SetTitle("电子对账");

        String loadError;
        module_ = LoadLib(modulePath, &loadError);
        if (!module_) throw Exception("cannot load the module " + modulePath + ": " + loadError);
        auto entry = reinterpret_cast<TAsCompFormEntry>(LibSymbol(module_, "AsCompForm"));
        if (!entry) throw Exception("the module " + modulePath + " exports no AsCompForm");

        WideString caller("qvhost");
        int32_t result = -1;
        window_ = entry(caller.Get(), 0, &result);
        if (!window_) throw Exception("the module's AsCompForm answered no window");
        void* p = nullptr;
        // Both the status and the pointer are tested before the cast from void*, which checks
        // nothing itself.
        if (window_->QueryInterface(IID_IHostWindow, &p) != S_OK || !p)
            throw Exception("the module's window offers no host window interface");
        hostWindow_ = static_cast<IHostWindow*>(p);
        if (!hostWindow_->GetLeftPanel()) throw Exception("the module's window has no left panel");
        hostWindow_->BuildTree();
        // What the screen's idle pass would do before the user's first click.
        Application().UpdateActions();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the cleanup has to be started
        // here.
        Shutdown();
        throw;
    }
}

HostSession::~HostSession() { Shutdown(); }

void HostSession::Shutdown() {
    // The windows hold the module's code (vtables, handlers): they go before the module.
    try {
        Application().DestroyComponents();
    } catch (const std::exception& e) {
        // Reported and swallowed: Shutdown also runs from the destructor, where an escaping
        // exception would end the process, and the steps below must still run.
        std::fprintf(stderr, "qvhost: while closing the windows: %s\n", e.what());
    }
    window_ = nullptr;
    hostWindow_ = nullptr;
    if (module_) FreeLib(module_);
    module_ = nullptr;
    ClearBusinessMethods();
    SetHostBook(nullptr);
    SetUiBackend(nullptr);
    // Last, after the registered methods and the host's book pointer, which refer to this object,
    // have been cleared.
    book_.reset();
}
