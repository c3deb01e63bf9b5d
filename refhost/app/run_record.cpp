#include "refhost/app/run_record.h"

#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "refhost/book/record_codec.h"
#include "refhost/book/sha256.h"
#include "refhost/qvfalib/export_record.h"

namespace {

HostIdentity& IdentitySlot() {
    static HostIdentity identity;
    return identity;
}

template <class T>
T* Find(TComponent* owner, const char* name) {
    return dynamic_cast<T*>(owner->FindComponent(name));
}

bool HasField(const TGridSnapshot& s, const char* field) {
    for (const auto& c : s.Columns())
        if (SameText(c.FieldName, field)) return true;
    return false;
}

String UtcText(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

bool EndsWith(const String& s, std::string_view tail) {
    return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), String(tail));
}

// The statement as a file: name, size, modification time and the SHA-256 of its bytes.
void ReadStatement(const String& path, ReconciliationRecord& rec) {
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(path, ec);
    rec.statementPath = ec ? path : abs.lexically_normal().string();
    rec.statementName = std::filesystem::path(path).filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("无法读取对账单文件“" + path + "”");
    qvbook::Sha256 sha;
    std::vector<char> buf(1 << 16);
    int64_t size = 0;
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
        sha.Add(std::string_view(buf.data(), static_cast<size_t>(in.gcount())));
        size += in.gcount();
    }
    if (in.bad()) throw Exception("无法读取对账单文件“" + path + "”");
    struct stat st {};
    rec.statementMtime = stat(path.c_str(), &st) == 0 ? UtcText(st.st_mtime) : String();
    rec.statementSize = size;
    rec.statementSha256 = sha.HexDigest();
}

int AlignCode(TAlignment a) { return a == taRightJustify ? 1 : a == taCenter ? 2 : 0; }

int ColumnOf(const RecordGrid& g, const char* field) {
    for (size_t i = 0; i < g.columns.size(); ++i)
        if (SameText(g.columns[i].field, field)) return static_cast<int>(i);
    return -1;
}

qvbook::Units ToUnits(double v) { return static_cast<qvbook::Units>(std::llround(v * qvbook::kUnitsPerOne)); }

// A profit-and-loss row's ledger name, and whether a statement row filled it.
struct LedgerRow {
    String name;
    bool fromStatement = false;
};

// What the rows of one batch add to the record: their lines of the stored grid, their
// profit-and-loss ledger names, their sums and counts.
struct EncodedRows {
    String text;
    std::vector<LedgerRow> names;
    std::vector<qvbook::Units> sums;
    int64_t rows = 0, diffs = 0;
    void Clear(size_t measures) {
        text.clear();
        names.clear();
        sums.assign(measures, 0);
        rows = diffs = 0;
    }
};

// The record's grid made from rows as they are read: the stored grid, the number of rows
// and of rows with a difference (a difference column not zero, as the view's filter has
// it), each difference column's sum over the detail rows (subtotals and totals left out),
// and the profit-and-loss rows' ledger names. Numbers are kept without their texts, which
// the stored grid makes again. Batches of rows are encoded on several threads at once
// (Encode is const) and joined in the grid's order (Join, one thread at a time).
class GridEncoder {
public:
    GridEncoder(const TGridSnapshot& snap, ReconciliationRecord& rec, std::vector<LedgerRow>& names)
        : rec_(rec), names_(names) {
        RecordGrid& g = rec.grid;
        for (const auto& c : snap.Columns()) {
            const TField* f = c.Column ? c.Column->Field() : nullptr;
            g.columns.push_back(RecordColumn{c.FieldName, c.Caption, AlignCode(c.Alignment),
                                             !c.Column || c.Column->Visible(), f && f->IsNumeric(),
                                             f && f->IsNumeric() ? f->DisplayFormat() : String()});
        }
        for (const auto& line : snap.HeaderRows()) {
            auto& l = g.header.emplace_back();
            for (const auto& h : line) l.push_back(RecordHeaderCell{h.Text, h.Row, h.Column, h.ColSpan});
        }
        for (size_t i = 0; i < g.columns.size(); ++i) {
            if (EndsWith(g.columns[i].field, "_eas")) statementCols_.push_back(i);
            if (!EndsWith(g.columns[i].field, "_ce")) continue;
            diffCols_.push_back(i);
            // The measure's own title: the caption without its last line ("差额").
            String title = g.columns[i].title;
            if (const size_t bar = title.rfind('|'); bar != String::npos) title.resize(bar);
            rec.sums.push_back(RecordSum{g.columns[i].field, title, 0});
        }
        category_ = ColumnOf(g, "vc_ywlb");
        easName_ = ColumnOf(g, "vc_eas_name");
        AppendRecordColumns(rec.encodedGrid, g);
        // Room for the rows as a grid of amounts packs them (a few bytes a cell), so that
        // the joins append without moving what is there.
        rec.encodedGrid.reserve(rec.encodedGrid.size() +
                                static_cast<size_t>(snap.RowCount()) * (6 * g.columns.size() + 32));
    }

