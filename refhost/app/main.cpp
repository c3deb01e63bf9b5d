// qvhost: the reference host. It keeps a book, loads the reconciliation module and
// drives its window headless, and shows what the module receives from the host.
#include <CLI/CLI.hpp>

#include "platform/rtl/codepage.h"
#include "refhost/app/commands.h"
#include "refhost/app/host_session.h"
#include "refhost/app/run_record.h"
#include "refhost/app/version_info.h"
#include "refhost/qvfalib/host_libraries.h"
#ifdef QVHOST_WITH_GUI
#include "refhost/app/gui_mode.h"
#endif

namespace {

struct DateValidator : CLI::Validator {
    DateValidator() : CLI::Validator("YYYY-MM-DD") {
        func_ = [](std::string& s) -> std::string {
            TDateTime d;
            return TryParseYMD(s, d) ? std::string() : "not a date in the form YYYY-MM-DD: " + s;
        };
    }
};

TDateTime ParsedDate(const String& s) {
    TDateTime d;
    TryParseYMD(s, d);   // validated by the option
    return d;
}

}  // namespace

int main(int argc, char** argv) {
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
    const DateValidator isDate;
    int status = kExitOk;

    // book
    CLI::App* book = app.add_subcommand("book", "create a book, load it from CSV files, set its business date");
    book->require_subcommand(1);
    String bookPath = "demo/book.db";
    String argument;
    struct BookCmd {
        const char* name;
        const char* help;
        BookAction action;
        const char* arg;   // nullptr: none
    };
    const BookCmd bookCmds[] = {
        {"init", "create the book (or bring an existing one to the current schema)", BookAction::Init, nullptr},
        {"import-accounts", "load account sets: code,name,ledger_name", BookAction::ImportAccounts, "CSV"},
        {"import-securities",
         "load securities positions: account,date,asset_class,category,cost,valuation_appreciation,interest_dividend",
         BookAction::ImportSecurities, "CSV"},
        {"import-pnl",
         "load daily profit and loss: account,date,jtzsy,jgyjzbd,ktzsy,kgyjzbd,ctzsy,ftzsy,fgyjzbd,ytzsy,ygyjzbd,"
         "mrfslxsr,mchglxzc",
         BookAction::ImportPnl, "CSV"},
        {"set-date", "set the business date (the working date the views start with)", BookAction::SetDate, "DATE"},
        {"list", "show the business date and every account set with what it holds", BookAction::List, nullptr},
    };
    for (const BookCmd& c : bookCmds) {
        CLI::App* sub = book->add_subcommand(c.name, c.help);
        sub->add_option("--book", bookPath, "the book: a file, or a postgresql:// URI")->capture_default_str();
        if (c.arg) {
            CLI::Option* o = sub->add_option(c.arg, argument, c.action == BookAction::SetDate ? "YYYY-MM-DD" : "the CSV file (UTF-8, with a header row)")->required();
            if (c.action == BookAction::SetDate) o->check(isDate);
        }
        const BookAction action = c.action;
        sub->callback([&, action] { status = RunBookCommand(action, bookPath, argument); });
    }

    // reconcile
    CLI::App* reconcile = app.add_subcommand("reconcile", "run a reconciliation in the module's own view, headless");
    reconcile->require_subcommand(1);
    ReconcileOptions rOptions;
    ReconcileRequest request;
    String date, from, to;
    rOptions.bookPath = "demo/book.db";
    for (ReconcileKind kind : {ReconcileKind::Securities, ReconcileKind::Pnl}) {
        const bool sec = kind == ReconcileKind::Securities;
        CLI::App* sub = reconcile->add_subcommand(
            sec ? "securities" : "pnl",
            sec ? "securities reconciliation (证券对账) of one date" : "profit-and-loss reconciliation (损益对账) of a date range");
        sub->add_option("--book", rOptions.bookPath, "the book: a file, or a postgresql:// URI")->capture_default_str();
        sub->add_option("--module", rOptions.modulePath, "the module file (default: qvZizivezidero.so beside qvhost)");
        sub->add_option("--accounts", request.accounts, "account-set codes separated by \",\", or \"all\"")->required();
        if (sec) {
            sub->add_option("--date", date, "the reconciliation date")->required()->check(isDate);
        } else {
            sub->add_option("--from", from, "the first date")->required()->check(isDate);
            sub->add_option("--to", to, "the last date")->required()->check(isDate);
        }
        sub->add_option("--statement", request.statement, "the statement workbook (.xls, .xlsx or .xlsm)")->required();
        sub->add_option("--export", request.exportPath, "press \"导出\" afterwards and write the grid to this .xlsx");
        sub->add_flag("--all-rows", request.allRows, "uncheck \"只显示有差异项\": show every row, not only differences");
        sub->add_flag("--json", rOptions.json, "print the grid and the messages as one JSON object");
        sub->add_flag("--no-record", [&](int64_t) { rOptions.record = false; },
                      "keep no record of the run in the book");
        sub->callback([&, kind] {
            request.kind = kind;
            if (kind == ReconcileKind::Securities) request.date = ParsedDate(date);
            else request.from = ParsedDate(from), request.to = ParsedDate(to);
            if (rOptions.modulePath.empty()) rOptions.modulePath = DefaultModulePath();
            status = RunReconcileCommand(rOptions, request);
        });
    }

    // statement
    CLI::App* statement = app.add_subcommand(
        "statement", "show the records the statement reader returns for a workbook, as the views read it");
    String statementFile;
    bool statementJson = false;
    statement->add_option("FILE", statementFile, "the statement workbook (.xls, .xlsx or .xlsm)")->required();
    statement->add_flag("--json", statementJson, "print {\"fields\": [...], \"records\": [[...], ...]}");
    statement->callback([&] { status = RunStatementCommand(statementFile, statementJson); });

    // demo
    CLI::App* demo = app.add_subcommand("demo", "build the demo book, run both reconciliations, export both grids");
    DemoOptions dOptions;
    dOptions.dir = "demo";
    demo->add_option("--dir", dOptions.dir, "the demo folder (book, statements, exports)")->capture_default_str();
    demo->add_option("--book", dOptions.book,
                     "build the demo book here instead of <dir>/book.db: a file or a postgresql:// URI");
    demo->add_option("--module", dOptions.modulePath, "the module file (default: qvZizivezidero.so beside qvhost)");
    demo->add_option("--write-csv", dOptions.writeCsvDir,
                     "only write the demo book's accounts.csv, securities.csv and pnl.csv into this folder");
    demo->add_flag("--all-rows", dOptions.allRows, "show every row, not only differences");
    demo->callback([&] {
        if (dOptions.modulePath.empty()) dOptions.modulePath = DefaultModulePath();
        status = RunDemoCommand(dOptions);
    });

    // gui
#ifdef QVHOST_WITH_GUI
    CLI::App* gui = app.add_subcommand("gui", "open the reconciliation window on screen, or render it into a PNG");
    GuiOptions gOptions;
    gOptions.bookPath = "demo/book.db";
    String gKind, gAccounts, gStatement, gDate, gFrom, gTo;
    gui->add_option("--book", gOptions.bookPath, "the book: a file, or a postgresql:// URI")->capture_default_str();
    gui->add_option("--module", gOptions.modulePath, "the module file (default: qvZizivezidero.so beside qvhost)");
    gui->add_option("--screenshot", gOptions.screenshot, "render the window off-screen into this PNG file and exit");
    gui->add_option("--screenshot-popup", gOptions.screenshotPopup,
                    "with --screenshot: draw the front view's account-set list opened (selector), or the first "
                    "message box of the run over the windows below it (message)")
        ->check(CLI::IsMember({"selector", "message"}));
    gui->add_option("--reconcile", gKind, "run a reconciliation first, as a user would")
        ->check(CLI::IsMember({"securities", "pnl"}));
    gui->add_option("--accounts", gAccounts, "with --reconcile: account-set codes separated by \",\", or \"all\"");
    gui->add_option("--date", gDate, "with --reconcile securities: the reconciliation date")->check(isDate);
    gui->add_option("--from", gFrom, "with --reconcile pnl: the first date")->check(isDate);
    gui->add_option("--to", gTo, "with --reconcile pnl: the last date")->check(isDate);
    gui->add_option("--statement", gStatement, "with --reconcile: the statement workbook (.xls, .xlsx or .xlsm)");
    gui->callback([&] {
        if (!gKind.empty()) {
            const bool sec = gKind == "securities";
            if (gAccounts.empty() || gStatement.empty() || (sec ? gDate.empty() : (gFrom.empty() || gTo.empty())))
                throw CLI::ValidationError("--reconcile",
                                           sec ? "needs --accounts, --date and --statement"
                                               : "needs --accounts, --from, --to and --statement");
            ReconcileRequest r;
            r.kind = sec ? ReconcileKind::Securities : ReconcileKind::Pnl;
            r.accounts = gAccounts;
            r.statement = gStatement;
            if (sec) r.date = ParsedDate(gDate);
            else r.from = ParsedDate(gFrom), r.to = ParsedDate(gTo);
            gOptions.reconcile = r;
        }
        status = RunGuiMode(gOptions);
    });
#endif

    // check-answer
    CLI::App* check = app.add_subcommand("check-answer", "read a business method's recordset answer (XML) and show it");
    String answerFile;
    check->add_option("FILE", answerFile, "the answer file (.xml)")->required();
    check->callback([&] { status = RunCheckAnswerCommand(answerFile); });

    AddRecordsCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    return status;
}
