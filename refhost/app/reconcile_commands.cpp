// `reconcile` and `demo`: the module's views driven headless, their grids printed.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "refhost/app/commands.h"
#include "refhost/app/grid_output.h"
#include "refhost/app/run_record.h"
#include "refhost/book/demo_book.h"
#include "refhost/book/pg_db.h"

namespace {

constexpr const char* kSecuritiesStatement = "securities-statement.xls";
constexpr const char* kPnlStatement = "pnl-statement.xls";

bool StdoutIsTerminal() { return isatty(fileno(stdout)) == 1; }

// Prints what a run showed and answers its exit status: 0 only when the comparison was
// reached and the user was shown no message box and no error.
int Finish(const ReconcileOutcome& outcome, const std::vector<BatchUiBackend::Shown>& messages, bool json) {
    const TGridSnapshot empty;
    const TGridSnapshot& grid = outcome.grid ? *outcome.grid : empty;
    String error = outcome.stopped;
    if (error.empty() && !outcome.comparisonShown) error = "the view did not reach its comparison";
    if (json) {
        WriteGridJson(stdout, grid, messages, error);
    } else {
        PrintGrid(stdout, grid, StdoutIsTerminal());
    }
    std::fflush(stdout);
    if (!error.empty()) ReportError(error);
    return error.empty() && messages.empty() ? kExitOk : kExitFailed;
}

std::vector<BatchUiBackend::Shown> Since(const BatchUiBackend& ui, size_t first) {
    const auto& all = ui.MessageBoxes();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
}

// The demo statements: in the data folder beside the program (bin/../share/qvhost/demo),
// where the package installs them and the build puts them in its own tree.
String DemoStatementsDir() {
    return std::filesystem::path(ExtractFileDir(ExeFileName()) + "/" QVHOST_DATADIR_FROM_BINDIR "/demo")
        .lexically_normal();
}

struct ReconcileOptions {
    String bookPath;
    String modulePath;
    bool json = false;
    bool record = true;   // keep the run in the book's record of reconciliations
};

struct DemoOptions {
    String dir;
    String book;         // set: build the demo book there (a file or a postgresql:// URI)
    String modulePath;
    String writeCsvDir;   // set: only write the demo book's CSV files there
    bool allRows = false;
};

int RunReconcileCommand(const ReconcileOptions& options, const ReconcileRequest& request) {
    std::unique_ptr<HostSession> session;
    try {
        session = std::make_unique<HostSession>(options.bookPath, options.modulePath);
        // The run is recorded once it reached its comparison: by the export when one is
        // asked for, else here at the end. A record that fails leaves the output as it is.
        RunRecorder recorder(session->GetBook());
        // The record compares the ledger names of every account set: those the figure
        // load reads anyway are kept for it.
        if (options.record) session->GetBook().KeepLedgerNamesRead(true);
        String recordFailed;
        InstallExportRecording(options.record ? &recorder : nullptr, [&](const String& e) { recordFailed = e; });
        ScopeGuard uninstall([] { InstallExportRecording(nullptr, {}); });
        recorder.runStart = RecordTimeNow();
        const ReconcileOutcome outcome = RunReconciliation(*session, request);
        // The grid is read for the record now; its hash, matches and write go on while the
        // output is printed, which uses neither the book nor the record.
        bool recording = false;
        if (options.record && outcome.comparisonShown && outcome.view && recordFailed.empty()) {
            try {
                recorder.Start(outcome.view);
                recording = true;
            } catch (const std::exception& e) {
                recordFailed = e.what();
            }
        }
        int status = Finish(outcome, Since(session->Ui(), 0), options.json);
        std::optional<RecordedRun> run;
        if (recording) {
            try {
                run = recorder.Wait();
            } catch (const std::exception& e) {
                recordFailed = e.what();
            }
        }
        if (run) std::fprintf(stderr, "qvhost: 对账记录 %lld\n", static_cast<long long>(run->number));
        if (!recordFailed.empty()) {
            ReportError(recordFailed);
            status = kExitFailed;
        }
        return status;
    } catch (const EBadAccounts& e) {
        ReportError(e.Message());
        return kExitUsage;
    } catch (const std::exception& e) {
        ReconcileOutcome failed;
        failed.stopped = e.what();
        return Finish(failed, session ? Since(session->Ui(), 0) : std::vector<BatchUiBackend::Shown>{}, options.json);
    }
}

int RunDemoCommand(const DemoOptions& options) {
    try {
        if (!options.writeCsvDir.empty()) {
            std::filesystem::create_directories(options.writeCsvDir);
            WriteDemoBookCsv(options.writeCsvDir);
            std::printf("wrote accounts.csv, securities.csv and pnl.csv to %s\n", options.writeCsvDir.c_str());
            return kExitOk;
        }
        const String dir = options.dir;
        std::filesystem::create_directories(dir);
        const String bookPath = options.book.empty() ? dir + "/book.db" : options.book;
        // A fresh book file each time: the demo shows the same figures on every run. In a
        // database the loads replace the demo's own rows.
        if (!qvbook::IsPostgresUri(bookPath))
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(bookPath + suffix);
        String bookName;
        {
            Book book(bookPath);
            BuildDemoBook(book);
            bookName = book.Name();
        }
        const String securitiesStatement = dir + "/" + kSecuritiesStatement;
        const String pnlStatement = dir + "/" + kPnlStatement;
        if (!FileExists(securitiesStatement) || !FileExists(pnlStatement)) {
            WriteDemoBookCsv(dir);
            // A statement already in the folder may be the user's own: only the missing
            // ones are added.
            const String from = DemoStatementsDir();
            for (const char* name : {kSecuritiesStatement, kPnlStatement})
                if (!FileExists(from + "/" + name)) {
                    ReportError("the demo statement " + String(name) + " is not installed in " + from);
                    return kExitFailed;
                }
            for (const char* name : {kSecuritiesStatement, kPnlStatement})
                if (!FileExists(dir + "/" + name)) std::filesystem::copy_file(from + "/" + name, dir + "/" + name);
            std::printf("demo statements copied from %s\n", from.c_str());
        }
        std::printf("demo book %s: %s\n", bookName.c_str(), "five account sets, March 2024");

        HostSession session(bookPath, options.modulePath);
        int status = kExitOk;
        TDateTime date, from, to;
        TryParseYMD(kDemoBusinessDate, date);
        TryParseYMD(kDemoPnlFrom, from);
        TryParseYMD(kDemoPnlTo, to);

        ReconcileRequest securities;
        securities.kind = ReconcileKind::Securities;
        securities.accounts = "all";
        securities.date = date;
        securities.statement = securitiesStatement;
        securities.exportPath = dir + "/securities-reconciliation.xlsx";
        securities.allRows = options.allRows;

        ReconcileRequest pnl = securities;
        pnl.kind = ReconcileKind::Pnl;
        pnl.from = from;
        pnl.to = to;
        pnl.statement = pnlStatement;
        pnl.exportPath = dir + "/pnl-reconciliation.xlsx";

        for (const ReconcileRequest* r : {&securities, &pnl}) std::filesystem::remove(r->exportPath);
        for (const ReconcileRequest* r : {&securities, &pnl}) {
            const String range = r->kind == ReconcileKind::Securities ? String(kDemoBusinessDate)
                                                                      : String(kDemoPnlFrom) + " ~ " + kDemoPnlTo;
            std::printf("\n== %s  %s  (statement %s)\n", LeafText(r->kind), range.c_str(), r->statement.c_str());
            std::fflush(stdout);
            const size_t before = session.Ui().MessageBoxes().size();
            const ReconcileOutcome outcome = RunReconciliation(session, *r);
            if (Finish(outcome, Since(session.Ui(), before), false) != kExitOk) status = kExitFailed;
            else if (FileExists(r->exportPath)) std::printf("exported to %s\n", r->exportPath.c_str());
        }
        return status;
    } catch (const std::exception& e) {
        ReportError(e.what());
        return kExitFailed;
    }
}

}  // namespace

