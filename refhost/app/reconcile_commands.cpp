// `reconcile` and `demo`: the module's views driven headless, their grids printed.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "refhost/app/commands.h"
#include "refhost/app/grid_output.h"
#include "refhost/app/run_record.h"
#include "refhost/book/demo_book.h"
#include "refhost/book/pg_db.h"

extern char** environ;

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

// The committed demo statements: an installed qvhost's data folder, else the demo folder
// of the sources it was built from; "" when neither holds both.
String DemoStatementsDir() {
    const String installed =
        std::filesystem::path(ExtractFileDir(ExeFileName()) + "/" QVHOST_DATADIR_FROM_BINDIR "/demo").lexically_normal();
    for (const String& d : {installed, String(QVHOST_SOURCE_DIR) + "/demo"})
        if (FileExists(d + "/" + kSecuritiesStatement) && FileExists(d + "/" + kPnlStatement)) return d;
    return {};
}

// Runs the generator of the demo statements: no shell, the arguments as they are.
bool GenerateStatements(const String& dir) {
    const String script = String(QVHOST_SOURCE_DIR) + "/scripts/gen-demo-statements.py";
    if (!FileExists(script)) {
        ReportError("the demo statements are missing and " + script + " is not there to make them");
        return false;
    }
    const char* python = "/usr/bin/python3";
    std::vector<String> args{python, script, dir};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, python, nullptr, nullptr, argv.data(), environ) != 0) {
        ReportError(String("cannot run ") + python);
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ReportError(script + " failed");
        return false;
    }
    return true;
}

}  // namespace

int RunReconcileCommand(const ReconcileOptions& options, const ReconcileRequest& request) {
    std::unique_ptr<HostSession> session;
    try {
        session = std::make_unique<HostSession>(options.bookPath, options.modulePath);
        // The run is recorded once it reached its comparison: by the export when one is
        // asked for, else here at the end. A record that fails leaves the output as it is.
        RunRecorder recorder(session->GetBook());
        String recordFailed;
        InstallExportRecording(options.record ? &recorder : nullptr, [&](const String& e) { recordFailed = e; });
        ScopeGuard uninstall([] { InstallExportRecording(nullptr, {}); });
        recorder.runStart = RecordTimeNow();
        const ReconcileOutcome outcome = RunReconciliation(*session, request);
        std::optional<RecordedRun> run;
        if (options.record && outcome.comparisonShown && outcome.view && recordFailed.empty()) {
            try {
                run = recorder.Record(outcome.view);
            } catch (const std::exception& e) {
                recordFailed = e.what();
            }
        }
        int status = Finish(outcome, Since(session->Ui(), 0), options.json);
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
        {
            Book book(bookPath);
            BuildDemoBook(book);
        }
        const String securitiesStatement = dir + "/" + kSecuritiesStatement;
        const String pnlStatement = dir + "/" + kPnlStatement;
        if (!FileExists(securitiesStatement) || !FileExists(pnlStatement)) {
            WriteDemoBookCsv(dir);
            // A statement already in the folder may be the user's own: only the missing
            // ones are added.
            if (const String from = DemoStatementsDir(); !from.empty()) {
                for (const char* name : {kSecuritiesStatement, kPnlStatement})
                    if (!FileExists(dir + "/" + name)) std::filesystem::copy_file(from + "/" + name, dir + "/" + name);
                std::printf("demo statements copied from %s\n", from.c_str());
            } else if (!GenerateStatements(dir)) {
                return kExitFailed;
            }
        }
        std::printf("demo book %s: %s\n", bookPath.c_str(), "five account sets, March 2024");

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