    size_t Measures() const { return diffCols_.size(); }

    void Encode(const TGridRow& row, EncodedRows& out) const {
        String& text = out.text;
        AppendRecordRowStart(text, row.AnyHighlighted());
        for (const TGridCell& c : row.Cells) AppendRecordCell(text, c.Text, c.Value);
        AppendRecordRowEnd(text);
        ++out.rows;
        bool differs = false;
        for (size_t d : diffCols_)
            differs = differs || (!row.Cells[d].Value.IsEmptyOrNull() && row.Cells[d].Value.AsDouble() != 0);
        if (differs) ++out.diffs;
        if (easName_ >= 0) {
            LedgerRow& n = out.names.emplace_back(LedgerRow{row.Cells[static_cast<size_t>(easName_)].Text, false});
            for (size_t c : statementCols_) n.fromStatement = n.fromStatement || !row.Cells[c].Value.IsEmptyOrNull();
        }
        if (category_ >= 0) {
            const String& c = row.Cells[static_cast<size_t>(category_)].Text;
            if (c == "小计" || c == "合计") return;
        }
        for (size_t k = 0; k < diffCols_.size(); ++k) {
            const Variant& v = row.Cells[diffCols_[k]].Value;
            if (!v.IsEmptyOrNull()) out.sums[k] += ToUnits(v.AsDouble());
        }
    }

    void Join(EncodedRows& part) {
        rec_.encodedGrid += part.text;
        for (LedgerRow& n : part.names) names_.push_back(std::move(n));
        for (size_t k = 0; k < part.sums.size(); ++k) rec_.sums[k].sum += part.sums[k];
        rec_.rowCount += part.rows;
        rec_.diffCount += part.diffs;
    }

private:
    ReconciliationRecord& rec_;
    std::vector<LedgerRow>& names_;
    std::vector<size_t> diffCols_, statementCols_;
    int category_ = -1, easName_ = -1;
};

// Rows handed from the walk over the grid (the view's thread) to the thread that encodes
// them, a batch at a time. A few batches at most are under way, and rows change hands by
// swapping, so their cells' storage goes round without copies.
struct RowBatch {
    std::vector<TGridRow> rows;
    size_t count = 0;      // rows[0 .. count) are this batch's
    uint64_t number = 0;   // batches are numbered in the grid's order from 0
};

class RowHandOver {
public:
    static constexpr size_t kBatchRows = 256;
    // Encoding a row takes longer than reading it (its cells come from the reading
    // thread's cache): the encoders share the batches.
    static constexpr size_t kEncoders = 3;
    static constexpr size_t kBatchesUnderWay = 2 * kEncoders;

    // The walk's side: takes the row, leaving the storage of an earlier one in its place.
    // False once the encoder gave up: the walk stops.
    bool Put(TGridRow& row) {
        if (filling_.count == kBatchRows && !Send()) return false;
        if (filling_.count == filling_.rows.size()) filling_.rows.emplace_back();
        std::swap(filling_.rows[filling_.count++], row);
        return true;
    }
    // The walk is over: `complete` false when it failed, and then the encoder stops too.
    void Close(bool complete) {
        if (complete && filling_.count > 0) Send();
        std::lock_guard lock(m_);
        closed_ = true;
        abandoned_ = !complete;
        cv_.notify_all();
    }

