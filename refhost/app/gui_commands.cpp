// `gui`: the reconciliation window on screen, or rendered into a PNG, after an optional
// reconciliation asked for with the options `reconcile` takes.
#include <memory>

#include "refhost/app/commands.h"
#include "refhost/app/gui_mode.h"

void AddGuiCommand(CLI::App& app) {
    CLI::App* gui = app.add_subcommand("gui", "open the reconciliation window on screen, or render it into a PNG");
    struct Args {
        GuiOptions options;
        String kind;   // --reconcile
        ReconcileArgs what;
    };
    auto args = std::make_shared<Args>();
    // No default: a start without --book opens the book last opened, or asks for one.
    gui->add_option("--book", args->options.bookPath,
                    "the book: a file, or a postgresql:// URI (default: the book last opened in the window; at the "
                    "first start the window asks for one)");
    AddModuleOption(*gui, args->options.modulePath);
    gui->add_option("--screenshot", args->options.screenshot, "render the window off-screen into this PNG file and exit");
    gui->add_option("--screenshot-popup", args->options.screenshotPopup,
                    "with --screenshot: draw the front view's account-set list opened (selector), or the first "
                    "message box of the run over the windows below it (message), or the window of the "
                    "book's records of reconciliations (records)")
        ->check(CLI::IsMember({"selector", "message", "records"}));
    gui->add_option("--reconcile", args->kind, "run a reconciliation first, as a user would")
        ->check(CLI::IsMember({"securities", "pnl"}));
    AddReconcileOptions(*gui, args->what, std::nullopt, "--reconcile");
    gui->callback([args] {
        if (!args->kind.empty()) {
            const ReconcileKind kind = args->kind == "securities" ? ReconcileKind::Securities : ReconcileKind::Pnl;
            RequireReconcileOptions(kind, args->what, "--reconcile");
            args->options.reconcile = RequestFor(kind, args->what);
        }
        EndCommand(RunGuiMode(args->options));
    });
}
