#include "refhost/app/gui_mode.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

#include "hostapi/qvLib.h"
#include "platform/rtl/sysutils.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_support.h"
#include "platform/vcl/application.h"
#include "platform/vcl/panel.h"
#include "refhost/app/book_chooser.h"
#include "refhost/app/host_memory.h"
#include "refhost/app/run_record.h"
#include "refhost/app/window_place.h"
#include "refhost/qvlib/settings_file.h"
#include "refhost/qt/qt_host_peers.h"
#include "refhost/qt/records_window.h"

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "qvhost: %s\n", what);
    return 1;
}

// The window with the windows above it (a message box, the wait window, an opened
// list) drawn where they stand, in their stacking order. Off-screen windows have no
// frames: a dialog gets a plain caption bar, so the picture reads as the screen does.
QImage Composed(QWidget* top, const std::vector<QWidget*>& stacking) {
    constexpr int kCaption = 22;
    QImage canvas = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter p(&canvas);
    const QPoint origin = top->mapToGlobal(QPoint(0, 0));
    for (QWidget* w : stacking) {
        if (w == top) continue;
        const QPoint at = w->mapToGlobal(QPoint(0, 0)) - origin;
        const bool dialog = (w->windowType() & Qt::Dialog) == Qt::Dialog && w->windowType() != Qt::Popup;
        if (dialog) {
            const QRect bar(at.x(), at.y() - kCaption, w->width(), kCaption);
            p.fillRect(bar, w->palette().color(QPalette::Highlight));
            p.setPen(w->palette().color(QPalette::HighlightedText));
            p.setFont(w->font());
            p.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
        }
        p.drawPixmap(at, w->grab());
        if (dialog) {
            p.setPen(w->palette().color(QPalette::Dark));
            p.drawRect(QRect(at.x(), at.y() - kCaption, w->width() - 1, w->height() + kCaption - 1));
        }
    }
    return canvas;
}

// The form takes the size its hidden widget was given, so that its controls are laid out
// for it when it shows (the show's own resize is the form's, and not followed). A
// maximised state the resize may end is asked for again. `above`: the rows of the window
// over the form (the host's menu bar).
void FollowWidgetSize(TForm& form, QWidget* top, int above) {
    const bool maximized = top->windowState() & Qt::WindowMaximized;
    const QSize size = top->size();
    form.SetClientWidth(size.width());
    form.SetClientHeight(size.height() - above);
    if (maximized && !(top->windowState() & Qt::WindowMaximized))
        top->setWindowState(top->windowState() | Qt::WindowMaximized);
}

// The account-set selector of the view in front.
QComboBox* FrontSelector(TForm* window) {
    auto* panel = dynamic_cast<TWinControl*>(window->FindComponent("PanelClient"));
    for (int i = panel ? panel->ControlCount() - 1 : -1; i >= 0; --i)
        if (auto* view = dynamic_cast<TFrame*>(panel->Controls(i)))
            if (auto* box = dynamic_cast<TControl*>(view->FindComponent("cbZT")))
                return dynamic_cast<QComboBox*>(PeerWidget(*box));
    return nullptr;
}

// A picture run's messages: shown in Qt's own box over the wait window, as on screen,
// the first one drawn into the picture and answered; every one also goes to stderr and
// is kept as the batch backend keeps it.
class PictureUi : public IUiBackend {
public:
    PictureUi(QtUiBackend& qt, BatchUiBackend& batch, QWidget* top) : qt_(qt), batch_(batch), top_(top) {}
    int MessageBox(const String& text, const String& caption, int flags) override {
        batch_.MessageBox(text, caption, flags);
        QTimer::singleShot(0, [this] {
            if (picture.isNull()) picture = Composed(top_, qt_.StackingOrder());
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->accept();
        });
        return qt_.MessageBox(text, caption, flags);
    }
    void ShowWait(const String& text) override {
        batch_.ShowWait(text);
        qt_.ShowWait(text);
    }
    void CloseWait() override {
        batch_.CloseWait();
        qt_.CloseWait();
    }
    void CursorChanged(int cursor) override { qt_.CursorChanged(cursor); }
    QImage picture;

private:
    QtUiBackend& qt_;
    BatchUiBackend& batch_;
    QWidget* top_;
};

