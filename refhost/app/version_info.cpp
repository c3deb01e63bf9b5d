#include "refhost/app/version_info.h"

#include <sqlite3.h>
#include <xlsxwriter.h>
#ifdef QVHOST_WITH_GUI
#include "refhost/app/window_library.h"
#endif

#include "qvhost_build_commit.h"

String VersionText() {
    String text = String("qvhost ") + QVHOST_VERSION;
    const String commit = QVHOST_BUILD_COMMIT;
    if (!commit.empty()) text += " (commit " + commit + (QVHOST_BUILD_MODIFIED ? ", with uncommitted changes)" : ")");
    // The libraries' own answers, not the headers': a package runs with whatever the
    // machine has installed.
    text += String("\nSQLite ") + sqlite3_libversion();
#ifdef QVHOST_WITH_GUI
    // Qt is the window library's: asked for here, it is loaded for this answer alone.
    try {
        text += String("\nQt ") + WindowLibrary().qtVersion();
    } catch (const std::exception& e) {
        text += String("\nQt: none (") + e.what() + ")";
    }
#else
    text += "\nQt: none (built without the window mode)";
#endif
    text += String("\nlibxlsxwriter ") + lxw_version();
    return text;
}

String BuildVersion() { return QVHOST_VERSION; }
String BuildCommit() {
    const String commit = QVHOST_BUILD_COMMIT;
    return commit.empty() || !QVHOST_BUILD_MODIFIED ? commit : commit + "+";
}
