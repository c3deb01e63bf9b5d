#include <cstdio>

#include "refhost/app/commands.h"
#include "refhost/app/text_table.h"
#include "refhost/book/book.h"
#include "refhost/book/pg_db.h"

void ReportError(const String& text) {
    std::fprintf(stderr, "qvhost: %s\n", TerminalText(text).c_str());
    std::fflush(stderr);
}

int RunBookCommand(BookAction action, const String& bookPath, const String& argument) {
    try {
        const bool create = action == BookAction::Init;
        if (!create && !qvbook::IsPostgresUri(bookPath) && !FileExists(bookPath)) {
            ReportError("没有账簿“" + bookPath + "”（请先用 qvhost book init --book " + bookPath + " 建立）");
            return kExitFailed;
        }
        Book book(bookPath, create ? Book::OpenMode::OpenOrCreate : Book::OpenMode::ExistingOnly);
        auto loaded = [&](size_t n, const char* what) {
            std::printf("%s: %zu %s loaded from %s\n", bookPath.c_str(), n, what, argument.c_str());
        };
        try {
            switch (action) {
                case BookAction::Init:
                    std::printf("%s: book ready (schema version %d)\n", bookPath.c_str(), book.SchemaVersion());
                    break;
                case BookAction::ImportAccounts: loaded(book.ImportAccountsFile(argument), "account sets"); break;
                case BookAction::ImportSecurities: loaded(book.ImportSecuritiesFile(argument), "securities rows"); break;
                case BookAction::ImportPnl: loaded(book.ImportPnlFile(argument), "profit-and-loss rows"); break;
                case BookAction::SetDate:
                    book.SetBusinessDate(argument);
                    std::printf("%s: business date %s\n", bookPath.c_str(), argument.c_str());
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
