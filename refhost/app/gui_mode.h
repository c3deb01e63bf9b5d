#pragma once
// `qvhost gui`: the reconciliation window as the host's top-level window on screen, or
// rendered off-screen into a PNG file.
#include <optional>

#include "refhost/app/reconcile_driver.h"

struct GuiOptions {
    String bookPath;                            // the book (must exist); "": the one last opened, or ask
    String modulePath;                          // "" : DefaultModulePath()
    String screenshot;                          // "" : open the window; else render it off-screen into this PNG
    // With a screenshot: "selector" draws the front view's account-set list opened;
    // "message" draws the first message box the run shows, with the windows below it.
    String screenshotPopup;
    std::optional<ReconcileRequest> reconcile;  // a scripted reconciliation run first, as a user would
};

// Answers the process's exit code: 0 when the window was closed (or the picture saved),
// 1 after an error, which is printed to stderr. With a screenshot and no QT_QPA_PLATFORM
// set, Qt's offscreen platform is used.
int RunGuiMode(const GuiOptions& options);
