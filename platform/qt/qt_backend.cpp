#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "platform/qt/qt_dialogs.h"
#include "platform/qt/qt_peer_registry.h"
#include "platform/qt/qt_peers.h"
#include "platform/qt/qt_support.h"
#include "platform/rx/filename_edit.h"

std::unique_ptr<IControlPeer> QtWidgetBackend::CreatePeer(TControl& control) {
    std::unique_ptr<QtPeer> peer = MakeGridPeer(control);
    if (!peer) peer = MakeRegisteredPeer(control);
    if (!peer) peer = MakePlatformPeer(control);
    // Frames and any other container: a plain widget that holds its children.
    if (!peer) peer = std::make_unique<QtPeer>(control, new QWidget);
    peer->MirrorAll();
    return peer;
}

QWidget* PeerWidget(const TControl& control) {
    QtPeer* p = QtPeerOf(control);
    return p ? p->Widget() : nullptr;
}

namespace {

String BrowseForFile(const TFilenameEdit& edit) {
    QWidget* parent = PeerWidget(edit);
    // Without a folder of the edit's own, Qt would open the folder its last dialog of the
    // process ended in (often an export's); the working folder is the user's own choice.
    const QString folder = edit.InitialDir().empty() ? QDir::currentPath() : QtStr(edit.InitialDir());
    const QString path = QtOpenFileName(parent ? parent->window() : nullptr, QtStr(edit.DialogTitle()), folder,
                                        QtFileFilter(edit.Filter()));
    return VclStr(path);
}

}  // namespace

struct SavedHooks {
    IWidgetBackend* widgets;
    IUiBackend* ui;
    TFilenameDialog browse;
    QLocale locale;
    QTranslator* translator;
};

// Qt's own texts (the buttons of message boxes and file dialogs) from its Chinese
// translations, and the Chinese locale for calendars and dates, whatever the process
// locale is: every text the window shows is Chinese.
static QTranslator* InstallChineseTexts() {
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    auto* translator = new QTranslator;
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

static SavedHooks& Saved() {
    static SavedHooks s{};
    return s;
}

QtBackends::QtBackends() {
    InstallFontSubstitutions();
    Saved() = {WidgetBackend(), &UiBackend(), FilenameDialog(), QLocale(), nullptr};
    Saved().translator = InstallChineseTexts();
    SetWidgetBackend(&widgets);
    SetUiBackend(&ui);
    SetFilenameDialog(BrowseForFile);
}

QtBackends::~QtBackends() {
    SetFilenameDialog(Saved().browse);
    SetUiBackend(Saved().ui);
    SetWidgetBackend(Saved().widgets);
    if (Saved().translator) {
        QCoreApplication::removeTranslator(Saved().translator);
        delete Saved().translator;
        Saved().translator = nullptr;
    }
    QLocale::setDefault(Saved().locale);
}
