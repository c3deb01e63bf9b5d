#pragma once
// Makes the book's record of the reconciliation a view shows: its inputs read from the
// view's own controls, the statement's file hashed, every row of its grid (whatever the
// difference filter shows). One record per run: a run is one query and its import, so
// that the export and the end of a batch run of the same comparison give one record.
#include <functional>
#include <future>
#include <memory>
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

// True when `grid` shows a comparison (the statement's columns after an import).
bool GridShowsComparison(const TDBGridEh& grid);

class QV_API RunRecorder {
public:
    explicit RunRecorder(Book& book) : book_(book) {}
    ~RunRecorder();   // waits for a record still being written (its failure is dropped)
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;
    // Stores the record of the run `view` shows, unless this run has one already, and
    // answers its number. `started`: when the run began ("" for runStart). Exception (for
    // the user, Chinese) when the view shows no comparison, the statement cannot be read
    // or the record cannot be written.
    RecordedRun Record(TComponent* view, const String& started = {});
    // The same in two steps, for a batch run that prints its grid meanwhile: Start asks
    // the view's cell event about every row at once (the view is used on this thread
    // only); the rows' values are read from the grid's recordset, and the statement's
    // hash, the likely matches and the write made, on threads of their own. Until Wait
    // answers as Record would, nothing may change the view's dataset (reading it is
    // fine) and nothing else may use the book.
    void Start(TComponent* view, const String& started = {}) { Begin(view, started, true); }
    RecordedRun Wait();
    std::optional<RecordedRun> Last() const { return last_; }
    String runStart;   // when the run began, for a Record without `started`; "" for the figures' read

private:
    // What the record's thread hands back: the record written, or (when the write is left
    // to Wait's thread) the record to write.
    struct Done {
        std::optional<RecordedRun> stored;
        std::shared_ptr<ReconciliationRecord> rec;
    };
    void Begin(TComponent* view, const String& started, bool storeThere);
    bool IsLast(TComponent* view) const;
    Book& book_;
    const void* lastView_ = nullptr;
    uint64_t lastGeneration_ = 0;
    std::optional<RecordedRun> last_;
    std::future<Done> pending_;
};

// Exports of the grid `view` shows record the run first and carry its number and the
// statement's SHA-256 in a second sheet; `failed` is told what could not be recorded
// (the export itself goes on). Off when `recorder` is null.
QV_API void InstallExportRecording(RunRecorder* recorder, std::function<void(const String&)> failed);

// UTC now, YYYY-MM-DDTHH:MM:SSZ.
String RecordTimeNow();
