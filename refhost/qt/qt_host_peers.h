#pragma once
// Window mode's host half: the Qt peers of the host's controls (the date picker, the
// account-set selector), registered with the platform's peer registry, and the export's
// save dialog ("Excel文件 (*.xlsx)"). Make it after the QApplication; when destroyed it
// takes the peers' maker out of the registry and puts back the export's previous chooser.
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
