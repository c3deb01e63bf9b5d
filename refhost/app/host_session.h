#pragma once
// What qvhost does at start before a user can act, and undoes at the end: opens the
// book and makes it the host's, registers the book's business methods, installs the
// batch UI backend, loads the module and has it make its window and build its tree.
#include <memory>

#include "hostapi/host_window.h"
#include "platform/rtl/dynlib.h"
#include "platform/vcl/forms.h"
#include "refhost/app/batch_ui.h"
#include "refhost/book/book.h"

// The folder of the module and the host library file: the running executable's own (the
// build tree, and a host's folder as users have it), or, for an installed qvhost, its
// private library folder (bin/../lib/qvhost) when that holds the module instead.
QV_API String HostFilesDir();
// The module file in HostFilesDir().
QV_API String DefaultModulePath();

class QV_API HostSession {
public:
    // Exception (with the path and the loader's or the module's own message) when the
    // book cannot be opened, the module cannot be loaded, has no AsCompForm, or its window
    // has no host interface. Everything done up to the failure is undone.
    HostSession(const String& bookPath, const String& modulePath);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    Book& GetBook() { return *book_; }
    TForm* Window() const { return window_; }
    IHostWindow* HostWindow() const { return hostWindow_; }
    BatchUiBackend& Ui() { return ui_; }

private:
    void Shutdown();
    std::unique_ptr<Book> book_;
    BatchUiBackend ui_;
    LibHandle module_ = nullptr;
    TForm* window_ = nullptr;
    IHostWindow* hostWindow_ = nullptr;
};