void AddReconcileCommand(CLI::App& app) {
    CLI::App* reconcile = app.add_subcommand("reconcile", "run a reconciliation in the module's own view, headless");
    reconcile->require_subcommand(1);
    struct Args {
        ReconcileOptions options;
        ReconcileArgs what;
    };
    for (ReconcileKind kind : {ReconcileKind::Securities, ReconcileKind::Pnl}) {
        const bool sec = kind == ReconcileKind::Securities;
        CLI::App* sub = reconcile->add_subcommand(
            sec ? "securities" : "pnl",
            sec ? "securities reconciliation (证券对账) of one date" : "profit-and-loss reconciliation (损益对账) of a date range");
        auto args = std::make_shared<Args>();
        AddBookOption(*sub, args->options.bookPath);
        AddModuleOption(*sub, args->options.modulePath);
        AddReconcileOptions(*sub, args->what, kind);
        sub->add_option("--export", args->what.request.exportPath,
                        "press \"导出\" afterwards and write the grid to this .xlsx");
        sub->add_flag("--all-rows", args->what.request.allRows,
                      "uncheck \"只显示有差异项\": show every row, not only differences");
        sub->add_flag("--json", args->options.json, "print the grid and the messages as one JSON object");
        sub->add_flag("--no-record", [args](int64_t) { args->options.record = false; },
                      "keep no record of the run in the book");
        sub->callback([args, kind] {
            if (args->options.modulePath.empty()) args->options.modulePath = DefaultModulePath();
            EndCommand(RunReconcileCommand(args->options, RequestFor(kind, args->what)));
        });
    }
}

void AddDemoCommand(CLI::App& app) {
    CLI::App* demo = app.add_subcommand("demo", "build the demo book, run both reconciliations, export both grids");
    auto options = std::make_shared<DemoOptions>();
    options->dir = "demo";
    demo->add_option("--dir", options->dir, "the demo folder (book, statements, exports)")->capture_default_str();
    demo->add_option("--book", options->book,
                     "build the demo book here instead of <dir>/book.db: a file or a postgresql:// URI");
    AddModuleOption(*demo, options->modulePath);
    demo->add_option("--write-csv", options->writeCsvDir,
                     "only write the demo book's accounts.csv, securities.csv and pnl.csv into this folder");
    demo->add_flag("--all-rows", options->allRows, "show every row, not only differences");
    demo->callback([options] {
        if (options->modulePath.empty()) options->modulePath = DefaultModulePath();
        EndCommand(RunDemoCommand(*options));
    });
}
