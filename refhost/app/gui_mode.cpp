#include "refhost/app/gui_mode.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "platform/qt/qt_backend.h"
#include "platform/vcl/application.h"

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
    window->Show();

    if (o.reconcile) {
        SetUiBackend(&session.Ui());   // the driver reads what the user was shown
        ReconcileOutcome outcome = RunReconciliation(session, *o.reconcile);
        if (!offscreen) SetUiBackend(&qt.ui);
        if (!outcome.stopped.empty()) std::fprintf(stderr, "qvhost: %s\n", outcome.stopped.c_str());
    }

    QWidget* top = PeerWidget(*window);
    if (!top) return Fail("the window has no widget");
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
