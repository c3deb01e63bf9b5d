// The options several commands take, and how a command's exit status leaves the parse.
#include <cstdio>

#include "refhost/app/commands.h"
#include "refhost/app/text_table.h"

namespace {

constexpr const char* kDefaultBook = "demo/book.db";

// Follows CLI11's convention that an empty string means the value is valid and any other text is
// the error message.
struct DateValidator : CLI::Validator {
    DateValidator() : CLI::Validator("YYYY-MM-DD") {
        func_ = [](std::string& s) -> std::string {
            TDateTime d;
            return TryParseYMD(s, d) ? std::string() : "not a date in the form YYYY-MM-DD: " + s;
        };
    }
};

// The result of TryParseYMD is ignored, so call this only with a text that has passed IsDate; an
// option that was not given is still "" and does not qualify.
TDateTime ParsedDate(const String& s) {
    TDateTime d;
    TryParseYMD(s, d);   // validated by the option
    return d;
}

}  // namespace

void ReportError(const String& text) {
    std::fprintf(stderr, "qvhost: %s\n", TerminalText(text).c_str());
    std::fflush(stderr);
}

CLI::Option* AddBookOption(CLI::App& command, String& bookPath) {
    // The default must be stored before capture_default_str, which records the variable's current
    // value for the help text.
    bookPath = kDefaultBook;
    return command.add_option("--book", bookPath, "the book: a file, or a postgresql:// URI")->capture_default_str();
}

CLI::Option* AddModuleOption(CLI::App& command, String& modulePath) {
    return command.add_option("--module", modulePath, "the module file (default: qvZizivezidero.so beside qvhost)");
}

CLI::Validator IsDate() { return DateValidator(); }

// The options are bound to the fields of args, so args must outlive the parse. Without a kind,
// kindOption must not be null, because the help texts are built from it.
void AddReconcileOptions(CLI::App& command, ReconcileArgs& args, std::optional<ReconcileKind> kind,
                         const char* kindOption) {
    // With no kind and a kindOption of "--kind", the help for --from reads "with --kind pnl: the
    // first date"; with a kind it is just "the first date".
    const auto help = [&](const char* forKind, const char* text) {
        if (kind) return std::string(text);
        return std::string("with ") + kindOption + (forKind ? std::string(" ") + forKind : "") + ": " + text;
    };
    const auto required = [&](CLI::Option* o) {
        if (kind) o->required();
        return o;
    };
    // An empty list would select nothing, and the view would refuse its import: an argument error.
    required(command.add_option("--accounts", args.request.accounts,
                                help(nullptr, "account-set codes separated by \",\", or \"all\"")))
        ->check(CLI::Validator(
            [](std::string& s) { return s.empty() ? std::string("no account-set code given") : std::string(); },
            ""));
    if (!kind || *kind == ReconcileKind::Securities)
        required(command.add_option("--date", args.date, help("securities", "the reconciliation date")))->check(IsDate());
    if (!kind || *kind == ReconcileKind::Pnl) {
        required(command.add_option("--from", args.from, help("pnl", "the first date")))->check(IsDate());
        required(command.add_option("--to", args.to, help("pnl", "the last date")))->check(IsDate());
    }
    required(command.add_option("--statement", args.request.statement,
                                help(nullptr, "the statement workbook (.xls, .xlsx or .xlsm)")));
}

// Stands in for required() when the kind is itself an option. Only the dates of the given kind are
// looked at: securities needs date, the other kind needs both from and to. Dates given for the
// other kind are ignored, not refused.
void RequireReconcileOptions(ReconcileKind kind, const ReconcileArgs& args, const char* kindOption) {
    const bool sec = kind == ReconcileKind::Securities;
    if (args.request.accounts.empty() || args.request.statement.empty() ||
        (sec ? args.date.empty() : (args.from.empty() || args.to.empty())))
        throw CLI::ValidationError(kindOption, sec ? "needs --accounts, --date and --statement"
                                                   : "needs --accounts, --from, --to and --statement");
}

// Works on a copy and sets only the dates its kind uses. When the options were added without a
// kind, RequireReconcileOptions must have passed first, or an empty date would be parsed.
ReconcileRequest RequestFor(ReconcileKind kind, const ReconcileArgs& args) {
    ReconcileRequest r = args.request;
    r.kind = kind;
    if (kind == ReconcileKind::Securities) r.date = ParsedDate(args.date);
    else r.from = ParsedDate(args.from), r.to = ParsedDate(args.to);
    return r;
}

// A callback returns nothing, so a failure status travels as an exception through CLI11's parse to
// RunCommandLine.
void EndCommand(int status) {
    if (status != kExitOk) throw CLI::RuntimeError(status);
}

int RunCommandLine(CLI::App& app, int argc, char** argv) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& e) {
        // RuntimeError derives from ParseError, so its handler has to come first. Otherwise a
        // command's failure status 1 would reach the mapping below and leave as 2.
        return e.get_exit_code();
    } catch (const CLI::ParseError& e) {
        // exit() prints the message or the help text. Help counts as an exception with code 0 and
        // so ends in success; CLI11's various nonzero codes all become kExitUsage.
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }
    return kExitOk;
}
