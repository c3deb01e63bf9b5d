#pragma once
// qvhost's commands. Each command declares itself beside its code: its Add…Command puts
// the command, its options and its callback on the command line, and main() only lists
// them. A command ends with the process's exit status: 0 success, 1 failure (reported on
// stderr, or in the JSON asked for); bad arguments (2) are CLI11's.
#include <CLI/CLI.hpp>
#include <optional>

#include "refhost/app/reconcile_driver.h"

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void AddBookCommand(CLI::App& app);         // book_commands.cpp
void AddReconcileCommand(CLI::App& app);    // reconcile_commands.cpp
void AddDemoCommand(CLI::App& app);         // reconcile_commands.cpp
void AddStatementCommand(CLI::App& app);    // answer_commands.cpp
void AddCheckAnswerCommand(CLI::App& app);  // answer_commands.cpp
void AddGuiCommand(CLI::App& app);          // gui_commands.cpp, in builds with the window mode
void AddRecordsCommand(CLI::App& app);      // records_commands.cpp

// --- What more than one command shares (command_line.cpp) ---

// --book: a file or a postgresql:// URI; demo/book.db unless given.
CLI::Option* AddBookOption(CLI::App& command, String& bookPath);
// --module: "" unless given, for DefaultModulePath().
CLI::Option* AddModuleOption(CLI::App& command, String& modulePath);
// The date options' check: YYYY-MM-DD, and a day the calendar has.
CLI::Validator IsDate();

// What a reconciliation compares, as the command line gives it: the account sets and the
// statement go straight into the request, the dates stay texts until the kind is known.
struct ReconcileArgs {
    ReconcileRequest request;
    String date, from, to;
};
// --accounts, --date (securities) or --from and --to (profit and loss), and --statement.
// With a kind: that reconciliation's options, each one required. Without one: all of
// them, each optional, for a command whose option kindOption names the kind; that
// command checks them with RequireReconcileOptions once the kind is known.
void AddReconcileOptions(CLI::App& command, ReconcileArgs& args, std::optional<ReconcileKind> kind,
                         const char* kindOption = nullptr);
// A CLI::ValidationError on kindOption when an option the kind needs is missing.
void RequireReconcileOptions(ReconcileKind kind, const ReconcileArgs& args, const char* kindOption);
// The request for kind, its dates read from the options (which checked them).
ReconcileRequest RequestFor(ReconcileKind kind, const ReconcileArgs& args);

// A command's callback ends with this: exit status 0 returns, any other ends the parse
// with that status.
void EndCommand(int status);
// Parses the command line, which runs the command it names; answers the exit status.
int RunCommandLine(CLI::App& app, int argc, char** argv);

// "qvhost: <text>" on stderr.
void ReportError(const String& text);