    // The encoder's side: the next batch (the one it had comes back for use again), or
    // false when the walk is over. Exception when the walk failed.
    bool Take(RowBatch& batch) {
        std::unique_lock lock(m_);
        if (!batch.rows.empty()) {
            batch.count = 0;
            spare_.push_back(std::move(batch));
            batch = RowBatch();
        }
        cv_.notify_all();
        cv_.wait(lock, [&] { return !full_.empty() || closed_; });
        if (abandoned_) throw Exception("对账记录未完成：读表格失败");
        if (full_.empty()) return false;
        batch = std::move(full_.front());
        full_.pop_front();
        return true;
    }
    void GiveUp() {
        std::lock_guard lock(m_);
        gaveUp_ = true;
        cv_.notify_all();
    }

private:
    bool Send() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return full_.size() < kBatchesUnderWay || gaveUp_; });
        if (gaveUp_) return false;
        filling_.number = sent_++;
        full_.push_back(std::move(filling_));
        filling_ = RowBatch();
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        cv_.notify_all();
        return true;
    }

    RowBatch filling_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<RowBatch> full_;
    std::vector<RowBatch> spare_;
    bool closed_ = false, abandoned_ = false, gaveUp_ = false;
    uint64_t sent_ = 0;

public:
    // An encoder's batch done: joined now when it is the next in the grid's order (`part`
    // is then cleared for the next batch), else kept until the ones before it are.
    void Encoded(uint64_t number, EncodedRows& part, GridEncoder& encoder) {
        std::lock_guard lock(joinM_);
        if (number != joined_) {
            waiting_.emplace(number, std::move(part));
            part = EncodedRows();
            part.Clear(encoder.Measures());
            return;
        }
        encoder.Join(part);
        part.Clear(encoder.Measures());
        for (++joined_; !waiting_.empty() && waiting_.begin()->first == joined_; ++joined_) {
            encoder.Join(waiting_.begin()->second);
            waiting_.erase(waiting_.begin());
        }
    }

private:
    std::mutex joinM_;
    uint64_t joined_ = 0;
    std::map<uint64_t, EncodedRows> waiting_;
};

// Up to `expected` texts filed under their hash, each once, numbered 0, 1, ... as they
// come: one flat table probed in turn (tens of thousands of names are then a few cache
// lines each, not a node and a bucket list apiece). The texts stay where the caller
// keeps them.
class TextTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;
    explicit TextTable(size_t expected) {
        size_t n = 16;
        while (n < 2 * expected) n *= 2;
        slots_.assign(n, Slot{});
        mask_ = n - 1;
        texts_.reserve(expected);
    }
    // The text's number, new or not.
    uint32_t Add(std::string_view t) {
        const size_t h = std::hash<std::string_view>()(t);
        size_t i = h & mask_;
        for (; slots_[i].id != 0; i = (i + 1) & mask_)
            if (slots_[i].tag == Tag(h) && texts_[slots_[i].id - 1] == t) return slots_[i].id - 1;
        texts_.push_back(t);
        slots_[i] = Slot{Tag(h), static_cast<uint32_t>(texts_.size())};
        return slots_[i].id - 1;
    }
    uint32_t Find(std::string_view t) const {
        const size_t h = std::hash<std::string_view>()(t);
        for (size_t i = h & mask_; slots_[i].id != 0; i = (i + 1) & mask_)
            if (slots_[i].tag == Tag(h) && texts_[slots_[i].id - 1] == t) return slots_[i].id - 1;
        return kNone;
    }
    size_t Size() const { return texts_.size(); }

private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t id = 0;   // the text's number + 1; 0 for a free slot
    };
    static uint32_t Tag(size_t h) { return static_cast<uint32_t>(static_cast<uint64_t>(h) >> 32); }
    std::vector<Slot> slots_;
    std::vector<std::string_view> texts_;
    size_t mask_ = 0;
};

