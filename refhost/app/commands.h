#pragma once
// qvhost's commands. Each answers the process's exit status: 0 success, 1 failure
// (reported on stderr, or in the JSON asked for); bad arguments (2) are CLI11's.
#include <CLI/CLI.hpp>

#include "refhost/app/reconcile_driver.h"

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

enum class BookAction { Init, ImportAccounts, ImportSecurities, ImportPnl, SetDate, List };
int RunBookCommand(BookAction action, const String& bookPath, const String& argument);

struct ReconcileOptions {
    String bookPath;
    String modulePath;
    bool json = false;
    bool record = true;   // keep the run in the book's record of reconciliations
};
int RunReconcileCommand(const ReconcileOptions& options, const ReconcileRequest& request);

struct DemoOptions {
    String dir;
    String book;         // set: build the demo book there (a file or a postgresql:// URI)
    String modulePath;
    String writeCsvDir;   // set: only write the demo book's CSV files there
    bool allRows = false;
};
int RunDemoCommand(const DemoOptions& options);

int RunStatementCommand(const String& file, bool json);
int RunCheckAnswerCommand(const String& file);

// "qvhost: <text>" on stderr.
void ReportError(const String& text);

void AddRecordsCommand(CLI::App& app);   // records_commands.cpp
CLI::Option* AddBookOption(CLI::App& command, String& bookPath);
CLI::Validator IsDate();
void EndCommand(int status);