int RunWithApp(const GuiOptions& o, HostSession& session) {
    // The window was made headless; its peers come when it is shown.
    QtBackends qt;
    QtHostPeers hostPeers;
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
    const QSize firstSize = FirstStartSize(session.HostWindow()->GetLeftPanel()->Width());
    // The widgets are made hidden and placed before the first show: the window manager
    // then maps the window where, and as large or maximised as, it is asked.
    window->HandleNeeded();
    QWidget* form = PeerWidget(*window);
    if (!form) return Fail("the window has no widget");
    // The host's menu bar ("对账记录") over the module's form; every "导出" records its run.
    HostFrame frame(form, session.GetBook());
    QWidget* top = &frame;
    RunRecorder recorder(session.GetBook());
    InstallExportRecording(&recorder, [](const String& why) { UiBackend().MessageBox(why, "对账记录", 48 /* a warning */); });
    struct RecordingReset {
        ~RecordingReset() { InstallExportRecording(nullptr, {}); }
    } recordingReset;

    // What the user left last time. A picture is made at the first start's size alone, so
    // that it does not depend on whoever made it; it remembers nothing either.
    std::unique_ptr<AccountSetMemory> memory;
    struct IdleReset {
        ~IdleReset() { Application().OnIdle = nullptr; }
    } idleReset;
    if (offscreen) {
        // No screen to fit: the picture shows the first start's size whatever the platform's.
        top->setMinimumSize(frame.OuterSize(designSize));
        top->resize(frame.OuterSize(firstSize.expandedTo(designSize)));
        FollowWidgetSize(*window, top, HostFrame::kMenuBarHeight);
        window->Show();
        frame.show();
    } else {
        PlaceWindow(top, ReadWindowPlacement(IniFilename), frame.OuterSize(designSize), frame.OuterSize(firstSize));
        FollowWidgetSize(*window, top, HostFrame::kMenuBarHeight);
        window->Show();
        frame.show();
        memory = std::make_unique<AccountSetMemory>(IniFilename);
        memory->Restore(*window);
        // A view made later (a click on the tree) gets its account sets once it is made.
        Application().OnIdle = [&memory, window](TObject*) { memory->Restore(*window); };
        Application().UpdateActions();
    }

    PictureUi pictureUi(qt.ui, session.Ui(), top);
    if (o.reconcile) {
        // The driver reads what the user was shown.
        SetUiBackend(o.screenshotPopup == "message" ? static_cast<IUiBackend*>(&pictureUi) : &session.Ui());
        ReconcileOutcome outcome = RunReconciliation(session, *o.reconcile);
        SetUiBackend(offscreen ? &session.Ui() : static_cast<IUiBackend*>(&qt.ui));
        if (!outcome.stopped.empty()) std::fprintf(stderr, "qvhost: %s\n", outcome.stopped.c_str());
    }

    if (offscreen) {
        QCoreApplication::processEvents();
        QImage picture;
        if (o.screenshotPopup == "message") {
            if (pictureUi.picture.isNull()) return Fail("the run showed no message to draw");
            picture = pictureUi.picture;
        } else if (o.screenshotPopup == "selector") {
            QComboBox* list = FrontSelector(window);
            if (!list) return Fail("the view in front has no account-set selector");
            list->showPopup();
            QCoreApplication::processEvents();
            picture = Composed(top, qt.ui.StackingOrder());
            list->hidePopup();
        } else if (o.screenshotPopup == "records") {
            RecordsDialog* records = frame.OpenRecords();
            if (!records) return Fail("the records window did not open");
            QCoreApplication::processEvents();
            picture = records->grab().toImage();
        } else {
            picture = top->grab().toImage();
        }
        if (!picture.save(QString::fromStdString(o.screenshot), "PNG"))
            return Fail(("cannot write " + o.screenshot).c_str());
        return 0;
    }
    top->raise();
    top->activateWindow();
    if (!Application().Terminated()) QApplication::exec();
    try {
        WriteWindowPlacement(IniFilename, PlacementOf(top));
        if (memory) memory->Save();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qvhost: cannot keep the window's settings: %s\n", e.what());
    }
    return 0;
}

// The first start's dialog, with Qt's own texts in Chinese; none when cancelled.
std::optional<String> AskForBook() {
    QtBackends qt;
    BookChooser chooser(QtStr(ExeFileName()));
    if (chooser.exec() != QDialog::Accepted || chooser.Book().isEmpty()) return std::nullopt;
    return VclStr(chooser.Book());
}

void ShowOpenFailure(const String& book, const String& why) {
    QtBackends qt;
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8("电子对账"),
                    QString::fromUtf8("不能打开账簿 ") + QtStr(BookWithoutPassword(book)) + QString::fromUtf8("：\n") +
                        QtStr(why),
                    QMessageBox::Ok);
    KeepCaptionWhole(box);
    box.exec();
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
    const String module = options.modulePath.empty() ? DefaultModulePath() : options.modulePath;
    try {
        if (!options.screenshot.empty()) {
            // A picture depends on nothing the user left: its book is named.
            if (options.bookPath.empty()) return Fail("--screenshot needs --book");
            HostSession session(options.bookPath, module);
            return RunWithApp(options, session);
        }
        const String ini = DefaultHostIniFilename();
        std::optional<String> book = options.bookPath.empty() ? ReadLastBook(ini) : std::optional<String>(options.bookPath);
        for (;;) {
            if (!book) {
                book = AskForBook();
                if (!book) return 0;   // the user cancelled: nothing to open
            }
            std::unique_ptr<HostSession> session;
            try {
                session = std::make_unique<HostSession>(*book, module);
            } catch (const std::exception& e) {
                // A book named on the command line is the caller's to mend; one remembered
                // or chosen here may be asked for again.
                if (!options.bookPath.empty()) throw;
                ShowOpenFailure(*book, e.what());
                book.reset();
                continue;
            }
            try {
                WriteLastBook(ini, *book);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "qvhost: cannot keep the book last opened: %s\n", e.what());
            }
            return RunWithApp(options, *session);
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
