#pragma once
// Window mode's host half: the Qt peers of the host's controls (the date picker, the
// account-set selector), registered with the platform's peer registry, and the export's
// save dialog ("Excel文件 (*.xlsx)"). Make it after the QApplication; when destroyed it
// takes the peers' maker out of the registry and puts back the export's previous chooser.
#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include "hostapi/qvfaLib.h"

class QtHostPeers {
public:
    QtHostPeers();
    ~QtHostPeers();
    QtHostPeers(const QtHostPeers&) = delete;
    QtHostPeers& operator=(const QtHostPeers&) = delete;

private:
    TExportFileChooser savedChooser_;
};

// What a closed account-set selector shows for `count` checked sets named `names`, in
// `width` pixels: "3 个账套：示例成长混合、示例…", as many names as fit, cut between two
// characters (never inside one); "" when none is checked.
QString BookSelectionSummary(int count, const QStringList& names, const QFontMetrics& fm, int width);
// The text the selector's closed box shows now ("" without a Qt peer).
QString ShownBookSelection(const TqvComboBook& box);
