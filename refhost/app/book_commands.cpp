// `book`: create a book, load it from CSV files, set its business date, list it.
#include <cstdio>
#include <memory>

#include "refhost/app/commands.h"
#include "refhost/app/text_table.h"
#include "refhost/book/book.h"
#include "refhost/book/pg_db.h"

namespace {

enum class BookAction { Init, ImportAccounts, ImportSecurities, ImportPnl, SetDate, List };

// Opens the book, carries out one action and returns the exit status. The argument is the CSV file
// for the imports, the date for SetDate, and unused for Init and List. Exceptions end here as a
// reported error and kExitFailed, so the callback only has to pass the status on.
int RunBookCommand(BookAction action, const String& bookPath, const String& argument) {
    try {
        const bool create = action == BookAction::Init;
        // A missing file is caught before opening so that the message can name the init command
        // that creates it. Init is exempt because it may create the file, and a PostgreSQL URI
        // because it is no path that FileExists could test.
        if (!create && !qvbook::IsPostgresUri(bookPath) && !FileExists(bookPath)) {
            ReportError("没有账簿“" + bookPath + "”（请先用 qvhost book init --book " + bookPath + " 建立）");
            return kExitFailed;
        }
        Book book(bookPath, create ? Book::OpenMode::OpenOrCreate : Book::OpenMode::ExistingOnly);
        auto loaded = [&](size_t n, const char* what) {
            std::printf("%s: %zu %s loaded from %s\n", book.Name().c_str(), n, what, argument.c_str());
        };
        // The inner handler exists for the imports alone: it adds to a parse error that none of
        // the file's data was loaded. That sentence relies on an import being all or nothing, so
        // an import that keeps part of its rows would make it untrue. A parse error from another
        // action is rethrown to the outer handler and printed without it.
        try {
            switch (action) {
                case BookAction::Init:
                    std::printf("%s: book ready (schema version %d)\n", book.Name().c_str(), book.SchemaVersion());
                    break;
                case BookAction::ImportAccounts: loaded(book.ImportAccountsFile(argument), "account sets"); break;
                case BookAction::ImportSecurities: loaded(book.ImportSecuritiesFile(argument), "securities rows"); break;
                case BookAction::ImportPnl: loaded(book.ImportPnlFile(argument), "profit-and-loss rows"); break;
                case BookAction::SetDate:
                    book.SetBusinessDate(argument);
                    std::printf("%s: business date %s\n", book.Name().c_str(), argument.c_str());
                    break;
                case BookAction::List: std::fputs(TerminalText(book.List()).c_str(), stdout); break;
            }
        } catch (const EParseError& e) {
            if (action == BookAction::ImportAccounts || action == BookAction::ImportSecurities ||
                action == BookAction::ImportPnl) {
                ReportError(e.Message() + "（" + argument + " 中的数据都没有载入）");
                return kExitFailed;
            }
            throw;
        }
        return kExitOk;
    } catch (const std::exception& e) {
        ReportError(e.what());
        return kExitFailed;
    }
}

}  // namespace

void AddBookCommand(CLI::App& app) {
    CLI::App* book = app.add_subcommand("book", "create a book, load it from CSV files, set its business date");
    // Exactly one subcommand is required, so a bare "book" is a usage error.
    book->require_subcommand(1);
    struct Args {
        String bookPath;
        String argument;
    };
    struct BookCmd {
        const char* name;
        const char* help;
        BookAction action;
        const char* arg;   // nullptr: none
    };
    // One row for each subcommand. A row with a null arg gets no positional argument, and its
    // Args::argument stays empty; a new action needs a row here and a case in RunBookCommand.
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
        // Each subcommand has its own Args, kept alive by its callback, because the options write
        // into it only when the command line is parsed.
        auto args = std::make_shared<Args>();
        CLI::App* sub = book->add_subcommand(c.name, c.help);
        AddBookOption(*sub, args->bookPath);
        if (c.arg) {
            // The date is checked while parsing, so a malformed one is a usage error and the book
            // is never opened. A CSV name is not checked here; a bad one fails in the import.
            const bool date = c.action == BookAction::SetDate;
            CLI::Option* o =
                sub->add_option(c.arg, args->argument, date ? "YYYY-MM-DD" : "the CSV file (UTF-8, with a header row)")
                    ->required();
            if (date) o->check(IsDate());
        }
        // Copied out because c refers to a table that is gone by the time the callback runs.
        const BookAction action = c.action;
        sub->callback([args, action] { EndCommand(RunBookCommand(action, args->bookPath, args->argument)); });
    }
}
