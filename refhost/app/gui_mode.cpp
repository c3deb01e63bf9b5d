#include "refhost/app/gui_mode.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "module/host/qvLib.h"
#include "platform/qt/qt_backend.h"
#include "platform/vcl/application.h"
#include "refhost/app/host_memory.h"
#include "refhost/app/window_place.h"

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "qvhost: %s\n", what);
    return 1;
}

int RunWithApp(const GuiOptions& o) {
    HostSession session(o.bookPath, o.modulePath.empty() ? DefaultModulePath() : o.modulePath);
    // The window was made headless; its peers come when it is shown.
    QtBackends qt;
    TForm* window = session.Window();
    Application().SetMainForm(window);   // "关闭" and the window's own close end the program
    struct MainFormReset {
        ~MainFormReset() { Application().SetMainForm(nullptr); }
    } reset;
    const bool offscreen = !o.screenshot.empty();
    // An off-screen run has nobody to press OK: messages go to stderr, as in batch mode.
    if (offscreen) SetUiBackend(&session.Ui());
    // The window's layout is made for its design size; below it the top panel's buttons
    // would be cut off.
    const QSize designSize(window->ClientWidth(), window->ClientHeight());
    window->Show();
    QWidget* top = PeerWidget(*window);
    if (!top) return Fail("the window has no widget");

    // What the user left last time. A picture is made from the design state alone, so
    // that it does not depend on whoever made it; it remembers nothing either.
    std::unique_ptr<AccountSetMemory> memory;
    struct IdleReset {
        ~IdleReset() { Application().OnIdle = nullptr; }
    } idleReset;
    if (offscreen) {
        PlaceWindow(top, std::nullopt, designSize);
    } else {
        PlaceWindow(top, ReadWindowPlacement(IniFilename), designSize);
        memory = std::make_unique<AccountSetMemory>(IniFilename);
        memory->Restore(*window);
        // A view made later (a click on the tree) gets its account sets once it is made.
        Application().OnIdle = [&memory, window](TObject*) { memory->Restore(*window); };
        Application().UpdateActions();
    }

    if (o.reconcile) {
        SetUiBackend(&session.Ui());   // the driver reads what the user was shown
        ReconcileOutcome outcome = RunReconciliation(session, *o.reconcile);
        if (!offscreen) SetUiBackend(&qt.ui);
        if (!outcome.stopped.empty()) std::fprintf(stderr, "qvhost: %s\n", outcome.stopped.c_str());
    }

    if (offscreen) {
        QCoreApplication::processEvents();
        const QImage picture = top->grab().toImage();
        if (!picture.save(QString::fromStdString(o.screenshot), "PNG"))
            return Fail(("cannot write " + o.screenshot).c_str());
        return 0;
    }
    top->raise();
    top->activateWindow();
    if (!Application().Terminated()) QApplication::exec();
    try {
        WriteWindowPlacement(IniFilename, PlacementOf(top));
        memory->Save();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvhost: cannot keep the window's settings: %s\n", e.what());
    }
    return 0;
}

}  // namespace

int RunGuiMode(const GuiOptions& options) {
    if (!options.screenshot.empty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "qvhost";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    }
    try {
        return RunWithApp(options);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
