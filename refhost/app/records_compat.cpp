/*
 * Defines what the commands share: the book option, the date check and the exit status, which a
 * failing command passes on by throwing.
 */
#include "refhost/app/commands.h"

CLI::Option* AddBookOption(CLI::App& command, String& bookPath) {
    // Set first, because capture_default_str takes the help's default from the variable's current
    // value.
    bookPath = "demo/book.db";
    return command.add_option("--book", bookPath, "the book: a file, or a postgresql:// URI")->capture_default_str();
}
CLI::Validator IsDate() {
    return CLI::Validator(
        [](std::string& s) -> std::string {
            TDateTime d;
            return TryParseYMD(s, d) ? std::string() : "not a date in the form YYYY-MM-DD: " + s;
        },
        "YYYY-MM-DD");
}
void EndCommand(int status) {
    if (status != 0) throw CLI::RuntimeError(status);
}