// Profit and loss: statement names that are no ledger name of the account sets
// reconciled (the view matches them ignoring letter case), each with the nearest ledger
// names of the book's account sets that no statement row matched: a renamed fund's old
// name has lost its statement row, and a name a statement row already took is no
// rename of another (numbered names of thousands of sets would otherwise all be near).
void FindLikelyMatches(Book& book, ReconciliationRecord& rec, const std::vector<LedgerRow>& names) {
    if (names.empty()) return;
    const std::vector<BookAccountSet> sets = book.AllAccountSets();
    // The reconciled sets' ledger names, letter case folded as the view compares, each
    // with whether a statement row took it.
    std::vector<String> folded(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) FoldCaseInto(sets[i].ledgerName, folded[i]);
    TextTable accounts(rec.accounts.size());
    for (const String& code : rec.accounts) accounts.Add(code);
    TextTable reconciled(sets.size());
    for (size_t i = 0; i < sets.size(); ++i)
        if (accounts.Find(sets[i].code) != TextTable::kNone) reconciled.Add(folded[i]);
    std::vector<char> taken(reconciled.Size(), 0);
    std::vector<const String*> unmatched;
    String key;
    for (const LedgerRow& n : names) {
        if (n.name.empty()) continue;
        FoldCaseInto(n.name, key);
        const uint32_t k = reconciled.Find(key);
        if (k == TextTable::kNone) unmatched.push_back(&n.name);
        else if (n.fromStatement) taken[k] = 1;
    }
    if (unmatched.empty()) return;
    std::vector<String> candidates;
    for (size_t i = 0; i < sets.size(); ++i) {
        const uint32_t k = reconciled.Find(folded[i]);
        if (k == TextTable::kNone || !taken[k]) candidates.push_back(sets[i].ledgerName);
    }
    const ClosestNameIndex ledger(std::move(candidates));
    for (const String* name : unmatched) rec.matches.push_back(LikelyMatch{*name, ledger.Find(*name)});
}

}  // namespace

void SetHostIdentity(HostIdentity identity) { IdentitySlot() = std::move(identity); }
const HostIdentity& TheHostIdentity() { return IdentitySlot(); }

String RecordTimeNow() { return UtcText(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now())); }

bool GridShowsComparison(const TDBGridEh& grid) {
    if (!grid.UseMultiTitle()) return false;
    const TGridSnapshot s = grid.Snapshot(true);
    return HasField(s, "en_cb_eas") || HasField(s, "en_jtzsy_eas");
}

namespace {

uint64_t GenerationOf(TComponent* view) {
    auto* grid = Find<TDBGridEh>(view, "DBGridEh1");
    return grid && grid->DataSet() ? grid->DataSet()->FieldsGeneration() : 0;
}

RecordedRun Store(Book& book, ReconciliationRecord rec) {
    RecordedRun run;
    run.statementSha256 = rec.statementSha256;
    try {
        run.number = book.AddRecord(std::move(rec));
    } catch (const std::exception& e) {
        throw Exception(String("对账记录未能保存：") + e.what());
    }
    return run;
}

}  // namespace

RunRecorder::~RunRecorder() {
    if (pending_.valid()) pending_.wait();
}

bool RunRecorder::IsLast(TComponent* view) const {
    return last_ && lastView_ == view && lastGeneration_ == GenerationOf(view);
}

RecordedRun RunRecorder::Record(TComponent* view, const String& started) {
    if (pending_.valid()) Wait();
    if (IsLast(view)) return *last_;
    // Written on this thread: the memory a write takes (the grid twice) is then what the
    // rest of the run gives back, not the other thread's.
    Begin(view, started, false);
    return Wait();
}

