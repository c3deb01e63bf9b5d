#pragma once
// Makes the book's record of the reconciliation a view shows: its inputs read from the
// view's own controls, the statement's file hashed, every row of its grid (whatever the
// difference filter shows). One record per run: a run is one query and its import, so
// that the export and the end of a batch run of the same comparison give one record.
#include <functional>
#include <optional>

#include "platform/vcl/classes.h"
#include "refhost/book/book.h"

class TDBGridEh;

// The version and the commit of the running host, kept in every record.
struct HostIdentity {
    String version, commit;
};
void SetHostIdentity(HostIdentity identity);
const HostIdentity& TheHostIdentity();

struct RecordedRun {
    int64_t number = 0;
    String statementSha256;
};

// The record the comparison shown in `view` makes (nothing is stored). `started`: when
// the run began, "" for the time its figures were read. Exception when the view shows
// no comparison or the statement cannot be read.
ReconciliationRecord BuildRunRecord(Book& book, TComponent* view, const String& started);

// True when `grid` shows a comparison (the statement's columns after an import).
bool GridShowsComparison(const TDBGridEh& grid);

class RunRecorder {
public:
    explicit RunRecorder(Book& book) : book_(book) {}
    // Stores the record of the run `view` shows, unless this run has one already, and
    // answers its number. Exception (for the user, Chinese) when it cannot be written.
    RecordedRun Record(TComponent* view, const String& started = {});
    std::optional<RecordedRun> Last() const { return last_; }
    String runStart;   // when the run began, for a Record without `started`; "" for the figures' read

private:
    Book& book_;
    const void* lastView_ = nullptr;
    uint64_t lastGeneration_ = 0;
    std::optional<RecordedRun> last_;
};

// Exports of the grid `view` shows record the run first and carry its number and the
// statement's SHA-256 in a second sheet; `failed` is told what could not be recorded
// (the export itself goes on). Off when `recorder` is null.
void InstallExportRecording(RunRecorder* recorder, std::function<void(const String&)> failed);

// UTC now, YYYY-MM-DDTHH:MM:SSZ.
String RecordTimeNow();
