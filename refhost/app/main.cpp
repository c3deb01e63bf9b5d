// qvhost: the reference host. It keeps a book, loads the reconciliation module and
// drives its window headless, and shows what the module receives from the host.
#include <malloc.h>

#include "platform/rtl/codepage.h"
#include "refhost/app/commands.h"
#include "refhost/app/host_session.h"
#include "refhost/app/run_record.h"
#include "refhost/app/version_info.h"
#include "refhost/qvfalib/host_libraries.h"

int main(int argc, char** argv) {
    // A run fills and frees buffers of megabytes (the statement's cells, the recordset
    // texts, the grid's rows): taken from the heap and its padding they are used again,
    // where mapped one by one each page of each is faulted in afresh (a 65,534-row
    // reconciliation: 42,600 page faults, 22,900 so).
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TOP_PAD, 32 << 20);
    // The module looks the host library file up where the module itself is.
    SetHostLibraryDir(HostFilesDir());
    SetHostIdentity({BuildVersion(), BuildCommit()});
    CLI::App app{"qvhost: the reference host of the reconciliation module", "qvhost"};
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", [] { return VersionText(); },
                         "print the version, the commit built from and the versions of the libraries in use, and exit");
    // The host's ANSI code page: where the module hands texts to the statement reader.
    // Given anywhere on the line (subcommands pass it up), applied as soon as it is read.
    app.fallthrough();
    app.add_option_function<unsigned>(
           "--code-page", [](const unsigned& cp) { SetHostCodePage(cp); },
           "the host's code page: 65001 (UTF-8, the default) or 936 (GBK)")
        ->check(CLI::IsMember({65001u, 936u}));

    AddBookCommand(app);
    AddReconcileCommand(app);
    AddStatementCommand(app);
    AddDemoCommand(app);
#ifdef QVHOST_WITH_GUI
    AddGuiCommand(app);
#endif
    AddCheckAnswerCommand(app);
    AddRecordsCommand(app);
    return RunCommandLine(app, argc, argv);
}