// The record's inputs are read from the view's controls and its rows from the grid on
// this thread. The encoders (RowHandOver::kEncoders threads) take the rows as they come;
// the first of them then hashes the statement, looks for likely matches and writes the
// record (unless `storeThere` is false: then Wait writes it).
void RunRecorder::Begin(TComponent* view, const String& startedGiven, bool storeThere) {
    if (pending_.valid()) Wait();
    if (IsLast(view)) return;
    const String started = startedGiven.empty() ? runStart : startedGiven;
    auto* grid = Find<TDBGridEh>(view, "DBGridEh1");
    auto* box = Find<TqvComboBook>(view, "cbZT");
    auto* date = Find<TqvfDateTimePicker>(view, "dtpDate");
    auto* file = Find<TFilenameEdit>(view, "FileDirName");
    if (!grid || !box || !date || !file || !GridShowsComparison(*grid))
        throw Exception("当前视图没有比对结果，无法生成对账记录");
    auto* date2 = Find<TqvfDateTimePicker>(view, "dtpDate2");
    auto rec = std::make_shared<ReconciliationRecord>();
    rec->view = date2 ? "pnl" : "securities";
    for (const String& c : SplitCodeList(box->BookCodes())) rec->accounts.push_back(c);
    rec->dateFrom = FormatYMD(date->GetDate());
    rec->dateTo = date2 ? FormatYMD(date2->GetDate()) : rec->dateFrom;
    const String statement = file->Text();
    const auto& read = book_.LastFiguresRead();
    rec->loadSerial = read ? read->loadSerial : book_.LoadSerial();
    rec->login = book_.Login();
    rec->role = book_.SessionRole();
    rec->machine = Book::MachineName();
    rec->started = !started.empty() ? started : read ? read->at : RecordTimeNow();
    rec->hostVersion = TheHostIdentity().version;
    rec->hostCommit = TheHostIdentity().commit;

    // Every row, whatever the difference filter shows: the filter is lifted for the walk
    // and put back after, with the current row where it was.
    TADODataSet* ds = grid->DataSet();
    const bool filtered = ds && ds->Filtered();
    const TBookmark mark = ds ? ds->GetBookmark() : kNoBookmark;
    if (ds) ds->DisableControls();
    ScopeGuard restore([&] {
        if (!ds) return;
        if (filtered) ds->SetFiltered(true);
        if (mark != kNoBookmark && ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
        ds->EnableControls();
    });
    if (filtered) ds->SetFiltered(false);
    TGridSnapshot snap = grid->Snapshot(true);
    snap.SetNumberTexts(false);
    auto names = std::make_shared<std::vector<LedgerRow>>();
    auto encoder = std::make_shared<GridEncoder>(snap, *rec, *names);
    auto rows = std::make_shared<RowHandOver>();
    Book& book = book_;
    std::future<Done> done = std::async(std::launch::async, [&book, rec, names, encoder, rows, statement,
                                                             storeThere]() mutable {
        auto encode = [rows, encoder] {
            try {
                RowBatch batch;
                EncodedRows part;
                part.Clear(encoder->Measures());
                while (rows->Take(batch)) {
                    for (size_t i = 0; i < batch.count; ++i) encoder->Encode(batch.rows[i], part);
                    rows->Encoded(batch.number, part, *encoder);
                }
            } catch (...) {
                rows->GiveUp();
                throw;
            }
        };
        {
            std::vector<std::future<void>> others;
            for (size_t i = 1; i < RowHandOver::kEncoders; ++i) others.push_back(std::async(std::launch::async, encode));
            std::exception_ptr failed;
            try {
                encode();
            } catch (...) {
                failed = std::current_exception();
            }
            for (auto& f : others) {
                try {
                    f.get();
                } catch (...) {
                    if (!failed) failed = std::current_exception();
                }
            }
            if (failed) std::rethrow_exception(failed);
        }
        // Each piece goes as soon as it is done with: the write needs room for the grid twice.
        rows.reset();
        encoder.reset();
        ReadStatement(statement, *rec);
        if (rec->view == "pnl") FindLikelyMatches(book, *rec, *names);
        names.reset();
        rec->finished = RecordTimeNow();
        // What this thread freed stays in an arena of its own, which the rest of the run
        // would not use again: given back, the write finds room without raising the peak.
        malloc_trim(0);
        if (!storeThere) return Done{std::nullopt, rec};
        return Done{Store(book, std::move(*rec)), nullptr};
    });
    try {
        snap.TakeRows(0, snap.RowCount(), [&](TGridRow& row) { return rows->Put(row); });
    } catch (...) {
        rows->Close(false);   // nothing is stored; `done` waits for the encoder to stop
        throw;
    }
    rows->Close(true);
    pending_ = std::move(done);
    lastView_ = view;
    lastGeneration_ = GenerationOf(view);
}

RecordedRun RunRecorder::Wait() {
    if (!pending_.valid()) {
        if (last_) return *last_;
        throw Exception("当前视图没有比对结果，无法生成对账记录");
    }
    std::future<Done> f = std::move(pending_);
    try {
        Done done = f.get();
        last_ = done.stored ? *done.stored : Store(book_, std::move(*done.rec));
    } catch (...) {
        lastView_ = nullptr;
        last_.reset();
        throw;
    }
    return *last_;
}

void InstallExportRecording(RunRecorder* recorder, std::function<void(const String&)> failed) {
    if (!recorder) {
        SetExportRecordHook(nullptr);
        return;
    }
    SetExportRecordHook([recorder, failed](const TRepExportExcel& action) -> std::vector<std::pair<String, String>> {
        TDBGridEh* grid = action.DBGrid();
        if (!grid || !grid->Owner() || !GridShowsComparison(*grid)) return {};
        try {
            const RecordedRun run = recorder->Record(grid->Owner());
            return {{"对账记录编号", std::to_string(run.number)}, {"对账单SHA-256", run.statementSha256}};
        } catch (const std::exception& e) {
            if (failed) failed(e.what());
            return {};
        }
    });
}
